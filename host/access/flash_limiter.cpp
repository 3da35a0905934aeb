#include "host/access/flash_limiter.h"

#include <algorithm>
#include <cmath>

#include "platform/timing.h"

namespace quob {

namespace {

constexpr int kCells = FlashLimiter::kCellsAcross * FlashLimiter::kCellsDown;

// Where a pixel stands between the centres of the cells along one side: the cell before it, the
// one after it and how far it is towards the second.
struct Between {
  std::uint8_t before = 0;
  std::uint8_t after = 0;
  float towards = 0;
};

void Place(int pixels, int cells, Between* out, std::uint8_t* cell_of) {
  for (int i = 0; i < pixels; ++i) {
    cell_of[i] = static_cast<std::uint8_t>(i * cells / pixels);
    const float at = (static_cast<float>(i) + 0.5f) * static_cast<float>(cells) /
                         static_cast<float>(pixels) - 0.5f;
    const float clamped = std::clamp(at, 0.0f, static_cast<float>(cells - 1));
    const int before = std::min(static_cast<int>(clamped), cells - 1);
    out[i].before = static_cast<std::uint8_t>(before);
    out[i].after = static_cast<std::uint8_t>(std::min(before + 1, cells - 1));
    out[i].towards = clamped - static_cast<float>(before);
  }
}

}  // namespace

struct FlashLimiter::Pixel {
  float calm[3] = {};   // the calmed colour, linear
  float shown[3] = {};  // the colour shown, linear
  Swing picture_swing[2];
  Swing swing[2];
  TransitionHistory picture_turns;  // the picture's own transitions here
  // The frames of the guard's last kFreeTransitions transitions of each measure, newest first.
  std::uint32_t turns[2][kFreeTransitions] = {};
  std::uint8_t index = 0;
  std::uint8_t steady = 0;  // retraces the picture here has stood still, up to kSteadyRetraces
  std::uint8_t calm_rgb[3] = {};
  bool calm_settled = false;  // the calm is its index's colour exactly
  bool settled = false;       // shows the calm exactly
};

struct FlashLimiter::Cell {
  std::uint32_t fast = 0;  // fast-turning pixels at this retrace
  std::uint32_t pixels = 0;
  float strength = 0;
  float follow = 1;  // kFollowAtFull^strength
};

struct FlashLimiter::Layout {
  Between across[DisplayFrame::kMaxWidth];
  Between down[DisplayFrame::kMaxHeight];
  std::uint8_t column_cell[DisplayFrame::kMaxWidth];
  std::uint8_t row_cell[DisplayFrame::kMaxHeight];
  float share[kCells];
  float rows[kCells];
};

FlashLimiter::FlashLimiter()
    : pixels_(std::make_unique<Pixel[]>(static_cast<std::size_t>(DisplayFrame::kMaxWidth) *
                                        DisplayFrame::kMaxHeight)),
      cells_(std::make_unique<Cell[]>(kCells)),
      layout_(std::make_unique<Layout>()),
      out_(std::make_unique<RgbFrame>()) {}

FlashLimiter::~FlashLimiter() = default;

void FlashLimiter::Reset() { width_ = height_ = 0; }

void FlashLimiter::UpdateStrength() {
  Layout& l = *layout_;
  for (int c = 0; c < kCells; ++c) {
    l.share[c] = cells_[c].pixels ? static_cast<float>(cells_[c].fast) /
                                        static_cast<float>(cells_[c].pixels)
                                  : 0.0f;
    cells_[c].fast = 0;
  }
  // The box average, across and then down; at an edge the box stays inside the picture, as a
  // flash field does.
  constexpr int kAcross = 2 * kBoxAcross + 1;
  constexpr int kDown = 2 * kBoxDown + 1;
  for (int y = 0; y < kCellsDown; ++y) {
    for (int x = 0; x < kCellsAcross; ++x) {
      const int first = std::clamp(x - kBoxAcross, 0, kCellsAcross - kAcross);
      float sum = 0;
      for (int i = first; i < first + kAcross; ++i) sum += l.share[y * kCellsAcross + i];
      l.rows[y * kCellsAcross + x] = sum / kAcross;
    }
  }
  for (int y = 0; y < kCellsDown; ++y) {
    const int first = std::clamp(y - kBoxDown, 0, kCellsDown - kDown);
    for (int x = 0; x < kCellsAcross; ++x) {
      float sum = 0;
      for (int j = first; j < first + kDown; ++j) sum += l.rows[j * kCellsAcross + x];
      Cell& cell = cells_[y * kCellsAcross + x];
      const float target =
          std::clamp((sum / kDown - kCalmFrom) / (kCalmFull - kCalmFrom), 0.0f, 1.0f);
      if (target > cell.strength) {
        cell.strength = std::min(target, cell.strength + kCalmRise);
      } else {
        cell.strength = std::max(target, cell.strength - kCalmFall);
      }
      cell.follow = cell.strength <= 0 ? 1.0f : std::pow(kFollowAtFull, cell.strength);
    }
  }
}

const RgbFrame& FlashLimiter::Apply(const DisplayFrame& frame) {
  // A new mode is a new picture: it starts afresh, shown as it is.
  const bool fresh = frame.width != width_ || frame.height != height_;
  const int width = frame.width;
  const int height = frame.height;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Layout& l = *layout_;
  if (fresh) {
    width_ = width;
    height_ = height;
    frames_ = 0;
    std::fill_n(pixels_.get(), count, Pixel{});
    std::fill_n(cells_.get(), kCells, Cell{});
    Place(width, kCellsAcross, l.across, l.column_cell);
    Place(height, kCellsDown, l.down, l.row_cell);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) ++cells_[l.row_cell[y] * kCellsAcross + l.column_cell[x]].pixels;
    }
    out_->width = static_cast<std::uint16_t>(width);
    out_->height = static_cast<std::uint16_t>(height);
  }
  ++frames_;
  out_->retrace = frame.retrace;

  std::uint8_t colours[Dac::kEntries * 3];
  float linear[Dac::kEntries][3];
  ColourMeasure measures[Dac::kEntries];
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
    measures[e] = MeasureColour(colours[e * 3], colours[e * 3 + 1], colours[e * 3 + 2]);
  }

  for (int y = 0; y < height; ++y) {
    const Between& down = l.down[y];
    const Cell* above = &cells_[down.before * kCellsAcross];
    const Cell* below = &cells_[down.after * kCellsAcross];
    Cell* row_cells = &cells_[l.row_cell[y] * kCellsAcross];
    for (int x = 0; x < width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      Pixel& p = pixels_[i];
      const std::uint8_t index = frame.pixels[i];
      const bool unchanged = !fresh && index == p.index && same[index];
      p.index = index;
      p.steady = unchanged ? static_cast<std::uint8_t>(std::min<int>(p.steady + 1, kSteadyRetraces))
                           : 0;

      // The picture's own transitions here.
      bool picture_turned = false;
      if (!unchanged) {
        const ColourMeasure& m = measures[index];
        picture_turned = StepGeneralSwing(p.picture_swing[0], m.luminance);
        picture_turned = StepRedSwing(p.picture_swing[1], m.red, m.saturated_red) || picture_turned;
      }
      if (p.picture_turns.Shift(picture_turned) >= kFastTurns) ++row_cells[l.column_cell[x]].fast;

      if (unchanged && p.calm_settled && p.settled) continue;

      // The calm.
      const float* target = linear[index];
      const Between& across = l.across[x];
      const float follow =
          (1 - down.towards) * ((1 - across.towards) * above[across.before].follow +
                                across.towards * above[across.after].follow) +
          down.towards * ((1 - across.towards) * below[across.before].follow +
                          across.towards * below[across.after].follow);
      if (fresh || follow >= 1.0f) {
        for (int c = 0; c < 3; ++c) {
          p.calm[c] = target[c];
          p.calm_rgb[c] = colours[index * 3 + c];
        }
        p.calm_settled = true;
      } else if (!p.calm_settled || !unchanged) {
        // What stands still is caught up with, faster the longer it stands.
        const float pace =
            p.steady <= kSteadyFrom
                ? follow
                : follow + (1 - follow) * static_cast<float>(p.steady - kSteadyFrom) /
                               (kSteadyRetraces - kSteadyFrom);
        bool there = true;
        for (int c = 0; c < 3; ++c) {
          p.calm[c] += pace * (target[c] - p.calm[c]);
          p.calm_rgb[c] = SrgbComponent(p.calm[c]);
          there = there && p.calm_rgb[c] == colours[index * 3 + c];
        }
        // Within the last 8-bit step it is there.
        if (there) {
          for (int c = 0; c < 3; ++c) p.calm[c] = target[c];
        }
        p.calm_settled = there;
      }

      // The guard.
      std::uint8_t* out = &out_->rgb[i * 3];
      const auto held = [&](int k) {
        const std::uint32_t oldest = p.turns[k][kFreeTransitions - 1];
        return oldest != 0 && frames_ - oldest < static_cast<std::uint32_t>(kRetracesPerSecond);
      };
      // Where nothing is calmed nothing flashes near enough to the threshold to need the guard.
      if (fresh || follow >= 1.0f || !(held(0) || held(1))) {
        for (int c = 0; c < 3; ++c) {
          p.shown[c] = p.calm[c];
          out[c] = p.calm_rgb[c];
        }
        p.settled = true;
      } else {
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = double{p.calm[c]} - p.shown[c];
        const double dl = std::abs(0.2126 * d[0] + 0.7152 * d[1] + 0.0722 * d[2]);
        double k = 1.0;
        if (dl > kLuminanceStep) k = kLuminanceStep / dl;
        // The red measure is 320 max(0, R - G - B), which moves one way along the step.
        const double from = double{p.shown[0]} - p.shown[1] - p.shown[2];
        const double dd = d[0] - d[1] - d[2];
        const double red = 320.0 * std::max(0.0, from);
        if (dd > 0) {
          k = std::min(k, ((red + kRedStep) / 320.0 - from) / dd);
        } else if (dd < 0 && red > kRedStep) {
          k = std::min(k, (from - (red - kRedStep) / 320.0) / -dd);
        }
        if (k >= 1.0) {
          for (int c = 0; c < 3; ++c) {
            p.shown[c] = p.calm[c];
            out[c] = p.calm_rgb[c];
          }
          p.settled = true;
        } else {
          std::uint8_t next[3];
          for (int c = 0; c < 3; ++c) {
            p.shown[c] = static_cast<float>(p.shown[c] + k * d[c]);
            next[c] = SrgbComponent(p.shown[c]);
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
  }
  UpdateStrength();
  return *out_;
}

}  // namespace quob
