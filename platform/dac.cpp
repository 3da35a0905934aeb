#include "platform/dac.h"

namespace quob {

namespace {

constexpr std::uint8_t kTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// Each ring walks the hue circle blue, magenta, red, yellow, green, cyan with five levels
// from the ring's floor to its ceiling.
constexpr std::uint8_t kRingLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// Level indices (0..4) of red, green and blue for the 24 steps of a ring.
constexpr std::uint8_t kRingSteps[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

}  // namespace

Dac::Table DefaultPalette() {
  Dac::Table t{};
  int n = 0;
  for (const auto& c : kTextColours) {
    for (int k = 0; k < 3; ++k) t[n * 3 + k] = c[k];
    ++n;
  }
  for (std::uint8_t g : kGreys) {
    for (int k = 0; k < 3; ++k) t[n * 3 + k] = g;
    ++n;
  }
  for (const auto& levels : kRingLevels) {
    for (const auto& step : kRingSteps) {
      for (int k = 0; k < 3; ++k) t[n * 3 + k] = levels[step[k]];
      ++n;
    }
  }
  // Entries 248..255 stay black.
  return t;
}

}  // namespace quob
