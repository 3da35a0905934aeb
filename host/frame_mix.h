#pragma once

// Retraces mixed into one picture for blend mode: their colours as 32-bit words
// (host/frame_words.h), weighted by the shares the presentation rule gives them. Works on the
// words alone, so it serves either word order; the high byte (opacity) is mixed like the rest.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/rgb_frame.h"

namespace quob {

// Weights are out of this; the weights of one mix add up to it.
inline constexpr std::uint32_t kMixOne = 256;

// Mixes `count` (1 to kMaxMixed) pictures of `pixels` words each by `weights`, into out.
inline constexpr int kMaxMixed = 4;
void MixWords(const std::uint32_t* const* pictures, const std::uint32_t* weights, int count,
              std::size_t pixels, std::uint32_t* out);

// A mix built one picture at a time, for a video frame that covers many retraces: the pictures
// need not all be kept until the last one comes.
class WordMixer {
 public:
  // Room for pictures of up to max_pixels words.
  explicit WordMixer(std::size_t max_pixels);

  void Start(std::size_t pixels);
  void Add(const std::uint32_t* words, std::uint32_t weight);
  // The weights added so far.
  std::uint32_t Weight() const { return weight_; }
  // The mix, into out; weights that add up to less than kMixOne count in proportion.
  void Finish(std::uint32_t* out) const;

 private:
  // Two 16-bit sums a word: bytes 0 and 2, and bytes 1 and 3.
  std::vector<std::uint32_t> even_;
  std::vector<std::uint32_t> odd_;
  std::size_t pixels_ = 0;
  std::uint32_t weight_ = 0;
};

// Shares out of kMixOne in proportion to `parts` (not all zero), adding up to kMixOne.
void ShareOut(const std::int64_t* parts, int count, std::uint32_t* weights);

// width x height 0xAARRGGBB words as the colours they show.
void RgbOfWords(const std::uint32_t* words, int width, int height, RgbFrame& out);

}  // namespace quob
