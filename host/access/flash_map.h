#pragma once

// The flash map: where a run of frames, shown at 70 a second, flashes over the general or the
// red flash threshold. Each pixel's relative luminance and red measure are followed over time
// (flash_swing.h); a pixel flashes at a retrace when the second ending there holds more than
// three of its flashes. A retrace is over a threshold when the pixels flashing then cover more
// than a quarter of some 10-degree field, read as a 341 x 256 box of a 1024 x 768 screen and
// scaled to the picture, which fills a 4:3 screen.

#include <cstdint>
#include <string>
#include <vector>

#include "host/access/flash_swing.h"
#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

enum class FlashKind { kGeneral, kRed };

// A stretch of seconds over a threshold: from the first retrace of the first such second to the
// last retrace of the last.
struct FlashStretch {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  FlashKind kind = FlashKind::kGeneral;
  // Twice the most flashes in any of its seconds, over the flashing field.
  int transitions = 0;
  int area_percent = 0;  // the largest share of the screen flashing at once, whole per cent

  bool operator==(const FlashStretch&) const = default;
};

class FlashMeter {
 public:
  FlashMeter();
  ~FlashMeter();
  FlashMeter(const FlashMeter&) = delete;
  FlashMeter& operator=(const FlashMeter&) = delete;

  // The next retrace shown, in order.
  void Add(const DisplayFrame& frame);
  void Add(const RgbFrame& frame);

  // The stretches so far, by first retrace, general before red.
  std::vector<FlashStretch> Stretches() const;

 private:
  struct Pixel;
  struct Kind;

  void Resize(int width, int height);
  void Measure(std::size_t i, const ColourMeasure& m);
  void Age(std::size_t i);
  void EndRetrace(std::uint32_t retrace);

  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel> pixels_;
  std::vector<std::uint8_t> counts_[2];  // transitions in the last second, by kind
  std::vector<std::uint32_t> sums_;      // summed-area table of the flashing pixels
  bool started_ = false;
  std::uint32_t first_retrace_ = 0;
  std::vector<Kind> kinds_;
  // What the last frame showed, to pass over the pixels that stay: its colours, or its indices
  // and the measures of its table.
  std::vector<std::uint8_t> last_rgb_;
  std::vector<std::uint8_t> last_index_;
  ColourMeasure last_table_[Dac::kEntries];
};

// The map's lines, "FIRST LAST KIND FLASHES AREA" each, or "none".
std::string FormatFlashMap(const std::vector<FlashStretch>& stretches);

// The 10-degree field's side in pixels of a picture side: 341 of 1024 across, 256 of 768 down.
int FieldWidth(int width);
int FieldHeight(int height);

}  // namespace quob
