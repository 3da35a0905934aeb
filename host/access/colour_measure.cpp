#include "host/access/colour_measure.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quob {

namespace {

constexpr int kBuckets = 4096;

struct LinearTable {
  std::array<double, 256> value{};
  // Midpoints between neighbouring values: a linear component rounds to the nearer one.
  std::array<double, 256> split{};
  // The component a linear value in each of kBuckets equal parts of 0..1 rounds to at least.
  std::array<std::uint8_t, kBuckets + 1> bucket{};
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      value[static_cast<std::size_t>(i)] =
          c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    for (std::size_t i = 0; i < 255; ++i) split[i] = (value[i] + value[i + 1]) / 2;
    split[255] = 2.0;
    for (int b = 0; b <= kBuckets; ++b) {
      const double at = static_cast<double>(b) / kBuckets;
      bucket[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(
          std::upper_bound(split.begin(), split.begin() + 255, at) - split.begin());
    }
  }
};

const LinearTable g_table;

}  // namespace

const double* const kLinearComponents = g_table.value.data();

double LinearComponent(std::uint8_t srgb) { return g_table.value[srgb]; }

std::uint8_t SrgbComponent(double linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  unsigned c = g_table.bucket[static_cast<std::size_t>(linear * kBuckets)];
  while (linear >= g_table.split[c]) ++c;
  return static_cast<std::uint8_t>(c);
}

}  // namespace quob
