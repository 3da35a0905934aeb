#include "host/sharp_scaler.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quob {

Letterbox LetterboxIn(int width, int height) {
  Letterbox box;
  if (std::int64_t{width} * 3 > std::int64_t{height} * 4) {
    box.height = height;
    box.width = height * 4 / 3;
  } else {
    box.width = width;
    box.height = width * 3 / 4;
  }
  box.x = (width - box.width) / 2;
  box.y = (height - box.height) / 2;
  return box;
}

int SharpFactor(int source, int box) { return std::max(1, (box + source - 1) / source); }

SharpScaler::SharpScaler(int width, int height, int parts, Layout layout)
    : width_(width),
      height_(height),
      box_(LetterboxIn(width, height)),
      columns_(static_cast<std::size_t>(std::max(width, 0))),
      rows_(static_cast<std::size_t>(std::max(height, 0))),
      parts_(static_cast<std::size_t>(std::clamp(parts, 1, std::max(1, box_.height)))),
      layout_(layout),
      out_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               (layout == Layout::kRgb ? 3 : 4),
           0) {
  const int count = static_cast<int>(parts_.size());
  for (int k = 0; k < count; ++k) {
    Part& p = parts_[static_cast<std::size_t>(k)];
    p.first_row = static_cast<int>(std::int64_t{box_.height} * k / count);
    p.end_row = static_cast<int>(std::int64_t{box_.height} * (k + 1) / count);
    // Output rows sample the source at (row + 1/2) * source / box: a run of them spans at most
    // this many source rows of any frame, with the neighbour and rounding.
    const std::int64_t rows = (std::int64_t{p.end_row - p.first_row} * DisplayFrame::kMaxHeight +
                               std::max(box_.height, 1) - 1) /
                                  std::max(box_.height, 1) +
                              3;
    p.widened.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(rows, DisplayFrame::kMaxHeight) * std::max(box_.width, 0) * 4));
  }
}

// Output pixel i of the box samples the enlarged picture (source * k pixels, k the smallest
// whole factor reaching the box) at its centre, between two enlarged pixels; those are blended
// only where they come from different source pixels.
void SharpScaler::Taps(int source, int box, std::vector<Tap>& taps) {
  const std::int64_t k = SharpFactor(source, box);
  const std::int64_t enlarged = source * k;
  const std::int64_t denominator = 2 * std::int64_t{box};
  for (int i = 0; i < box; ++i) {
    const std::int64_t position = std::max<std::int64_t>(0, (2 * i + 1) * enlarged - box);
    std::int64_t at = position / denominator;
    std::int64_t weight = ((position % denominator) * kOne + box) / denominator;
    if (at >= enlarged - 1) {
      at = enlarged - 1;
      weight = 0;
    }
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.first = static_cast<std::uint16_t>(at / k);
    t.second = static_cast<std::uint16_t>((at + 1) / k);
    if (t.second == t.first || t.second >= source) {
      t.second = t.first;
      weight = 0;
    }
    t.weight = static_cast<std::uint16_t>(weight);
  }
}

void SharpScaler::Prepare(int source_width, int source_height) {
  source_width_ = source_width;
  source_height_ = source_height;
  Taps(source_width, box_.width, columns_);
  Taps(source_height, box_.height, rows_);
}

void SharpScaler::Begin(const RgbFrame& frame) {
  frame_ = nullptr;
  rgb_ = &frame;
  if (frame.width == 0 || frame.height == 0 || box_.width == 0 || box_.height == 0) return;
  if (frame.width != source_width_ || frame.height != source_height_)
    Prepare(frame.width, frame.height);
}

