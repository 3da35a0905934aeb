#pragma once

// The live host's clock: where the show is, in nanoseconds since the program started, on which
// retrace n is due at n/70 s.
//
// While music plays the show follows the music, as a video player follows its sound: the sound
// device keeps playing while the program thread stalls (a window drag, a full-screen toggle),
// so after a stall the picture catches up with the music rather than the music drifting away
// from the picture. Without music the monotonic clock runs the show, and after a long stall it
// goes on from where the picture is (RetraceSchedule), since there is nothing to keep in step
// with.

#include <cstdint>
#include <optional>

#include "host/pacing.h"

namespace quob {

class ShowClock {
 public:
  // The music's position reaches the host in steps (a sound device buffer at a time); closer
  // than this the show eases toward it rather than jumping back and forth with every step.
  static constexpr std::int64_t kEaseWithinNanoseconds = kNanosecondsPerSecond / 20;
  static constexpr int kEaseDivisor = 16;

  static constexpr std::int64_t Due(std::uint32_t retrace) { return RetraceNanoseconds(retrace); }

  // The program starts now (monotonic nanoseconds): show time 0.
  void Start(std::int64_t now) { schedule_.Restart(now, 0); }

  // Show time at `now` as retrace `retrace` is about to be shown; `music` is the music's own
  // position as show time, or nothing while no music is heard.
  std::int64_t At(std::int64_t now, std::optional<std::int64_t> music, std::uint32_t retrace) {
    if (music) {
      const std::int64_t apart = *music - (now - schedule_.Origin());
      if (apart > kEaseWithinNanoseconds || apart < -kEaseWithinNanoseconds) {
        schedule_.Shift(-apart);
      } else {
        schedule_.Shift(-(apart / kEaseDivisor));
      }
    } else {
      schedule_.DueAt(now, retrace);
    }
    return now - schedule_.Origin();
  }

  // Monotonic time at which the given show time comes, at the present offset.
  std::int64_t MonotonicAt(std::int64_t show_time) const { return show_time + schedule_.Origin(); }

 private:
  RetraceSchedule schedule_;  // its origin: the monotonic time of show time 0
};

}  // namespace quob
