#pragma once

#include <array>
#include <cstdint>

#include "platform/dac.h"

namespace quob {

class Pc;

// What the display shows at a retrace: the picture as colour-table indices, plus the table.
struct DisplayFrame {
  static constexpr int kMaxWidth = 720;
  static constexpr int kMaxHeight = 400;
  static constexpr int kTextCells = 80 * 25;
  static constexpr std::uint8_t kFlagUnchained = 0x01;

  std::uint32_t retrace = 0;
  std::uint8_t mode = 0;
  std::uint8_t flags = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t start = 0;
  bool text = false;
  Dac::Table dac{};
  // Cache-line aligned: copied into a frame record (where the pixels start 784 bytes in) they
  // would otherwise sit a few bytes behind their destination modulo 4 KiB, which makes large
  // copies over ten times slower on some processors.
  alignas(64) std::array<std::uint8_t, kMaxWidth * kMaxHeight> pixels{};
  alignas(64)
      std::array<std::uint8_t, kTextCells * 2> cells{};  // text modes: (character, attribute) pairs
};

// What the display shows at the retrace that has just begun, short of scanning it out: the
// fields of its DisplayFrame, and where its pixels lie when video memory holds them as shown.
struct ScanOut {
  std::uint8_t mode = 0;
  std::uint8_t flags = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t start = 0;
  bool text = false;
  // The width x height shown pixels, back to back in the plane store: a graphics mode whose
  // rows are each two scan lines high and whose page does not wrap. nullptr otherwise (text
  // modes, taller rows, a wrapping page): then only RenderDisplay gives the picture.
  const std::uint8_t* pixels_in_place = nullptr;
};
ScanOut DescribeScanOut(const Pc& pc);

// Scans the display out as the adapter would at the retrace that has just begun.
void RenderDisplay(const Pc& pc, DisplayFrame& frame);

// Text cells are 9 pixels wide; codes 0xC0..0xDF repeat their eighth column in the ninth.
inline bool RepeatsEighthColumn(std::uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

// The cursor and blinking cells change every this many retraces.
inline constexpr std::uint32_t kCursorBlinkRetraces = 16;

}  // namespace quob
