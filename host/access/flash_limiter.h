#pragma once

// The reduce-flashing mode: the picture as shown, with how fast each pixel's luminance and red
// may change held down once it has turned twice within a second, so that no pixel of what is
// shown flashes more than three times in any second, and the flash map of the output is clean.
// A pixel that changes now and then (a moving point, a cut) follows the picture at once; one
// that keeps turning (a rotating palette, a flickering wipe) fades between its colours instead,
// by at most kLuminanceStep of relative luminance and kRedStep of the red measure a retrace,
// until a second has passed without two turns.
//
// It is a stage of its own over the shown colours: it reads a frame and gives the limited
// picture, and touches nothing else (video memory, the colour table, the sound). What presents
// the picture (blending, a screen's look) comes after it.

#include <cstdint>
#include <vector>

#include "host/access/flash_swing.h"
#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

class FlashLimiter {
 public:
  // A pixel turns freely this often in a second before it is held down.
  static constexpr int kFreeTransitions = 2;
  // Held down, no 13 steps add up to a transition, even with each end rounded to 8 bits: so
  // each further transition takes 14 retraces, and no second holds more than 2 + 4.
  static constexpr double kLuminanceStep = 0.0065;
  static constexpr double kRedStep = 0.8;  // of the measure's 0..320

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
  void Resize(int width, int height);

  int width_ = 0;
  int height_ = 0;
  std::uint32_t frames_ = 0;
  std::vector<Pixel> pixels_;
  std::uint8_t last_colours_[Dac::kEntries * 3] = {};
  RgbFrame out_;
};

}  // namespace quob
