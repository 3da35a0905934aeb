#pragma once

// Pacing on a host's own clock, written once for the window, the watch and the page: when each
// retrace is due, what happens when the host falls far behind, and for the native hosts the
// monotonic clock and a sleep that a break ends.

#include <cstdint>

#include "platform/timing.h"

namespace quob {

inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// How long `retraces` retraces last, to the nanosecond below.
constexpr std::int64_t RetraceNanoseconds(std::int64_t retraces) {
  return retraces * kNanosecondsPerSecond / kRetracesPerSecond;
}

// When each retrace is due on a host's clock, in nanoseconds: retrace n at Origin() + n/70 s.
class RetraceSchedule {
 public:
  // Further behind than this (the machine stalled, the window was dragged), the show goes on
  // from the retrace that is due instead of racing through the ones it missed.
  static constexpr std::int64_t kMaxLagNanoseconds = kNanosecondsPerSecond / 4;

  // Retrace n is due at `now`.
  void Restart(std::int64_t now, std::uint32_t n) { origin_ = now - RetraceNanoseconds(n); }
  std::int64_t Due(std::uint32_t n) const { return origin_ + RetraceNanoseconds(n); }
  // When retrace n, about to be shown at `now`, is due: at once, and the later ones after it,
  // when it is further behind than kMaxLagNanoseconds.
  std::int64_t DueAt(std::int64_t now, std::uint32_t n) {
    if (now - Due(n) > kMaxLagNanoseconds) Restart(now, n);
    return Due(n);
  }
  // Moves every retrace's due time (positive: later).
  void Shift(std::int64_t nanoseconds) { origin_ += nanoseconds; }
  std::int64_t Origin() const { return origin_; }

 private:
  std::int64_t origin_ = 0;
};

// The monotonic clock, in nanoseconds.
std::int64_t MonotonicNanoseconds();

// Sleeps until the monotonic clock reads `deadline`, or less when a break signal comes
// (host/break_signals.h).
void SleepUntil(std::int64_t deadline);

}  // namespace quob
