#pragma once

// The live host's clock: where the show is, in nanoseconds since the program started, on which
// retrace n is due at n/70 s.
//
// While music plays the show follows the music, as a video player follows its sound: the sound
// device keeps playing while the program thread stalls (a window drag, a full-screen toggle),
// so after a stall the picture catches up with the music rather than the music drifting away
// from the picture. Without music the monotonic clock runs the show, and after a long stall it
// goes on from where the picture is, since there is nothing to keep in step with.

#include <time.h>

#include <cstdint>
#include <optional>

#include "platform/timing.h"

namespace quob {

inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

inline std::int64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * kNanosecondsPerSecond + ts.tv_nsec;
}

class ShowClock {
 public:
  // The music's position reaches the host in steps (a sound device buffer at a time); closer
  // than this the show eases toward it rather than jumping back and forth with every step.
  static constexpr std::int64_t kEaseWithinNanoseconds = kNanosecondsPerSecond / 20;
  static constexpr int kEaseDivisor = 16;
  // Without music, further behind than this the show goes on from the retrace that is due
  // instead of racing through the ones missed.
  static constexpr std::int64_t kMaxSilentLagNanoseconds = kNanosecondsPerSecond / 4;

  static constexpr std::int64_t Due(std::uint32_t retrace) {
    return std::int64_t{retrace} * kNanosecondsPerSecond / std::int64_t{kRetracesPerSecond};
  }

  // The program starts now (monotonic nanoseconds): show time 0.
  void Start(std::int64_t now) { offset_ = -now; }

  // Show time at `now` as retrace `retrace` is about to be shown; `music` is the music's own
  // position as show time, or nothing while no music is heard.
  std::int64_t At(std::int64_t now, std::optional<std::int64_t> music, std::uint32_t retrace) {
    if (music) {
      const std::int64_t apart = *music - (now + offset_);
      if (apart > kEaseWithinNanoseconds || apart < -kEaseWithinNanoseconds) {
        offset_ += apart;
      } else {
        offset_ += apart / kEaseDivisor;
      }
    } else if (now + offset_ - Due(retrace) > kMaxSilentLagNanoseconds) {
      offset_ = Due(retrace) - now;
    }
    return now + offset_;
  }

  // Monotonic time at which the given show time comes, at the present offset.
  std::int64_t MonotonicAt(std::int64_t show_time) const { return show_time - offset_; }

 private:
  std::int64_t offset_ = 0;  // show time minus monotonic time
};

}  // namespace quob
