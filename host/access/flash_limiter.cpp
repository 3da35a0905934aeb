#include "host/access/flash_limiter.h"

#include <algorithm>
#include <cmath>

#include "platform/timing.h"

namespace quob {

struct FlashLimiter::Pixel {
  float linear[3] = {};  // the colour shown, linear
  Swing swing[2];
  // The frames of the last kFreeTransitions transitions of each measure, newest first; 0 none.
  std::uint32_t turns[2][kFreeTransitions] = {};
  std::uint8_t index = 0;
  bool settled = false;  // shows its index's colour exactly
};

FlashLimiter::FlashLimiter() = default;
FlashLimiter::~FlashLimiter() = default;

void FlashLimiter::Reset() {
  width_ = height_ = 0;
  pixels_.clear();
}

void FlashLimiter::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  // A new mode shows the same screen: each pixel goes on from the one at its place before.
  std::vector<Pixel> old = std::move(pixels_);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  pixels_.assign(count, Pixel{});
  for (int y = 0; y < height && !old.empty(); ++y) {
    const int oy = y * height_ / height;
    for (int x = 0; x < width; ++x) {
      Pixel& p = pixels_[static_cast<std::size_t>(y) * width + x];
      p = old[static_cast<std::size_t>(oy) * width_ + x * width_ / width];
      p.settled = false;
    }
  }
  const bool fresh = old.empty();
  width_ = width;
  height_ = height;
  out_.width = static_cast<std::uint16_t>(width);
  out_.height = static_cast<std::uint16_t>(height);
  if (fresh) return;
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) out_.rgb[i * 3 + c] = SrgbComponent(pixels_[i].linear[c]);
  }
}

const RgbFrame& FlashLimiter::Apply(const DisplayFrame& frame) {
  const bool fresh = pixels_.empty() || frame.width != width_ || frame.height != height_;
  const bool first = pixels_.empty();
  Resize(frame.width, frame.height);
  ++frames_;
  out_.retrace = frame.retrace;

  std::uint8_t colours[Dac::kEntries * 3];
  float linear[Dac::kEntries][3];
  bool same[Dac::kEntries];
  for (int e = 0; e < Dac::kEntries; ++e) {
    bool unchanged = !fresh;
    for (int c = 0; c < 3; ++c) {
      const std::size_t at = static_cast<std::size_t>(e) * 3 + c;
      colours[at] = WidenComponent(frame.dac[at]);
      linear[e][c] = static_cast<float>(LinearComponent(colours[at]));
      unchanged = unchanged && colours[at] == last_colours_[at];
      last_colours_[at] = colours[at];
    }
    same[e] = unchanged;
  }

  const std::size_t count = pixels_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Pixel& p = pixels_[i];
    const std::uint8_t index = frame.pixels[i];
    if (p.settled && index == p.index && same[index]) continue;
    p.index = index;
    const float* target = linear[index];
    std::uint8_t* out = &out_.rgb[i * 3];
    const auto held = [&](int k) {
      const std::uint32_t oldest = p.turns[k][kFreeTransitions - 1];
      return oldest != 0 && frames_ - oldest < static_cast<std::uint32_t>(kRetracesPerSecond);
    };
    if (first || !(held(0) || held(1))) {
      for (int c = 0; c < 3; ++c) {
        p.linear[c] = target[c];
        out[c] = colours[index * 3 + c];
      }
      p.settled = true;
    } else {
      double d[3];
      for (int c = 0; c < 3; ++c) d[c] = double{target[c]} - p.linear[c];
      const double dl = std::abs(0.2126 * d[0] + 0.7152 * d[1] + 0.0722 * d[2]);
      double k = 1.0;
      if (dl > kLuminanceStep) k = kLuminanceStep / dl;
      // The red measure is 320 max(0, R - G - B), which moves one way along the step.
      const double from = double{p.linear[0]} - p.linear[1] - p.linear[2];
      const double dd = d[0] - d[1] - d[2];
      const double red = 320.0 * std::max(0.0, from);
      if (dd > 0) {
        k = std::min(k, ((red + kRedStep) / 320.0 - from) / dd);
      } else if (dd < 0 && red > kRedStep) {
        k = std::min(k, (from - (red - kRedStep) / 320.0) / -dd);
      }
      if (k >= 1.0) {
        for (int c = 0; c < 3; ++c) {
          p.linear[c] = target[c];
          out[c] = colours[index * 3 + c];
        }
        p.settled = true;
      } else {
        std::uint8_t next[3];
        for (int c = 0; c < 3; ++c) {
          p.linear[c] = static_cast<float>(p.linear[c] + k * d[c]);
          next[c] = SrgbComponent(p.linear[c]);
        }
        p.settled = false;
        // A step within the same 8-bit colour shows nothing new.
        if (next[0] == out[0] && next[1] == out[1] && next[2] == out[2]) continue;
        out[0] = next[0], out[1] = next[1], out[2] = next[2];
      }
    }
    // The transitions of what is shown, as the flash map reads them.
    const ColourMeasure m = MeasureColour(out[0], out[1], out[2]);
    const bool turned[2] = {StepGeneralSwing(p.swing[0], m.luminance),
                            StepRedSwing(p.swing[1], m.red, m.saturated_red)};
    for (int k = 0; k < 2; ++k) {
      if (!turned[k]) continue;
      for (int j = kFreeTransitions - 1; j > 0; --j) p.turns[k][j] = p.turns[k][j - 1];
      p.turns[k][0] = frames_;
    }
  }
  return out_;
}

}  // namespace quob
