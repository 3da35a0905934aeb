#include "host/crt_look.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/dac.h"

namespace quob {

namespace {

// How dark the middle of the gap between two picture rows gets, out of 256, where a picture
// row has room for its scan line (three and a half output rows or more).
constexpr std::int64_t kScanDepth = 154;
// Samples across an output row for its brightness.
constexpr std::int64_t kRowSamples = 16;

}  // namespace

std::optional<Look> ParseLook(std::string_view name) {
  if (name == "sharp") return Look::kSharp;
  if (name == "crt") return Look::kCrt;
  return std::nullopt;
}

Look LookAsked() {
  const char* asked = std::getenv("QUOB_LOOK");
  return asked && ParseLook(asked) == Look::kCrt ? Look::kCrt : Look::kSharp;
}

void CrtLook::RowLevels(int source_height, int box_height, std::vector<std::uint16_t>& levels) {
  levels.assign(static_cast<std::size_t>(std::max(box_height, 0)), 256);
  if (source_height <= 0 || box_height <= 0) return;
  const std::int64_t h = source_height, b = box_height;
  // The lines fade out as a picture row gets fewer than three and a half output rows, and are
  // gone at one and a half: there they would only dim the picture unevenly.
  const std::int64_t fade = std::clamp<std::int64_t>((2 * b - 3 * h) * 256 / (4 * h), 0, 256);
  const std::int64_t depth = kScanDepth * fade / 256;
  if (depth == 0) return;
  // In units of 1/(2 kRowSamples b) picture rows; a picture row's edge at every whole one.
  const std::int64_t unit = 2 * kRowSamples * b;
  for (std::int64_t y = 0; y < b; ++y) {
    std::int64_t dark = 0;
    for (std::int64_t j = 0; j < kRowSamples; ++j) {
      const std::int64_t into = ((2 * kRowSamples * y + 2 * j + 1) * h) % unit;
      // Darkest at the rows' edge, none at a row's middle: (1 - 2v)^2 for v in [0, 1).
      const std::int64_t off_middle = unit - 2 * into;
      dark += off_middle * off_middle;
    }
    const std::int64_t level = 256 - depth * dark / (kRowSamples * unit * unit);
    levels[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(level);
  }
}

template <class Colour>
void CrtLook::Shrink(int width, int height, Colour colour) {
  const int f = std::max({1, (width + kGlowMaxWidth - 1) / kGlowMaxWidth,
                          (height + kGlowMaxHeight - 1) / kGlowMaxHeight});
  glow_width_ = std::max(1, width / f);
  glow_height_ = std::max(1, height / f);
  glow_.resize(static_cast<std::size_t>(glow_width_) * glow_height_);
  const int cells = f * f;
  for (int gy = 0; gy < glow_height_; ++gy) {
    for (int gx = 0; gx < glow_width_; ++gx) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (int y = gy * f; y < std::min(height, gy * f + f); ++y) {
        for (int x = gx * f; x < std::min(width, gx * f + f); ++x) {
          const std::uint32_t w = colour(x, y);
          r += (w >> 16) & 0xFF;
          g += (w >> 8) & 0xFF;
          b += w & 0xFF;
        }
      }
      const auto avg = [&](std::uint32_t sum) { return (sum + cells / 2) / cells; };
      glow_[static_cast<std::size_t>(gy) * glow_width_ + gx] =
          0xFF000000u | avg(r) << 16 | avg(g) << 8 | avg(b);
    }
  }
  Soften();
}

// Twice [1 2 1] / 4 across and down, the edges held.
void CrtLook::Soften() {
  const int w = glow_width_, h = glow_height_;
  scratch_.resize(glow_.size());
  const auto blur = [](std::uint32_t a, std::uint32_t m, std::uint32_t b) {
    std::uint32_t out = 0xFF000000u;
    for (unsigned shift = 0; shift < 24; shift += 8) {
      const std::uint32_t v =
          (((a >> shift) & 0xFF) + 2 * ((m >> shift) & 0xFF) + ((b >> shift) & 0xFF) + 2) / 4;
      out |= v << shift;
    }
    return out;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* row = &glow_[static_cast<std::size_t>(y) * w];
      std::uint32_t* out = &scratch_[static_cast<std::size_t>(y) * w];
      for (int x = 0; x < w; ++x)
        out[x] = blur(row[std::max(0, x - 1)], row[x], row[std::min(w - 1, x + 1)]);
    }
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* up = &scratch_[static_cast<std::size_t>(std::max(0, y - 1)) * w];
      const std::uint32_t* mid = &scratch_[static_cast<std::size_t>(y) * w];
      const std::uint32_t* down = &scratch_[static_cast<std::size_t>(std::min(h - 1, y + 1)) * w];
      std::uint32_t* out = &glow_[static_cast<std::size_t>(y) * w];
      for (int x = 0; x < w; ++x) out[x] = blur(up[x], mid[x], down[x]);
    }
  }
}

void CrtLook::MakeGlow(const DisplayFrame& frame) {
  std::array<std::uint32_t, Dac::kEntries> colours;
  for (int i = 0; i < Dac::kEntries; ++i) {
    const std::uint8_t* rgb = &frame.dac[static_cast<std::size_t>(i) * 3];
    colours[static_cast<std::size_t>(i)] = std::uint32_t{WidenComponent(rgb[0])} << 16 |
                                           std::uint32_t{WidenComponent(rgb[1])} << 8 |
                                           WidenComponent(rgb[2]);
  }
  const int width = frame.width;
  Shrink(frame.width, frame.height, [&](int x, int y) {
    return colours[frame.pixels[static_cast<std::size_t>(y) * width + x]];
  });
  levels_for_ = frame.height;
}

