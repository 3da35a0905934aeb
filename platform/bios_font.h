#pragma once

#include <cstdint>

namespace quob {

// The adapter's built-in 8 x 16 character set in code page 437 order: 16 bytes a glyph,
// top scan line first, bit 7 the leftmost pixel. Generated at build time.
extern const std::uint8_t kBiosFont8x16[256][16];

}  // namespace quob
