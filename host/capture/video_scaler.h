#pragma once

#include <cstdint>
#include <vector>

#include "platform/display_frame.h"

namespace quob {

// The picture as the live window presents it, at a fixed output size: the largest 4:3 box
// centred in the output (black around it), the frame enlarged by the smallest whole factors
// that cover the box, then smoothed down to the box bilinearly. Pixel edges stay sharp: at most
// one output pixel across each edge is a blend. Integer arithmetic only, so the same frame gives
// the same bytes everywhere.
class VideoScaler {
 public:
  VideoScaler(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::size_t FrameBytes() const { return rgb_.size(); }

  // The frame as packed 8-bit RGB, Width() x Height(); valid until the next call.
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
  int box_x_ = 0, box_y_ = 0, box_width_ = 0, box_height_ = 0;
  int source_width_ = 0, source_height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<std::uint16_t> widened_;  // source rows at box width, weighted sums per channel
  std::vector<std::uint8_t> rgb_;
};

}  // namespace quob
