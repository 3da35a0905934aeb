#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/rgb_frame.h"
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

// The sharp scaling on the processor, at a fixed output size. Integer arithmetic only, so the
// same frame gives the same bytes everywhere. The live window does the same on the graphics card
// with the same box and factors, or, without a card, through this scaler.
//
// The output rows can be scaled in parts on several threads at once: Begin on one thread, then
// each ScalePart on any thread, every part before the next Begin.
class SharpScaler {
 public:
  // Byte order of an output pixel: packed RGB, or the B, G, R, 0 of 32-bit XRGB in a
  // little-endian word (a window surface's pixels).
  enum class Layout { kRgb, kBgrx };

  // `layout` is that of the scaler's own buffer (Scale, ScalePart, Frame).
  SharpScaler(int width, int height, int parts = 1, Layout layout = Layout::kRgb);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Parts() const { return static_cast<int>(parts_.size()); }
  std::size_t FrameBytes() const { return out_.size(); }

  // The frame in the buffer's layout, Width() x Height(); valid until the next call. A colour
  // frame (the reduce-flashing mode's picture) is scaled the same way.
  const std::uint8_t* Scale(const DisplayFrame& frame);
  const std::uint8_t* Scale(const RgbFrame& frame);
  // The same picture, border included, into out: Height() rows of pitch bytes.
  void ScaleInto(const DisplayFrame& frame, std::uint8_t* out, std::size_t pitch, Layout layout);
  void ScaleInto(const RgbFrame& frame, std::uint8_t* out, std::size_t pitch, Layout layout);

  // The frame to scale in parts; it must stay unchanged until every part is done.
  void Begin(const DisplayFrame& frame);
  void Begin(const RgbFrame& frame);
  // Output rows of one part (part < Parts()) into the buffer Scale returns.
  void ScalePart(int part);
  // That buffer, Width() x Height() pixels in the buffer's layout.
  const std::uint8_t* Frame() const { return out_.data(); }
  std::uint8_t* Frame() { return out_.data(); }
  // The rows of the 4:3 box (0 its top row) that a part writes: [first, end).
  std::pair<int, int> PartRows(int part) const {
    const Part& p = parts_[static_cast<std::size_t>(part)];
    return {p.first_row, p.end_row};
  }

 private:
  struct Tap {
    std::uint16_t first;   // source pixel
    std::uint16_t second;  // its neighbour, or itself
    std::uint16_t weight;  // of second, out of kOne
  };
  static constexpr int kOne = 256;
  // Each part widens the source rows its own output rows need, into its own buffer.
  struct Part {
    int first_row = 0, end_row = 0;  // output rows
    std::vector<std::uint16_t> widened;
  };

  void Prepare(int source_width, int source_height);
  void ScaleAll(std::uint8_t* out, std::size_t pitch, Layout layout);
  static void Taps(int source, int box, std::vector<Tap>& taps);
  template <Layout kLayout>
  void Render(Part& part, std::uint8_t* out, std::size_t pitch, bool border);

  int width_;
  int height_;
  Letterbox box_;
  const DisplayFrame* frame_ = nullptr;
  const RgbFrame* rgb_ = nullptr;  // instead of frame_
  int source_width_ = 0, source_height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::array<std::array<std::uint16_t, 3>, Dac::kEntries> colours_{};
  std::vector<Part> parts_;
  Layout layout_;
  std::vector<std::uint8_t> out_;
};

}  // namespace quob
