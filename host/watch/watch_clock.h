#pragma once

#include <cstdint>

#include "platform/timing.h"

namespace quob {

// The watch's pacing: retrace n is due (n - m) / 70 s after the moment retrace m was shown,
// re-based whenever the picture stops (pause, seek) or falls far behind.
class WatchClock {
 public:
  // Retrace `retrace` is being shown now.
  void Restart(std::uint32_t retrace);
  // Sleeps until retrace n is due.
  void WaitFor(std::uint32_t n);
  // Moves every later retrace's due time (positive: later).
  void Shift(std::int64_t nanoseconds) { base_ += nanoseconds; }

  static std::int64_t NowNanoseconds();

 private:
  std::int64_t base_ = 0;
  std::uint32_t base_retrace_ = 0;
};

}  // namespace quob
