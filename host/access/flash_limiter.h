#pragma once

// The reduce-flashing mode: the picture as shown, calmed where it flashes, so that the flash map
// of the output is clean and what does not flash stays as it is.
//
// Two stages, one after the other on every pixel:
// - A calm that follows how much of the picture around a pixel keeps turning: the picture's own
//   transitions are counted on a coarse grid of cells, a cell's share of fast-turning pixels is
//   averaged over a box of cells about a flash field wide around it, and the cell's strength
//   rises quickly while that share is high and eases out over a second once it falls. A pixel
//   takes its pace from the cells around it, blended, and at strength s follows its colour by the
//   fraction kFollowAtFull^s a retrace, in linear light: a flashing region fades smoothly and all
//   of a piece, and one at strength 0 is shown exactly as it is. A colour that stands still is
//   caught up with soon, so that a cut stays a cut.
// - A guard where the calm is on, for the slower flashing the calm alone lets through: a pixel
//   of the calmed picture follows it at once until it has turned five times within a second;
//   then its luminance may change by at most kLuminanceStep and its red measure by at most
//   kRedStep a retrace, even after rounding to 8 bits, until a second has passed without five
//   turns. So no pixel there turns more than six times in any second. On the calmed picture it
//   seldom has anything to do.
//
// It is a stage of its own over the shown colours: it reads a frame and gives the limited
// picture, and touches nothing else (video memory, the colour table, the sound). What presents
// the picture (blending, a screen's look) comes after it. Its memory is taken at construction,
// for the largest picture: nothing is allocated while it runs.

#include <cstdint>
#include <memory>

#include "host/access/flash_swing.h"
#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

class FlashLimiter {
 public:
  // The grid the strength is kept on, in proportion to the picture as the flash field is.
  static constexpr int kCellsAcross = 40;
  static constexpr int kCellsDown = 25;
  // The box of cells a cell's share is averaged over, each side of it: about a flash field.
  static constexpr int kBoxAcross = 6;
  static constexpr int kBoxDown = 4;
  // A pixel turns fast when the picture there has turned this often in the last second: one
  // transition short of flashing.
  static constexpr int kFastTurns = kMaxTransitionsPerSecond - 1;
  // The share of fast-turning pixels around a cell at which its strength starts to rise, and
  // the share at which it is full.
  static constexpr float kCalmFrom = 0.15f;
  static constexpr float kCalmFull = 0.25f;
  // The strength's steps a retrace: in within two retraces, out over a second.
  static constexpr float kCalmRise = 0.5f;
  static constexpr float kCalmFall = 1.0f / 70;
  // The fraction of the way to its colour a pixel goes in a retrace at full strength.
  static constexpr float kFollowAtFull = 1.0f / 24;
  // A pixel whose colour in the picture has stood still for more than kSteadyFrom retraces goes
  // there faster, and at once after kSteadyRetraces: a cut, or what a moving shape leaves
  // behind, is soon sharp, while what keeps changing is calmed all the way.
  static constexpr int kSteadyFrom = 6;
  static constexpr int kSteadyRetraces = 14;

  // The guard: a pixel turns freely this often in a second before it is held down.
  static constexpr int kFreeTransitions = 5;
  // Held down, no 34 steps add up to a transition, even with each end rounded to 8 bits: so
  // each further transition takes 35 retraces, and no second holds more than 5 + 1.
  static constexpr double kLuminanceStep = 0.0024;
  static constexpr double kRedStep = 0.3;  // of the measure's 0..320

  FlashLimiter();
  ~FlashLimiter();
  FlashLimiter(const FlashLimiter&) = delete;
  FlashLimiter& operator=(const FlashLimiter&) = delete;

  // The next frame shown; the limited picture, valid until the next call.
  const RgbFrame& Apply(const DisplayFrame& frame);
  // Starts afresh: the next frame is shown as it is.
  void Reset();

 private:
  struct Pixel;
  struct Cell;
  struct Layout;

  void UpdateStrength();

  int width_ = 0;
  int height_ = 0;
  std::uint32_t frames_ = 0;
  std::unique_ptr<Pixel[]> pixels_;
  std::unique_ptr<Cell[]> cells_;
  std::unique_ptr<Layout> layout_;
  std::uint8_t last_colours_[Dac::kEntries * 3] = {};
  std::unique_ptr<RgbFrame> out_;
};

}  // namespace quob
