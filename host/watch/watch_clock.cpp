#include "host/watch/watch_clock.h"

#include <time.h>

#include <cerrno>

namespace quob {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// Further behind than this (the machine stalled, the window was dragged) the clock starts afresh
// instead of racing through the missed retraces.
constexpr std::int64_t kMaxLagNanoseconds = kNanosecondsPerSecond / 4;

}  // namespace

std::int64_t WatchClock::NowNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * kNanosecondsPerSecond + ts.tv_nsec;
}

void WatchClock::Restart(std::uint32_t retrace) {
  base_ = NowNanoseconds();
  base_retrace_ = retrace;
}

void WatchClock::WaitFor(std::uint32_t n) {
  const std::int64_t now = NowNanoseconds();
  const std::int64_t due =
      base_ + std::int64_t{n - base_retrace_} * kNanosecondsPerSecond / kRetracesPerSecond;
  if (now - due > kMaxLagNanoseconds) {
    Restart(n);
    return;
  }
  if (due <= now) return;
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(due / kNanosecondsPerSecond);
  ts.tv_nsec = static_cast<long>(due % kNanosecondsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace quob
