#include "host/access/colour_measure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quob {

namespace {

struct LinearTable {
  std::array<double, 256> value{};
  // Midpoints between neighbouring values: a linear component rounds to the nearer one.
  std::array<double, 255> split{};
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      value[static_cast<std::size_t>(i)] =
          c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    for (std::size_t i = 0; i < split.size(); ++i) split[i] = (value[i] + value[i + 1]) / 2;
  }
};

const LinearTable& Table() {
  static const LinearTable table;
  return table;
}

}  // namespace

double LinearComponent(std::uint8_t srgb) { return Table().value[srgb]; }

std::uint8_t SrgbComponent(double linear) {
  const auto& split = Table().split;
  return static_cast<std::uint8_t>(std::upper_bound(split.begin(), split.end(), linear) -
                                   split.begin());
}

ColourMeasure MeasureLinear(double r, double g, double b) {
  ColourMeasure m;
  m.luminance = static_cast<std::int32_t>(
      std::lround((0.2126 * r + 0.7152 * g + 0.0722 * b) * kLuminanceOne));
  m.luminance = std::clamp(m.luminance, 0, kLuminanceOne);
  const double red = std::max(0.0, r - g - b) * 320.0;
  m.red = static_cast<std::int32_t>(std::lround(red * kRedScale));
  const double sum = r + g + b;
  m.saturated_red = sum > 0 && r >= 0.8 * sum;
  return m;
}

ColourMeasure MeasureColour(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return MeasureLinear(LinearComponent(r), LinearComponent(g), LinearComponent(b));
}

}  // namespace quob
