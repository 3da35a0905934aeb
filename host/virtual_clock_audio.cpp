/*
 * Pulls sound from the player once a retrace and always fills the same number of stereo frames,
 * whatever rate and channel count the source was opened with. A source already in the mix format
 * writes straight into the caller's buffer; another one goes through source_ and is stretched by
 * repeating or skipping frames.
 */
#include "host/virtual_clock_audio.h"

#include <algorithm>

namespace quob {

bool VirtualClockAudio::Open(int rate_hz, int channels, Pull pull, void* user) {
  // A second Open is refused until Close. The upper rate limit also keeps a retrace's frames
  // within source_.
  if (IsOpen() || !pull || rate_hz < kMinRateHz || rate_hz > kMaxRateHz) return false;
  if (channels != 1 && channels != 2) return false;
  pull_ = pull;
  user_ = user;
  rate_hz_ = rate_hz;
  channels_ = channels;
  retraces_open_ = 0;
  return true;
}

void VirtualClockAudio::Close() {
  pull_ = nullptr;
  user_ = nullptr;
  rate_hz_ = 0;
  channels_ = 0;
}

void VirtualClockAudio::RenderRetrace(std::int16_t* out) {
  constexpr int kSamples = kSampleFramesPerRetrace * kChannels;
  if (!IsOpen()) {
    std::fill(out, out + kSamples, std::int16_t{0});
    return;
  }
  if (rate_hz_ == kMixRateHz && channels_ == kChannels) {
    pull_(user_, out, kSampleFramesPerRetrace);
    return;
  }
  // Whole source frames per retrace, the remainder carried on, so the source keeps its rate.
  const std::uint64_t n = retraces_open_++;
  // At 11025 Hz a retrace is 157.5 frames, so the pulls go 157, 158, 157, 158 and no half frame is
  // lost.
  const int frames =
      static_cast<int>(static_cast<std::uint64_t>(rate_hz_) * (n + 1) / kRetracesPerSecond -
                       static_cast<std::uint64_t>(rate_hz_) * n / kRetracesPerSecond);
  pull_(user_, source_.data(), frames);
  for (int i = 0; i < kSampleFramesPerRetrace; ++i) {
    // Rounds down, so s stays below frames: with 157 of them the last i, 629, reads frame 156.
    const int s = i * frames / kSampleFramesPerRetrace;
    const std::int16_t left = source_[s * channels_];
    const std::int16_t right = channels_ == 2 ? source_[s * 2 + 1] : left;
    out[i * 2] = left;
    out[i * 2 + 1] = right;
  }
}

}  // namespace quob
