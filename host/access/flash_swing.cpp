#include "host/access/flash_swing.h"

namespace quob {

namespace {

// ok(darker, brighter, brighter_saturated): whether a change of the full size between the two
// counts.
template <class Ok>
bool Step(Swing& s, std::int32_t v, bool saturated, std::int32_t threshold, Ok ok) {
  const auto value = static_cast<std::int16_t>(v);
  if (!s.started) {
    s = Swing{value, value, 0, saturated, true};
    return false;
  }
  const auto rise = [&] {
    s.direction = 1;
    s.high = value;
    s.high_saturated = saturated;
    return true;
  };
  const auto fall = [&] {
    s.direction = -1;
    s.low = value;
    return true;
  };
  switch (s.direction) {
    case 0:
      if (value < s.low) s.low = value;
      if (value > s.high) {
        s.high = value;
        s.high_saturated = saturated;
      }
      if (v - s.low >= threshold && ok(s.low, v, saturated)) return rise();
      if (s.high - v >= threshold && ok(v, s.high, s.high_saturated)) return fall();
      return false;
    case 1:
      if (value > s.high) {
        s.high = value;
        s.high_saturated = saturated;
        return false;
      }
      return s.high - v >= threshold && ok(v, s.high, s.high_saturated) && fall();
    default:
      if (value < s.low) {
        s.low = value;
        return false;
      }
      return v - s.low >= threshold && ok(s.low, v, saturated) && rise();
  }
}

}  // namespace

bool StepGeneralSwing(Swing& s, std::int32_t luminance) {
  return Step(s, luminance, false, kGeneralSwing,
              [](std::int32_t darker, std::int32_t, bool) { return darker < kGeneralDarkerBelow; });
}

bool StepRedSwing(Swing& s, std::int32_t red, bool saturated) {
  return Step(s, red, saturated, kRedSwing,
              [](std::int32_t, std::int32_t, bool redder_saturated) { return redder_saturated; });
}

}  // namespace quob
