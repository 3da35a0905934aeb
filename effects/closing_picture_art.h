#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The closing picture, 100 x 20, row-major: palette indices, 0 transparent.
inline constexpr int kClosingPictureWidth = 100;
inline constexpr int kClosingPictureHeight = 20;
inline constexpr int kClosingPictureBytes = kClosingPictureWidth * kClosingPictureHeight;
extern const std::array<std::uint8_t, kClosingPictureBytes> kClosingPicture;

}  // namespace quob
