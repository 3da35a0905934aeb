#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The two picture strips of the plasma, upper first, 300 x 10 each, row-major: 0 is background,
// any other byte a shade that the drawing turns into a palette index row by row.
inline constexpr int kPlasmaStripWidth = 300;
inline constexpr int kPlasmaStripHeight = 10;
inline constexpr int kPlasmaStripBytes = kPlasmaStripWidth * kPlasmaStripHeight;
extern const std::array<std::uint8_t, 2 * kPlasmaStripBytes> kPlasmaStrips;

}  // namespace quob
