#include "host/rgb_frame.h"

namespace quob {

void ShownColours(const DisplayFrame& frame, RgbFrame& out) {
  out.retrace = frame.retrace;
  out.width = frame.width;
  out.height = frame.height;
  std::uint8_t colours[Dac::kEntries * 3];
  for (std::size_t i = 0; i < sizeof colours; ++i) colours[i] = WidenComponent(frame.dac[i]);
  const std::size_t count = std::size_t{frame.width} * frame.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* c = &colours[frame.pixels[i] * 3];
    out.rgb[i * 3] = c[0];
    out.rgb[i * 3 + 1] = c[1];
    out.rgb[i * 3 + 2] = c[2];
  }
}

}  // namespace quob
