#include "effects/closing_picture.h"

#include <cstdint>

#include "effects/closing_picture_art.h"
#include "player/module_player.h"
#include "show/display.h"

namespace quob {

namespace {

constexpr int kPictureLeft = 110;
constexpr int kPictureTop = 66;
// Twice the full volume: each level is held for two retraces, and the first one sent is the 64
// the show started with.
constexpr std::uint16_t kFadeSteps = 128;

struct Ramp {
  int first, last;
  int red_base, red_step;
  int green_base, green_step;
  int blue_base, blue_step;
  int origin;  // the ramp's value i - origin multiplies each step
};

// In this order: where two ramps overlap, the later one wins.
constexpr Ramp kRamps[] = {
    {1, 12, 20, 3, 0, 5, 10, 4, 0},   {14, 24, 10, 5, 0, 0, 0, 0, 14},
    {23, 34, 0, 0, 0, 0, 5, 5, 24},   {33, 44, 0, 0, 20, 4, 0, 0, 34},
    {45, 54, 25, 4, 0, 0, 25, 4, 45}, {55, 64, 5, 5, 5, 5, 0, 0, 54},
};

void SetRamps() {
  for (const Ramp& ramp : kRamps) {
    for (int i = ramp.first; i <= ramp.last; ++i) {
      const int n = i - ramp.origin;
      SetDacEntry(static_cast<std::uint16_t>(i),
                  static_cast<std::uint16_t>(ramp.red_step * n + ramp.red_base),
                  static_cast<std::uint16_t>(ramp.green_step * n + ramp.green_base),
                  static_cast<std::uint16_t>(ramp.blue_step * n + ramp.blue_base));
    }
  }
}

void DrawPicture() {
  for (int j = 0; j < kClosingPictureHeight; ++j) {
    for (int m = 0; m < kClosingPictureWidth; ++m) {
      const std::uint8_t index = kClosingPicture[j * kClosingPictureWidth + m];
      if (index == 0) continue;
      Screen13::Write(
          static_cast<std::uint16_t>((kPictureTop + j) * Screen13::kWidth + kPictureLeft + m),
          index);
    }
  }
}

}  // namespace

void ClosingPicture() {
  SetVideoMode(0x13);
  SetRamps();
  DrawPicture();
  // No Escape test: the fade always runs to silence.
  for (std::uint16_t v = kFadeSteps;; --v) {
    PlayerSetVolume(static_cast<std::uint8_t>(v / 2));
    WaitRetrace();
    if (v == 0) break;
  }
}

}  // namespace quob
