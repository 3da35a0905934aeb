#include "host/pacing.h"

#include <time.h>

#include <cerrno>

#include "host/break_signals.h"

namespace quob {

std::int64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * kNanosecondsPerSecond + ts.tv_nsec;
}

void SleepUntil(std::int64_t deadline) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
  ts.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
  // A signal's handler returns with EINTR here even under SA_RESTART.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
         !BreakSignalled()) {
  }
}

}  // namespace quob
