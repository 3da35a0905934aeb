#pragma once

#include <array>
#include <cstdint>

#include "platform/display_frame.h"

namespace quob {

// A picture as shown, 8 bits a component, for what is no longer one colour table's indices
// (the reduce-flashing mode's output): rows of packed R, G, B.
struct RgbFrame {
  std::uint32_t retrace = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  alignas(64) std::array<std::uint8_t, DisplayFrame::kMaxWidth * DisplayFrame::kMaxHeight * 3> rgb{};
};

// The frame's colours through its table, widened as every host shows them.
void ShownColours(const DisplayFrame& frame, RgbFrame& out);

}  // namespace quob
