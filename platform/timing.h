#pragma once

// The platform's timing, which every host keeps to: the display's frame rate, and the sound
// mixed on the virtual clock in whole sample frames a retrace.

namespace quob {

// Every mode the programs use shows 70 frames a second; all their timing is counted in these.
inline constexpr int kRetracesPerSecond = 70;

// Sound mixed for a retrace is 630 sample frames at 44,100 Hz, so that retrace N begins at
// sample frame 630 N and no retrace carries a fraction of one.
inline constexpr int kMixRateHz = 44100;
inline constexpr int kSampleFramesPerRetrace = kMixRateHz / kRetracesPerSecond;
static_assert(kSampleFramesPerRetrace * kRetracesPerSecond == kMixRateHz);

}  // namespace quob
