#pragma once

// The CRT look, opt-in: dark scan lines between the picture's rows and a soft glow around what is
// bright, laid over the sharp picture where it is presented (the window, a video with
// --look crt). Never in a capture, a hash or a native screenshot: it belongs to the screen, not
// to the frame.
//
// Each output row of the 4:3 box is dimmed by how much of it lies near the edge of a picture
// row (averaged over the row, so that no row of the box beats against the picture's rows), the
// less the fewer output rows a picture row has; then the picture made small and soft is spread
// over the box and added.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/rgb_frame.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"

namespace quob {

enum class Look { kSharp, kCrt };

// "sharp" or "crt".
std::optional<Look> ParseLook(std::string_view name);
// The look QUOB_LOOK asks for: sharp unless it says crt.
Look LookAsked();

class CrtLook {
 public:
  // The glow is added at this much of its own brightness, out of 256: about what the scan
  // lines take away on average, so the picture is as bright as without the look.
  static constexpr std::uint32_t kGlowStrength = 52;
  // The glow picture is at most this many pixels a side.
  static constexpr int kGlowMaxWidth = 180;
  static constexpr int kGlowMaxHeight = 100;

  // The brightness of each of box_height output rows showing source_height picture rows, out
  // of 256.
  static void RowLevels(int source_height, int box_height, std::vector<std::uint16_t>& levels);

  // The glow of a picture, its frame's colours or the colours shown in their place: small
  // and soft, its words 0xFFRRGGBB.
  struct Picture {
    int width = 0;
    int height = 0;
    const std::uint32_t* words = nullptr;
  };
  void MakeGlow(const DisplayFrame& frame);
  void MakeGlow(const RgbFrame& shown);
  Picture Glow() const { return {glow_width_, glow_height_, glow_.data()}; }

  // For a sharp-scaled output of width x height in `layout` (host/sharp_scaler.h): after
  // MakeGlow, Spread, then Apply on any rows, on any thread, until the next MakeGlow.
  void Spread(int width, int height, SharpScaler::Layout layout);
  // Rows [first, end) of the box (0 is its top row) of that output, in place.
  void Apply(std::uint8_t* out, std::size_t pitch, int first, int end) const;
  // The box's rows.
  int BoxRows() const { return box_.height; }

 private:
  template <class Colour>
  void Shrink(int width, int height, Colour colour);
  void Soften();

  int glow_width_ = 0;
  int glow_height_ = 0;
  std::vector<std::uint32_t> glow_;
  std::vector<std::uint32_t> scratch_;

  // Set by Spread.
  int width_ = 0, height_ = 0;
  SharpScaler::Layout layout_ = SharpScaler::Layout::kRgb;
  Letterbox box_;
  int levels_for_ = 0;      // the picture rows of the glow made last
  int levels_source_ = -1;  // the picture rows levels_ are for
  std::vector<std::uint16_t> levels_;
  // The glow's rows widened to the box, in the output's byte order.
  std::vector<std::uint16_t> wide_;
  struct Tap {
    int first;
    int second;
    std::uint32_t weight;  // of second, out of 256
  };
  static Tap TapAt(int i, int out, int in);
  std::vector<Tap> column_taps_;
  std::vector<Tap> row_taps_;  // weights in sixteenths
  int columns_for_ = 0;        // the glow's size the taps are for
  int rows_for_ = 0;
};

}  // namespace quob
