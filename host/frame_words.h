#pragma once

// A frame's pixels as the 32-bit words a window texture or a canvas takes, through its colour
// table widened to 8 bits a component (WidenComponent), opaque.

#include <cstdint>

#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

enum class WordOrder {
  kArgb,  // 0xAARRGGBB: SDL's ARGB8888
  kAbgr,  // 0xAABBGGRR: R, G, B, A in little-endian memory, as a canvas's ImageData holds them
};

// width * height words, row by row.
void FrameWords(const DisplayFrame& frame, WordOrder order, std::uint32_t* out);
void FrameWords(const RgbFrame& frame, WordOrder order, std::uint32_t* out);

}  // namespace quob
