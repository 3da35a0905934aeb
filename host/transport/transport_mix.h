#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "host/virtual_clock_audio.h"
#include "platform/audio_output.h"
#include "platform/timing.h"

#ifndef __EMSCRIPTEN__
#include "host/mixer_thread.h"
#endif

namespace quob {

// The transport's sound: the program's music mixed as the capture mixes it, 630 sample frames a
// retrace on the virtual clock, so that after any seek it goes on exactly from sample frame
// 630 N. While a seek runs the program ahead, a retrace's mix is owed instead: it is made (and
// dropped) later, but always before the player changes what the mix goes on from, which it does
// only under the output's lock. The host hears what it is given and scales it as it likes (its
// volume): an owed mix is never heard, so a seek into the fade shows its picture as soon as any
// other.
//
// Natively the owed mixes are made on a thread of their own (MixerThread) as they are owed,
// beside the run ahead, so that the music is ready about when the picture is; the page has one
// thread and makes them when they are needed.
class TransportMix : public AudioOutput {
 public:
  static constexpr int kSamplesPerRetrace = kSampleFramesPerRetrace * VirtualClockAudio::kChannels;
  using Block = std::array<std::int16_t, kSamplesPerRetrace>;

  TransportMix();

  // The player's side. Lock makes every owed mix first.
  bool Open(int rate_hz, int channels, Pull pull, void* user) override;
  void Lock() override { MakeOwed(); }
  void Unlock() override {}
  void Close() override;

  // The sample frames of the retrace that has just ended, interleaved left and right, after the
  // owed ones.
  const Block& EndRetrace();
  // The same retrace's mix, made later.
  void Owe();
  void MakeOwed();
  // Forgets the owed mixes not yet made, for a run that is left.
  void DropOwed();

 private:
#ifdef __EMSCRIPTEN__
  VirtualClockAudio mixer_;
  int owed_ = 0;
#else
  // Held apart: its ring of mixes is megabytes.
  std::unique_ptr<MixerThread> mixer_;
#endif
  Block block_{};
};

}  // namespace quob
