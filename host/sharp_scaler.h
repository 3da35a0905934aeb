#pragma once

#include <cstdint>
#include <vector>

#include "platform/display_frame.h"

namespace quob {

// How every host presents the picture: both 320 x 200 and 720 x 400 fill a 4:3 box, the largest
// one centred in the output with black around it. The frame is enlarged by the smallest whole
// factors that cover the box, then smoothed down to the box bilinearly, so that pixel edges
// stay sharp: at most one output pixel across each edge is a blend.

struct Letterbox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The largest 4:3 box centred in an output of width x height.
Letterbox LetterboxIn(int width, int height);

// The smallest whole factor that enlarges `source` pixels to cover `box` pixels (at least 1).
int SharpFactor(int source, int box);

// The sharp scaling on the processor, at a fixed output size: packed 8-bit RGB. Integer
// arithmetic only, so the same frame gives the same bytes everywhere. The live window does the
// same on the graphics card with the same box and factors.
class SharpScaler {
 public:
  SharpScaler(int width, int height);

  std::size_t FrameBytes() const { return rgb_.size(); }

  // The frame as packed 8-bit RGB at the output size; valid until the next call.
  const std::uint8_t* Scale(const DisplayFrame& frame);

 private:
  struct Tap {
    std::uint16_t first;   // source pixel
    std::uint16_t second;  // its neighbour, or itself
    std::uint16_t weight;  // of second, out of kOne
  };
  static constexpr int kOne = 256;

  void Prepare(int source_width, int source_height);
  static void Taps(int source, int box, std::vector<Tap>& taps);

  int width_;
  int height_;
  Letterbox box_;
  int source_width_ = 0, source_height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<std::uint16_t> widened_;  // source rows at box width, weighted sums per channel
  std::vector<std::uint8_t> rgb_;
};

}  // namespace quob
