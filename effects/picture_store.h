#pragma once

#include <array>
#include <cstdint>

namespace quob {

// 16,000 bytes of picture data: the second effect's built-in picture, which the third effect
// replaces with the picture file.
inline constexpr int kPictureStoreBytes = 16000;
extern std::array<std::uint8_t, kPictureStoreBytes> PictureStore;

// Puts back the built-in content, as a freshly loaded program has it.
void ResetPictureStore();

}  // namespace quob
