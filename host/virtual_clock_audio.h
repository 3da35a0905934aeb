#pragma once

#include <array>
#include <cstdint>

#include "platform/audio_output.h"
#include "platform/timing.h"

namespace quob {

// An audio output on the virtual clock, for the hosts that mix as the capture does (the capture,
// the web page): exactly kSampleFramesPerRetrace stereo frames at kMixRateHz for every retrace
// (platform/timing.h), pulled when the host asks. A source opened at another rate or channel
// count is pulled at its own rate and stretched onto the same frames.
class VirtualClockAudio : public AudioOutput {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kMinRateHz = 4000;
  static constexpr int kMaxRateHz = 49170;

  bool Open(int rate_hz, int channels, Pull pull, void* user) override;
  // One thread: the pull runs inside RenderRetrace, never beside the program.
  void Lock() override {}
  void Unlock() override {}
  void Close() override;

  // The next retrace's sample frames, interleaved left and right; silence while closed.
  void RenderRetrace(std::int16_t* out);

  bool IsOpen() const { return pull_ != nullptr; }
  int RateHz() const { return rate_hz_; }
  int Channels() const { return channels_; }

 private:
  static constexpr int kMaxSourceFrames = kMaxRateHz / kRetracesPerSecond + 1;

  Pull pull_ = nullptr;
  void* user_ = nullptr;
  int rate_hz_ = 0;
  int channels_ = 0;
  std::uint64_t retraces_open_ = 0;
  std::array<std::int16_t, kMaxSourceFrames * kChannels> source_{};
};

}  // namespace quob