void SharpScaler::Begin(const DisplayFrame& frame) {
  frame_ = &frame;
  rgb_ = nullptr;
  if (frame.width == 0 || frame.height == 0 || box_.width == 0 || box_.height == 0) return;
  if (frame.width != source_width_ || frame.height != source_height_)
    Prepare(frame.width, frame.height);
  for (int i = 0; i < Dac::kEntries; ++i) {
    for (int c = 0; c < 3; ++c) {
      colours_[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
          WidenComponent(frame.dac[static_cast<std::size_t>(i * 3 + c)]);
    }
  }
}

void SharpScaler::ScalePart(int part) {
  // The border of the buffer is black from its creation and never written.
  Part& p = parts_[static_cast<std::size_t>(part)];
  if (layout_ == Layout::kRgb) {
    Render<Layout::kRgb>(p, out_.data(), static_cast<std::size_t>(width_) * 3, false);
  } else {
    Render<Layout::kBgrx>(p, out_.data(), static_cast<std::size_t>(width_) * 4, false);
  }
}

const std::uint8_t* SharpScaler::Scale(const DisplayFrame& frame) {
  Begin(frame);
  for (int k = 0; k < Parts(); ++k) ScalePart(k);
  return out_.data();
}

const std::uint8_t* SharpScaler::Scale(const RgbFrame& frame) {
  Begin(frame);
  for (int k = 0; k < Parts(); ++k) ScalePart(k);
  return out_.data();
}

void SharpScaler::ScaleInto(const DisplayFrame& frame, std::uint8_t* out, std::size_t pitch,
                            Layout layout) {
  Begin(frame);
  ScaleAll(out, pitch, layout);
}

void SharpScaler::ScaleInto(const RgbFrame& frame, std::uint8_t* out, std::size_t pitch,
                            Layout layout) {
  Begin(frame);
  ScaleAll(out, pitch, layout);
}

void SharpScaler::ScaleAll(std::uint8_t* out, std::size_t pitch, Layout layout) {
  for (Part& part : parts_) {
    if (layout == Layout::kRgb) {
      Render<Layout::kRgb>(part, out, pitch, true);
    } else {
      Render<Layout::kBgrx>(part, out, pitch, true);
    }
  }
  // Rows above and below the box belong to no part.
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * (layout == Layout::kRgb ? 3 : 4);
  for (int y = 0; y < height_; ++y) {
    if (y < box_.y || y >= box_.y + box_.height || box_.width == 0 || parts_.empty())
      std::memset(out + static_cast<std::size_t>(y) * pitch, 0, row_bytes);
  }
}

template <SharpScaler::Layout kLayout>
void SharpScaler::Render(Part& part, std::uint8_t* out_base, std::size_t pitch, bool border) {
  constexpr std::size_t kBytes = kLayout == Layout::kRgb ? 3 : 4;
  // Channel c of a pixel lands at byte kAt[c].
  constexpr std::size_t kAt[3] = {kLayout == Layout::kRgb ? 0u : 2u, 1u,
                                  kLayout == Layout::kRgb ? 2u : 0u};
  if (part.first_row >= part.end_row) return;
  const std::uint16_t source_w = frame_ ? frame_->width : rgb_ ? rgb_->width : 0;
  const std::uint16_t source_h = frame_ ? frame_->height : rgb_ ? rgb_->height : 0;
  const bool empty = source_w == 0 || source_h == 0 || box_.width == 0;
  if (border) {
    // The box's rows of this part: black left and right of it, and all black without a picture.
    const int right = box_.x + box_.width;
    for (int y = part.first_row; y < part.end_row; ++y) {
      std::uint8_t* row = out_base + static_cast<std::size_t>(box_.y + y) * pitch;
      if (empty) {
        std::memset(row, 0, static_cast<std::size_t>(width_) * kBytes);
        continue;
      }
      std::memset(row, 0, static_cast<std::size_t>(box_.x) * kBytes);
      std::memset(row + static_cast<std::size_t>(right) * kBytes, 0,
                  static_cast<std::size_t>(width_ - right) * kBytes);
    }
  }
  if (empty) return;

  // The source rows this part's output rows blend.
  int low = source_height_, high = 0;
  for (int y = part.first_row; y < part.end_row; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    low = std::min<int>(low, t.first);
    high = std::max<int>(high, t.second);
  }

  // Widened rows hold the output's own byte order, so the vertical pass is one flat blend.
  const std::size_t row_values = static_cast<std::size_t>(box_.width) * kBytes;
  for (int y = low; y <= high; ++y) {
    std::uint16_t* out = &part.widened[static_cast<std::size_t>(y - low) * row_values];
    const auto widen = [&](const auto& colour_of) {
      for (int x = 0; x < box_.width; ++x) {
        const Tap& t = columns_[static_cast<std::size_t>(x)];
        const auto* a = colour_of(t.first);
        const auto* b = colour_of(t.second);
        const unsigned wb = t.weight, wa = kOne - t.weight;
        for (std::size_t c = 0; c < 3; ++c)
          out[kAt[c]] = static_cast<std::uint16_t>(a[c] * wa + b[c] * wb);
        if constexpr (kBytes == 4) out[3] = 0;
        out += kBytes;
      }
    };
    const std::size_t row_start = static_cast<std::size_t>(y) * source_width_;
    if (frame_) {
      const std::uint8_t* in = &frame_->pixels[row_start];
      widen([&](std::uint16_t x) { return colours_[in[x]].data(); });
    } else {
      const std::uint8_t* in = &rgb_->rgb[row_start * 3];
      widen([&](std::uint16_t x) { return &in[std::size_t{x} * 3]; });
    }
  }

  const std::uint8_t* previous = nullptr;
  for (int y = part.first_row; y < part.end_row; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    std::uint8_t* out =
        out_base + static_cast<std::size_t>(box_.y + y) * pitch + std::size_t{kBytes} * box_.x;
    // Most rows repeat the one above: the same source row, unblended.
    if (previous && t.weight == 0 && rows_[static_cast<std::size_t>(y - 1)].weight == 0 &&
        rows_[static_cast<std::size_t>(y - 1)].first == t.first) {
      std::memcpy(out, previous, row_values);
      previous = out;
      continue;
    }
    const std::uint16_t* a = &part.widened[static_cast<std::size_t>(t.first - low) * row_values];
    const std::uint16_t* b = &part.widened[static_cast<std::size_t>(t.second - low) * row_values];
    const std::uint32_t wb = t.weight, wa = kOne - t.weight;
    for (std::size_t i = 0; i < row_values; ++i) {
      out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + kOne * kOne / 2) / (kOne * kOne));
    }
    previous = out;
  }
}

}  // namespace quob
