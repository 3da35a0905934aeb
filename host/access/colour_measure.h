#pragma once

// How bright and how red a shown colour is, in the terms flash thresholds are written in:
// relative luminance from linear sRGB components, and the saturated-red measure, both in whole
// units so that every comparison is exact and the same everywhere.

#include <cstdint>

namespace quob {

// Relative luminance 1.0 in these units.
inline constexpr std::int32_t kLuminanceOne = 10000;
// (R - G - B) x 320 of linear components, cut at 0, times this.
inline constexpr std::int32_t kRedScale = 100;

struct ColourMeasure {
  std::int32_t luminance = 0;  // 0..kLuminanceOne
  std::int32_t red = 0;        // 0..320 * kRedScale
  bool saturated_red = false;  // R / (R + G + B) >= 0.8, linear
};

// An 8-bit sRGB component as a linear one, 0..1.
double LinearComponent(std::uint8_t srgb);
// The nearest 8-bit sRGB component of a linear one; LinearComponent's exact inverse on its values.
std::uint8_t SrgbComponent(double linear);

inline ColourMeasure MeasureLinear(double r, double g, double b) {
  ColourMeasure m;
  // Both are at least 0: adding a half and cutting rounds them to the nearest.
  const double luminance = (0.2126 * r + 0.7152 * g + 0.0722 * b) * kLuminanceOne;
  m.luminance = luminance <= 0 ? 0
                : luminance >= kLuminanceOne ? kLuminanceOne
                                             : static_cast<std::int32_t>(luminance + 0.5);
  const double red = r - g - b;
  m.red = red > 0 ? static_cast<std::int32_t>(red * 320.0 * kRedScale + 0.5) : 0;
  const double sum = r + g + b;
  m.saturated_red = sum > 0 && r >= 0.8 * sum;
  return m;
}

// The linear values of the 8-bit components.
extern const double* const kLinearComponents;

inline ColourMeasure MeasureColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return MeasureLinear(kLinearComponents[r], kLinearComponents[g], kLinearComponents[b]);
}

}  // namespace quob