void CrtLook::MakeGlow(const RgbFrame& shown) {
  const int width = shown.width;
  Shrink(shown.width, shown.height, [&](int x, int y) {
    const std::uint8_t* p = &shown.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  });
  levels_for_ = shown.height;
}

// Output pixel i of `out` samples an image of `in` pixels at its centre, between two of them.
CrtLook::Tap CrtLook::TapAt(int i, int out, int in) {
  const std::int64_t at =
      std::max<std::int64_t>(0, (std::int64_t{2 * i + 1} * in * 256) / (2 * out) - 128);
  Tap t;
  t.first = static_cast<int>(std::min<std::int64_t>(at >> 8, in - 1));
  t.second = std::min(t.first + 1, in - 1);
  t.weight = t.first == in - 1 ? 0 : static_cast<std::uint32_t>(at & 0xFF);
  return t;
}

void CrtLook::Spread(int width, int height, SharpScaler::Layout layout) {
  const Letterbox box = LetterboxIn(width, height);
  const bool new_box = box.width != box_.width || box.height != box_.height || width != width_ ||
                       height != height_ || layout != layout_;
  if (new_box || levels_.size() != static_cast<std::size_t>(box.height) ||
      levels_source_ != levels_for_) {
    RowLevels(levels_for_, box.height, levels_);
    levels_source_ = levels_for_;
  }
  if (new_box || columns_for_ != glow_width_ || rows_for_ != glow_height_) {
    column_taps_.resize(static_cast<std::size_t>(std::max(box.width, 0)));
    for (int x = 0; x < box.width; ++x)
      column_taps_[static_cast<std::size_t>(x)] = TapAt(x, box.width, glow_width_);
    row_taps_.resize(static_cast<std::size_t>(std::max(box.height, 0)));
    for (int y = 0; y < box.height; ++y) {
      Tap t = TapAt(y, box.height, glow_height_);
      // Down the box the glow is blended in sixteenths, which keeps Apply in 16 bits.
      t.weight = (t.weight + 8) >> 4;
      row_taps_[static_cast<std::size_t>(y)] = t;
    }
    columns_for_ = glow_width_;
    rows_for_ = glow_height_;
  }
  width_ = width;
  height_ = height;
  layout_ = layout;
  box_ = box;
  const std::size_t bytes = layout == SharpScaler::Layout::kRgb ? 3 : 4;
  // Byte k of an output pixel takes the word's bits at shifts[k] (the pad byte none).
  const int shifts_rgb[4] = {16, 8, 0, -1};
  const int shifts_bgrx[4] = {0, 8, 16, -1};
  const int* shifts = layout == SharpScaler::Layout::kRgb ? shifts_rgb : shifts_bgrx;
  const std::size_t row_values = static_cast<std::size_t>(std::max(box.width, 0)) * bytes;
  wide_.resize(row_values * static_cast<std::size_t>(glow_height_));
  // The glow's rows across the box, at its strength, in sixteenths of a colour step.
  for (int gy = 0; gy < glow_height_; ++gy) {
    const std::uint32_t* in = &glow_[static_cast<std::size_t>(gy) * glow_width_];
    std::uint16_t* out = &wide_[static_cast<std::size_t>(gy) * row_values];
    for (int x = 0; x < box.width; ++x) {
      const Tap& t = column_taps_[static_cast<std::size_t>(x)];
      for (std::size_t k = 0; k < bytes; ++k) {
        std::uint32_t v = 0;
        if (shifts[k] >= 0) {
          const std::uint32_t a = (in[t.first] >> shifts[k]) & 0xFF;
          const std::uint32_t b = (in[t.second] >> shifts[k]) & 0xFF;
          v = ((a * (256 - t.weight) + b * t.weight) * kGlowStrength) >> 12;
        }
        out[static_cast<std::size_t>(x) * bytes + k] = static_cast<std::uint16_t>(v);
      }
    }
  }
}

void CrtLook::Apply(std::uint8_t* out, std::size_t pitch, int first, int end) const {
  const std::size_t bytes = layout_ == SharpScaler::Layout::kRgb ? 3 : 4;
  const std::size_t row_values = static_cast<std::size_t>(std::max(box_.width, 0)) * bytes;
  for (int y = std::max(first, 0); y < std::min(end, box_.height); ++y) {
    std::uint8_t* __restrict row = out + static_cast<std::size_t>(box_.y + y) * pitch +
                                   static_cast<std::size_t>(box_.x) * bytes;
    const auto level = static_cast<std::uint16_t>(levels_[static_cast<std::size_t>(y)]);
    const Tap& t = row_taps_[static_cast<std::size_t>(y)];
    const std::uint16_t* __restrict a = &wide_[static_cast<std::size_t>(t.first) * row_values];
    const std::uint16_t* __restrict b = &wide_[static_cast<std::size_t>(t.second) * row_values];
    const auto wb = static_cast<std::uint16_t>(t.weight);
    const auto wa = static_cast<std::uint16_t>(16 - t.weight);
    // All in 16 bits: a colour at most 255 * 256 once dimmed, the glow at most 52 * 256 once
    // blended down, so the whole loop is plain 16-bit multiplies and adds.
    for (std::size_t i = 0; i < row_values; ++i) {
      const auto glow = static_cast<std::uint16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint16_t>(a[i] * wa) +
                                     static_cast<std::uint16_t>(b[i] * wb)) >>
          8);
      const auto dimmed = static_cast<std::uint16_t>(
          static_cast<std::uint16_t>(static_cast<std::uint16_t>(row[i] * level) + 128) >> 8);
      const auto v = static_cast<std::uint16_t>(dimmed + glow);
      row[i] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

}  // namespace quob
