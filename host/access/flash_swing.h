#pragma once

// One measure of one pixel over time, read as the flash thresholds read it: a transition is the
// change between a peak and the valley after it, or a valley and the peak after it, once it is
// large enough. Equal steps the same way add up to one transition; a flash is two of them.

#include <cstdint>

#include "host/access/colour_measure.h"
#include "platform/timing.h"

namespace quob {

// A general transition: a change in relative luminance of at least 0.1 where the darker side is
// below 0.8.
inline constexpr std::int32_t kGeneralSwing = kLuminanceOne / 10;
inline constexpr std::int32_t kGeneralDarkerBelow = kLuminanceOne * 8 / 10;
// A red transition: the red measure changes by more than 20, to or from a saturated red.
inline constexpr std::int32_t kRedSwing = 20 * kRedScale + 1;
// More than this many transitions in a second (three flashes) is over the threshold.
inline constexpr int kMaxTransitionsPerSecond = 6;

struct Swing {
  std::int16_t low = 0;
  std::int16_t high = 0;
  std::int8_t direction = 0;  // of the last transition: +1 up, -1 down, 0 none yet
  bool high_saturated = false;
  bool started = false;
};

// One measure's transitions of the last second, one bit a retrace, the newest in bit 0: 64 in
// the word and the older ones in the byte.
struct TransitionHistory {
  static constexpr std::uint8_t kOldMask = (1u << (kRetracesPerSecond - 64)) - 1;
  static_assert(kRetracesPerSecond > 64 && kRetracesPerSecond <= 72);

  std::uint64_t recent = 0;
  std::uint8_t old = 0;
  std::uint8_t count = 0;  // the bits set

  bool Empty() const { return count == 0; }
  // The count after the next Shift(false): the transition a second ago leaves.
  int Leaving() const { return (old >> (kRetracesPerSecond - 65)) & 1u; }
  // Moves on one retrace, with or without a transition at it; the transitions in the second.
  int Shift(bool transition) {
    const unsigned leaving = static_cast<unsigned>(Leaving());
    old = static_cast<std::uint8_t>((old << 1 | recent >> 63) & kOldMask);
    recent = recent << 1 | (transition ? 1u : 0u);
    count = static_cast<std::uint8_t>(count - leaving + (transition ? 1u : 0u));
    return count;
  }
};

// Takes the pixel's next value; true when it completes a transition.
bool StepGeneralSwing(Swing& s, std::int32_t luminance);
bool StepRedSwing(Swing& s, std::int32_t red, bool saturated);

}  // namespace quob
