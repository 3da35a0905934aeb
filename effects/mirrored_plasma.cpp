#include "effects/mirrored_plasma.h"

#include <cstdint>

#include "effects/mirrored_plasma_art.h"
#include "show/display.h"
#include "show/numeric.h"

namespace quob {

namespace {

constexpr int kFrameLoopPasses = 4;
constexpr std::uint16_t kPhaseStart = 359;
constexpr std::uint8_t kPalettePhase = 220;

constexpr int kBandTop = 20;
constexpr int kBandBottom = 179;
constexpr int kBandHalfRows = 80;
constexpr int kBandCells = 80;

constexpr int kUpperStripX = 20;
constexpr int kUpperStripY = 5;
constexpr int kLowerStripX = 10;
constexpr int kLowerStripY = 184;

// Extended, as the tables are defined: the palette's angles must round as they do there.
constexpr Extended kPaletteStep = 360.0L / 255.0L;

PlasmaTables T{};

std::uint8_t LowByte(std::int32_t value) { return static_cast<std::uint8_t>(value); }

void BuildPalette(std::uint8_t phase) {
  for (int i = 0; i <= 255; ++i) {
    const int k = phase + i;
    const auto red =
        Trunc(Sin((static_cast<Extended>(8 * k) * kPaletteStep) * DegToRad) * 30.0 + 32.0);
    const auto green =
        Trunc(Sin((static_cast<Extended>(2 * k) * kPaletteStep) * DegToRad) * 20.0 + 20.0);
    const auto blue =
        Trunc(Sin((static_cast<Extended>(k) * kPaletteStep) * DegToRad) * 30.0 + 32.0);
    SetDacEntry(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(red),
                static_cast<std::uint16_t>(green), static_cast<std::uint16_t>(blue));
  }
}

void BuildTables() {
  const Extended d = DegToRad;
  for (int i = 0; i < kPlasmaTableEntries; ++i) {
    const Extended x = i;
    T[kPlasmaShiftBase + i] =
        LowByte(Trunc((Sin(x * d) * 60.0 + Cos(static_cast<Extended>(2 * i) * d) * 20.0) -
                      Sin(static_cast<Extended>(6 * i) * d) * 30.0));
    // D twice in the outer argument: the wave stays within a fraction of a turn.
    const Extended swing = (Cos(static_cast<Extended>(3 * i) * d) * 3.0 + 3.0) * d;
    T[i] = LowByte(
        Trunc(Sin(((x * swing) * 3.0) * d) * 40.0 + Cos(static_cast<Extended>(4 * i) * d) * 3.0));
  }
}

void DrawStrip(const std::uint8_t* strip, int left, int top, int shade_scale) {
  for (int j = 0; j < kPlasmaStripHeight; ++j) {
    const auto row_offset = static_cast<std::uint16_t>((top + j) * Screen13::kWidth + left);
    for (int m = 0; m < kPlasmaStripWidth; ++m) {
      const std::uint8_t p = strip[j * kPlasmaStripWidth + m];
      const auto colour =
          p == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(p * shade_scale + (10 - j));
      Screen13::Write(static_cast<std::uint16_t>(row_offset + m), colour);
    }
  }
}

std::uint16_t Offset(int x, int y) { return static_cast<std::uint16_t>(y * Screen13::kWidth + x); }

// Never inlined into the frame loop (see ShowSequence).
[[gnu::noinline]] void DrawBand(std::uint16_t phase) {
  const std::uint8_t shift = T[kPlasmaShiftBase + phase];
  for (int r = 0; r < kBandHalfRows; ++r) {
    const std::uint8_t* column_wave = &T[phase];
    const std::uint8_t* diagonal_wave = &T[phase + (kBandHalfRows - r)];
    const int top = kBandTop + r;
    const int bottom = kBandBottom - r;
    for (int c = 0; c < kBandCells; ++c) {
      const auto v = static_cast<std::uint8_t>(column_wave[c] + diagonal_wave[c] + shift);
      const auto cell = static_cast<std::uint16_t>(v | v << 8);
      const int left = 2 * c;
      const int right = Screen13::kWidth - 2 - 2 * c;
      Screen13::WriteWord(Offset(left, top), cell);
      Screen13::WriteWord(Offset(right, top), cell);
      Screen13::WriteWord(Offset(left, bottom), cell);
      Screen13::WriteWord(Offset(right, bottom), cell);
    }
  }
}

}  // namespace

const PlasmaTables& PlasmaTablesView() { return T; }

void MirroredPlasma() {
  SetVideoMode(0x13);
  SetMaxScanLine(1);
  BuildPalette(kPalettePhase);
  BuildTables();
  DrawStrip(&kPlasmaStrips[0], kUpperStripX, kUpperStripY, 32);
  DrawStrip(&kPlasmaStrips[kPlasmaStripBytes], kLowerStripX, kLowerStripY, 2);

  std::uint16_t passes = 0;
  std::uint16_t phase = kPhaseStart;
  for (;;) {
    --phase;
    if (phase == 0) {
      ++passes;
      if (passes == kFrameLoopPasses) return;
      phase = kPhaseStart;
    }
    DrawBand(phase);
    WaitRetrace();
    if (EscDown()) return;
  }
}

}  // namespace quob
