#include "host/access/flash_map.h"

#include <algorithm>
#include <cstdio>

#include "platform/timing.h"

namespace quob {

struct FlashMeter::Pixel {
  Swing swing[2];
  TransitionHistory history[2];
};

struct FlashMeter::Kind {
  std::vector<FlashStretch> done;
  bool open = false;
  FlashStretch current;
};

int FieldWidth(int width) { return std::max(1, (width * 341 + 512) / 1024); }
int FieldHeight(int height) { return std::max(1, (height * 256 + 384) / 768); }

FlashMeter::FlashMeter() : kinds_(2) {}
FlashMeter::~FlashMeter() = default;

void FlashMeter::Resize(int width, int height) {
  if (width == width_ && height == height_) return;
  // A new mode shows the same screen: each pixel goes on from the one at its place before.
  std::vector<Pixel> old = std::move(pixels_);
  std::vector<std::uint8_t> old_rgb = std::move(last_rgb_);
  std::vector<std::uint8_t> old_index = std::move(last_index_);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  pixels_.assign(count, Pixel{});
  last_rgb_.assign(count * 3, 0);
  last_index_.assign(count, 0);
  if (!old.empty()) {
    for (int y = 0; y < height; ++y) {
      const int oy = y * height_ / height;
      for (int x = 0; x < width; ++x) {
        const int ox = x * width_ / width;
        const std::size_t from = static_cast<std::size_t>(oy) * width_ + ox;
        const std::size_t to = static_cast<std::size_t>(y) * width + x;
        pixels_[to] = old[from];
        for (int c = 0; c < 3; ++c) last_rgb_[to * 3 + c] = old_rgb[from * 3 + c];
        last_index_[to] = old_index[from];
      }
    }
  }
  for (auto& c : counts_) c.assign(count, 0);
  sums_.assign(static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 1), 0);
  width_ = width;
  height_ = height;
}

void FlashMeter::Measure(std::size_t i, const ColourMeasure& m) {
  Pixel& p = pixels_[i];
  const bool general = StepGeneralSwing(p.swing[0], m.luminance);
  const bool red = StepRedSwing(p.swing[1], m.red, m.saturated_red);
  counts_[0][i] = static_cast<std::uint8_t>(p.history[0].Shift(general));
  counts_[1][i] = static_cast<std::uint8_t>(p.history[1].Shift(red));
}

void FlashMeter::Add(const DisplayFrame& frame) {
  Resize(frame.width, frame.height);
  ColourMeasure table[Dac::kEntries];
  for (int e = 0; e < Dac::kEntries; ++e) {
    const std::uint8_t* c = &frame.dac[static_cast<std::size_t>(e) * 3];
    table[e] = MeasureColour(WidenComponent(c[0]), WidenComponent(c[1]), WidenComponent(c[2]));
  }
  bool same[Dac::kEntries];
  for (int e = 0; e < Dac::kEntries; ++e) {
    same[e] = last_table_[e].luminance == table[e].luminance && last_table_[e].red == table[e].red &&
              last_table_[e].saturated_red == table[e].saturated_red;
    last_table_[e] = table[e];
  }
  const std::size_t count = pixels_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t index = frame.pixels[i];
    Pixel& p = pixels_[i];
    if (p.swing[0].started && index == last_index_[i] && same[index]) {
      Age(i);
      continue;
    }
    last_index_[i] = index;
    Measure(i, table[index]);
  }
  EndRetrace(frame.retrace);
}

void FlashMeter::Age(std::size_t i) {
  // A colour that stays completes no transition: its pixel only moves on in time.
  Pixel& p = pixels_[i];
  for (int k = 0; k < 2; ++k) {
    counts_[k][i] =
        p.history[k].Empty() ? 0 : static_cast<std::uint8_t>(p.history[k].Shift(false));
  }
}

void FlashMeter::Add(const RgbFrame& frame) {
  Resize(frame.width, frame.height);
  const std::size_t count = pixels_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* c = &frame.rgb[i * 3];
    std::uint8_t* last = &last_rgb_[i * 3];
    Pixel& p = pixels_[i];
    if (p.swing[0].started && c[0] == last[0] && c[1] == last[1] && c[2] == last[2]) {
      Age(i);
      continue;
    }
    last[0] = c[0], last[1] = c[1], last[2] = c[2];
    Measure(i, MeasureColour(c[0], c[1], c[2]));
  }
  EndRetrace(frame.retrace);
}

