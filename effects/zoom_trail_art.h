#pragma once

// The second effect's built-in pictures and its red profile.

#include <array>
#include <cstdint>

namespace quob {

// 40 x 40, row-major: 0 is transparent, 1..10 are colour steps that run once around a ring.
inline constexpr int kZoomPictureSide = 40;
extern const std::array<std::uint8_t, kZoomPictureSide * kZoomPictureSide> ZoomPicture;

// Red level (times 14) of palette entries 1..100: element n - 1 belongs to entry n.
extern const std::array<std::uint8_t, 100> RedProfile;

// 150 x 100, row-major: the emblem pasted into the trail. 0 is transparent, everything else an
// index into the effect's ramps 202..254.
inline constexpr int kPastePictureWidth = 150;
inline constexpr int kPastePictureHeight = 100;
extern const std::array<std::uint8_t, kPastePictureWidth * kPastePictureHeight> PastePicture;

}  // namespace quob
