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

SharpScaler::SharpScaler(int width, int height)
    : width_(width),
      height_(height),
      box_(LetterboxIn(width, height)),
      columns_(static_cast<std::size_t>(width)),
      rows_(static_cast<std::size_t>(height)),
      widened_(std::size_t{DisplayFrame::kMaxHeight} * static_cast<std::size_t>(width) * 3),
      rgb_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0) {}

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

const std::uint8_t* SharpScaler::Scale(const DisplayFrame& frame) {
  if (frame.width == 0 || frame.height == 0 || box_.width == 0 || box_.height == 0)
    return rgb_.data();
  if (frame.width != source_width_ || frame.height != source_height_)
    Prepare(frame.width, frame.height);

  std::array<std::array<std::uint16_t, 3>, Dac::kEntries> colours;
  for (int i = 0; i < Dac::kEntries; ++i) {
    for (int c = 0; c < 3; ++c) {
      colours[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
          WidenComponent(frame.dac[static_cast<std::size_t>(i * 3 + c)]);
    }
  }

  const std::size_t row_values = static_cast<std::size_t>(box_.width) * 3;
  for (int y = 0; y < source_height_; ++y) {
    const std::uint8_t* in = &frame.pixels[static_cast<std::size_t>(y) * source_width_];
    std::uint16_t* out = &widened_[static_cast<std::size_t>(y) * row_values];
    for (int x = 0; x < box_.width; ++x) {
      const Tap& t = columns_[static_cast<std::size_t>(x)];
      const auto& a = colours[in[t.first]];
      const auto& b = colours[in[t.second]];
      const unsigned wb = t.weight, wa = kOne - t.weight;
      out[0] = static_cast<std::uint16_t>(a[0] * wa + b[0] * wb);
      out[1] = static_cast<std::uint16_t>(a[1] * wa + b[1] * wb);
      out[2] = static_cast<std::uint16_t>(a[2] * wa + b[2] * wb);
      out += 3;
    }
  }

  const std::uint8_t* previous = nullptr;
  for (int y = 0; y < box_.height; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    std::uint8_t* out = &rgb_[(static_cast<std::size_t>(box_.y + y) * width_ + box_.x) * 3];
    // Most rows repeat the one above: the same source row, unblended.
    if (previous && t.weight == 0 && rows_[static_cast<std::size_t>(y - 1)].weight == 0 &&
        rows_[static_cast<std::size_t>(y - 1)].first == t.first) {
      std::memcpy(out, previous, row_values);
      previous = out;
      continue;
    }
    const std::uint16_t* a = &widened_[std::size_t{t.first} * row_values];
    const std::uint16_t* b = &widened_[std::size_t{t.second} * row_values];
    const std::uint32_t wb = t.weight, wa = kOne - t.weight;
    for (std::size_t i = 0; i < row_values; ++i) {
      out[i] = static_cast<std::uint8_t>((a[i] * wa + b[i] * wb + kOne * kOne / 2) / (kOne * kOne));
    }
    previous = out;
  }
  return rgb_.data();
}

}  // namespace quob
