#pragma once

#include <SDL_audio.h>

#include <array>
#include <cstdint>
#include <optional>

#include "host/virtual_clock_audio.h"
#include "platform/audio_output.h"

namespace quob {

// The watch's sound: mixed as the capture mixes it, 630 sample frames a retrace on the virtual
// clock, and queued to the sound device, so that after any seek the music goes on exactly from
// sample frame 630 N. While a seek runs the program ahead, a retrace's mix can be owed instead:
// it is made (and dropped) later, but always before the player changes what the mix goes on
// from, which it does only under the output's lock. Its volume only scales what is heard, and an
// owed mix is never heard, so a volume step needs no owed mix made first: a seek into the fade
// shows its picture as soon as any other.
class WatchAudio : public AudioOutput {
 public:
  static constexpr int kSamplesPerRetrace = kSampleFramesPerRetrace * VirtualClockAudio::kChannels;

  ~WatchAudio() override;

  // The player's side. Lock makes every owed mix first.
  bool Open(int rate_hz, int channels, Pull pull, void* user) override;
  void Lock() override { MakeOwed(); }
  void Unlock() override {}
  void Close() override;

  // The sample frames of the retrace that has just ended: mixed and queued to the device
  // (`heard`), or mixed and dropped.
  void EndRetrace(bool heard);
  // The same retrace's mix, made later.
  void Owe() { ++owed_; }
  // The retrace's sound EndRetrace mixed last.
  const std::array<std::int16_t, kSamplesPerRetrace>& LastMix() const { return block_; }
  void MakeOwed();
  // Forgets the owed mixes, for a run that is left.
  void DropOwed() { owed_ = 0; }

  // The device: opened once, on the first retrace heard; without one the show is silent.
  // Restart empties what is queued and waits for a little ahead before it plays on (after a
  // seek or a step); Hold and Resume stop and go on with what is queued (pause).
  void Restart();
  void Hold();
  void Resume();

  // Volume of what is heard, 0..100 %, and mute; the mix itself is untouched.
  void SetVolumePercent(int percent) { volume_percent_ = percent; }
  void SetMuted(bool muted) { muted_ = muted; }

  // How far the queued sound runs ahead of the device now, in sample frames, beyond the lead it
  // keeps; nothing while it does not play.
  std::optional<int> QueuedBeyondLead() const;

 private:
  void OpenDevice();

  VirtualClockAudio mixer_;
  int owed_ = 0;
  SDL_AudioDeviceID device_ = 0;
  bool device_tried_ = false;
  bool subsystem_started_ = false;
  bool held_ = false;
  bool waiting_for_lead_ = true;
  int volume_percent_ = 100;
  bool muted_ = false;
  std::array<std::int16_t, kSamplesPerRetrace> block_{};
};

}  // namespace quob
