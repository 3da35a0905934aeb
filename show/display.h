#pragma once

// The display and input model that both programs are written against. Everything here acts on
// the emulated PC; nothing knows which host shows it.

#include <cstdint>

#include "platform/pc.h"

namespace quob {

void SetVideoMode(std::uint8_t mode);
void HideCursor();
void SetDacEntry(std::uint16_t index, std::uint16_t red, std::uint16_t green, std::uint16_t blue);
struct DacColour {
  std::uint8_t red, green, blue;
};
DacColour GetDacEntry(std::uint8_t index);
void WaitRetrace();
void PollRetrace();
bool EscDown();
void UnchainScreen();
void SetPlaneMask(std::uint8_t mask);
void SetDisplayStart(std::uint16_t offset);
void SetMaxScanLine(std::uint8_t value);
void LoadGlyphs(std::uint8_t first_code, int count, const std::uint8_t* bitmaps);

// The 320 x 200 linear screen of mode 0x13: 16-bit offsets that wrap at 65,536.
struct Screen13 {
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  static constexpr std::uint32_t kShownBytes = 64000;

  static void Write(std::uint16_t offset, std::uint8_t value) { g_pc.WriteWindow(offset, value); }
  static std::uint8_t Read(std::uint16_t offset) { return g_pc.ReadWindow(offset); }
  // A 16-bit store: low byte at offset, high byte at the next offset (wrapping).
  static void WriteWord(std::uint16_t offset, std::uint16_t value) {
    g_pc.WriteWindow(offset, static_cast<std::uint8_t>(value));
    g_pc.WriteWindow(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
  }
  // count bytes of value from offset upward, wrapping.
  static void Fill(std::uint16_t offset, std::uint32_t count, std::uint8_t value) {
    g_pc.FillWindow(offset, count, value);
  }
};

// The unchained four-plane screen: a write lands in every plane that the plane mask enables.
struct PlanarScreen {
  static constexpr int kBytesPerRow = 80;
  static constexpr std::uint16_t kPageBytes = 16000;

  static void Write(std::uint16_t offset, std::uint8_t value) { g_pc.WriteWindow(offset, value); }
  static void WriteWord(std::uint16_t offset, std::uint16_t value) {
    Screen13::WriteWord(offset, value);
  }
  static void Fill(std::uint16_t offset, std::uint32_t count, std::uint8_t value) {
    Screen13::Fill(offset, count, value);
  }
};

// The 80 x 25 text screen at segment B800: (character, attribute) byte pairs.
struct TextScreen {
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  static void Write(std::uint16_t offset, std::uint8_t value) {
    g_pc.vram.Text()[offset & (VideoMemory::kTextBytes - 1)] = value;
  }
  static std::uint8_t Read(std::uint16_t offset) {
    return g_pc.vram.Text()[offset & (VideoMemory::kTextBytes - 1)];
  }
  static void SetCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    const auto offset = static_cast<std::uint16_t>((row * kColumns + column) * 2);
    Write(offset, character);
    Write(static_cast<std::uint16_t>(offset + 1), attribute);
  }
};

}  // namespace quob
