#pragma once

// The pictures of the first effect: three logo pairs and two strip pictures.

#include <array>
#include <cstdint>

namespace quob {

inline constexpr int kLogoWidth = 100;
inline constexpr int kLogoHeight = 10;
inline constexpr int kLogoBytes = kLogoWidth * kLogoHeight;

// Row-major, top row first; 0 is the background, everything else lies within 101..164.
using LogoPicture = std::array<std::uint8_t, kLogoBytes>;
struct LogoPair {
  LogoPicture upper;
  LogoPicture lower;
};
extern const std::array<LogoPair, 3> LogoPairs;

inline constexpr int kStripSide = 60;
inline constexpr int kStripBytes = kStripSide * kStripSide;

// 60 x 60 grey levels within 180..243, 60 bytes a row. The effect shows byte g + 60 k as column
// g (1..60) of strip row k (1..55); the other bytes are never shown.
using StripPicture = std::array<std::uint8_t, kStripBytes>;
extern const std::array<StripPicture, 2> StripPictures;

}  // namespace quob
