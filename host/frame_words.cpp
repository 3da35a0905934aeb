#include "host/frame_words.h"

#include <array>
#include <cstddef>

#include "platform/dac.h"

namespace quob {

void FrameWords(const DisplayFrame& frame, WordOrder order, std::uint32_t* out) {
  // Which of red (0), green and blue (2) goes into the word's low byte, and which into bits 16..23.
  const std::size_t low = order == WordOrder::kArgb ? 2 : 0;
  const std::size_t high = 2 - low;
  std::array<std::uint32_t, Dac::kEntries> colours;
  for (int i = 0; i < Dac::kEntries; ++i) {
    const std::uint8_t* rgb = &frame.dac[static_cast<std::size_t>(i) * 3];
    colours[static_cast<std::size_t>(i)] =
        0xFF000000u | std::uint32_t{WidenComponent(rgb[high])} << 16 |
        std::uint32_t{WidenComponent(rgb[1])} << 8 | WidenComponent(rgb[low]);
  }
  const std::size_t count = std::size_t{frame.width} * frame.height;
  for (std::size_t i = 0; i < count; ++i) out[i] = colours[frame.pixels[i]];
}

void FrameWords(const RgbFrame& frame, WordOrder order, std::uint32_t* out) {
  const int low = order == WordOrder::kArgb ? 2 : 0;
  const int high = 2 - low;
  const std::size_t count = std::size_t{frame.width} * frame.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* rgb = &frame.rgb[i * 3];
    out[i] = 0xFF000000u | std::uint32_t{rgb[high]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[low];
  }
}

}  // namespace quob
