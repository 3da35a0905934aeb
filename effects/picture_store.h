#pragma once

#include <array>
#include <cstdint>

namespace quob {

// 16,000 bytes of picture data: the second effect's 150 x 100 paste picture followed by 1,000
// zero bytes, until the third effect replaces them with the picture file.
inline constexpr int kPictureStoreBytes = 16000;
extern std::array<std::uint8_t, kPictureStoreBytes> PictureStore;

// Puts back the built-in content, as a freshly loaded program has it.
void ResetPictureStore();

}  // namespace quob