void FlashMeter::EndRetrace(std::uint32_t retrace) {
  if (!started_) {
    started_ = true;
    first_retrace_ = retrace;
  }
  const std::size_t total = pixels_.size();
  if (total == 0) return;
  const int fw = std::min(FieldWidth(width_), width_);
  const int fh = std::min(FieldHeight(height_), height_);
  // Over when more than a quarter of the field flashes.
  const std::uint32_t limit = static_cast<std::uint32_t>(fw) * static_cast<std::uint32_t>(fh) / 4;
  const std::size_t row = static_cast<std::size_t>(width_) + 1;
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::uint8_t>& counts = counts_[k];
    std::size_t flashing = 0;
    for (std::uint8_t c : counts) flashing += c > kMaxTransitionsPerSecond;
    int best = 0, best_x = 0, best_y = 0;
    if (flashing > limit) {
      for (int y = 0; y < height_; ++y) {
        std::uint32_t run = 0;
        for (int x = 0; x < width_; ++x) {
          run += counts[static_cast<std::size_t>(y) * width_ + x] > kMaxTransitionsPerSecond;
          sums_[(y + 1) * row + x + 1] = sums_[y * row + x + 1] + run;
        }
      }
      for (int y = 0; y + fh <= height_; ++y) {
        for (int x = 0; x + fw <= width_; ++x) {
          const std::uint32_t in = sums_[(y + fh) * row + x + fw] - sums_[y * row + x + fw] -
                                   sums_[(y + fh) * row + x] + sums_[y * row + x];
          if (static_cast<int>(in) > best) best = static_cast<int>(in), best_x = x, best_y = y;
        }
      }
    }
    Kind& kind = kinds_[static_cast<std::size_t>(k)];
    if (static_cast<std::uint32_t>(best) <= limit) continue;

    // The rate the field flashes at: the most transitions that more than a quarter of it has.
    int histogram[kRetracesPerSecond + 1] = {};
    for (int y = best_y; y < best_y + fh; ++y) {
      for (int x = best_x; x < best_x + fw; ++x)
        ++histogram[counts[static_cast<std::size_t>(y) * width_ + x]];
    }
    int transitions = kMaxTransitionsPerSecond + 1;
    std::uint32_t at_least = 0;
    for (int c = kRetracesPerSecond; c > kMaxTransitionsPerSecond; --c) {
      at_least += static_cast<std::uint32_t>(histogram[c]);
      if (at_least > limit) {
        transitions = c;
        break;
      }
    }
    const int area = static_cast<int>((flashing * 100 + total / 2) / total);
    const std::uint32_t second_start =
        retrace >= first_retrace_ + kRetracesPerSecond - 1 ? retrace - (kRetracesPerSecond - 1)
                                                         : first_retrace_;
    if (kind.open && second_start <= kind.current.last + 1) {
      kind.current.last = retrace;
      kind.current.transitions = std::max(kind.current.transitions, transitions);
      kind.current.area_percent = std::max(kind.current.area_percent, area);
    } else {
      if (kind.open) kind.done.push_back(kind.current);
      kind.open = true;
      kind.current = FlashStretch{second_start, retrace,
                                  k == 0 ? FlashKind::kGeneral : FlashKind::kRed, transitions, area};
    }
  }
}

std::vector<FlashStretch> FlashMeter::Stretches() const {
  std::vector<FlashStretch> all;
  for (const Kind& kind : kinds_) {
    all.insert(all.end(), kind.done.begin(), kind.done.end());
    if (kind.open) all.push_back(kind.current);
  }
  std::stable_sort(all.begin(), all.end(), [](const FlashStretch& a, const FlashStretch& b) {
    return a.first != b.first ? a.first < b.first : a.kind < b.kind;
  });
  return all;
}

std::string FormatFlashMap(const std::vector<FlashStretch>& stretches) {
  if (stretches.empty()) return "none\n";
  std::string out;
  for (const FlashStretch& s : stretches) {
    char line[96];
    std::snprintf(line, sizeof line, "%u %u %s %d%s %d\n", s.first, s.last,
                  s.kind == FlashKind::kGeneral ? "general" : "red", s.transitions / 2,
                  s.transitions % 2 ? ".5" : "", s.area_percent);
    out += line;
  }
  return out;
}

}  // namespace quob
