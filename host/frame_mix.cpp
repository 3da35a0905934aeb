#include "host/frame_mix.h"

#include <algorithm>

namespace quob {

namespace {

// A word's bytes 0 and 2, and 1 and 3, each in a 16-bit lane: a weighted sum of bytes with
// weights adding up to kMixOne (at most 255 * 256) never carries into the next lane.
constexpr std::uint32_t kLanes = 0x00FF00FFu;
constexpr std::uint32_t kHalf = 0x00800080u;

inline std::uint32_t Packed(std::uint32_t even, std::uint32_t odd) {
  return (((even + kHalf) >> 8) & kLanes) | ((odd + kHalf) & ~kLanes);
}

// Byte by byte in 16-bit sums, which vectorise with plain 16-bit multiplies.
template <int kCount>
void MixFixed(const std::uint32_t* const* pictures, const std::uint32_t* weights,
              std::size_t pixels, std::uint32_t* out) {
  std::uint16_t w[kCount];
  const std::uint8_t* __restrict p[kCount];
  for (int k = 0; k < kCount; ++k) {
    w[k] = static_cast<std::uint16_t>(weights[k]);
    p[k] = reinterpret_cast<const std::uint8_t*>(pictures[k]);
  }
  auto* __restrict o = reinterpret_cast<std::uint8_t*>(out);
  const std::size_t bytes = pixels * 4;
  for (std::size_t i = 0; i < bytes; ++i) {
    // At most 128 + 255 * 256: the weights add up to 256.
    std::uint16_t sum = 128;
    for (int k = 0; k < kCount; ++k) sum = static_cast<std::uint16_t>(sum + p[k][i] * w[k]);
    o[i] = static_cast<std::uint8_t>(sum >> 8);
  }
}

}  // namespace

void MixWords(const std::uint32_t* const* pictures, const std::uint32_t* weights, int count,
              std::size_t pixels, std::uint32_t* out) {
  switch (count) {
    case 1:
      std::copy_n(pictures[0], pixels, out);
      return;
    case 2:
      MixFixed<2>(pictures, weights, pixels, out);
      return;
    case 3:
      MixFixed<3>(pictures, weights, pixels, out);
      return;
    default:
      MixFixed<kMaxMixed>(pictures, weights, pixels, out);
      return;
  }
}

WordMixer::WordMixer(std::size_t max_pixels) : even_(max_pixels), odd_(max_pixels) {}

void WordMixer::Start(std::size_t pixels) {
  pixels_ = std::min(pixels, even_.size());
  std::fill_n(even_.begin(), pixels_, 0u);
  std::fill_n(odd_.begin(), pixels_, 0u);
  weight_ = 0;
}

void WordMixer::Add(const std::uint32_t* words, std::uint32_t weight) {
  if (weight == 0) return;
  std::uint32_t* even = even_.data();
  std::uint32_t* odd = odd_.data();
  for (std::size_t i = 0; i < pixels_; ++i) {
    even[i] += (words[i] & kLanes) * weight;
    odd[i] += ((words[i] >> 8) & kLanes) * weight;
  }
  weight_ += weight;
}

void WordMixer::Finish(std::uint32_t* out) const {
  if (weight_ == kMixOne) {
    for (std::size_t i = 0; i < pixels_; ++i) out[i] = Packed(even_[i], odd_[i]);
    return;
  }
  // A part of the mix left out (a mode change inside it): the rest in its place.
  const std::uint32_t w = std::max<std::uint32_t>(weight_, 1);
  for (std::size_t i = 0; i < pixels_; ++i) {
    std::uint32_t word = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
      const std::uint32_t sum =
          ((shift % 16 == 0 ? even_[i] : odd_[i]) >> (shift / 16 * 16)) & 0xFFFF;
      word |= std::min<std::uint32_t>((sum + w / 2) / w, 255) << shift;
    }
    out[i] = word;
  }
}

void ShareOut(const std::int64_t* parts, int count, std::uint32_t* weights) {
  std::int64_t total = 0;
  for (int k = 0; k < count; ++k) total += std::max<std::int64_t>(parts[k], 0);
  std::int64_t so_far = 0;
  std::uint32_t given = 0;
  for (int k = 0; k < count; ++k) {
    so_far += std::max<std::int64_t>(parts[k], 0);
    // Rounded at each running total, so the weights add up to the whole.
    const auto upto =
        total > 0 ? static_cast<std::uint32_t>((so_far * kMixOne * 2 + total) / (total * 2)) : 0;
    weights[k] = upto - given;
    given = upto;
  }
}

void RgbOfWords(const std::uint32_t* words, int width, int height, RgbFrame& out) {
  out.width = static_cast<std::uint16_t>(width);
  out.height = static_cast<std::uint16_t>(height);
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::uint8_t* rgb = out.rgb.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    rgb[i * 3] = static_cast<std::uint8_t>(words[i] >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(words[i]);
  }
}

}  // namespace quob
