/*
 * Drives the emulated VGA through its ports, with the BIOS calls used for the video mode, cursor
 * and glyphs. Most register access takes two steps, an index that selects a register and then its
 * data, so the order of the port calls matters. UnchainScreen turns a chained 256-colour mode into
 * one where SetPlaneMask chooses the planes a write reaches.
 */
#include "show/display.h"

#include "platform/bios.h"

namespace quob {

void SetVideoMode(std::uint8_t mode) { BiosSetVideoMode(g_pc, mode); }

void HideCursor() { BiosSetCursorShape(g_pc, 0x2F, 0x0F); }

void SetDacEntry(std::uint16_t index, std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
  // The index is written once; the DAC then takes red, green and blue in that order and moves on
  // to the next entry after the third byte.
  g_pc.Out(port::kDacWriteIndex, static_cast<std::uint8_t>(index));
  g_pc.Out(port::kDacData, static_cast<std::uint8_t>(red));
  g_pc.Out(port::kDacData, static_cast<std::uint8_t>(green));
  g_pc.Out(port::kDacData, static_cast<std::uint8_t>(blue));
}

DacColour GetDacEntry(std::uint8_t index) {
  g_pc.Out(port::kDacReadIndex, index);
  DacColour c{};
  c.red = g_pc.In(port::kDacData);
  c.green = g_pc.In(port::kDacData);
  c.blue = g_pc.In(port::kDacData);
  return c;
}

void WaitRetrace() {
  // Waits out a retrace already under way first, so that two calls in a row can't both return
  // within the same one. PollRetrace lacks this step and returns at once during a retrace.
  while (g_pc.In(port::kInputStatus1) & RetraceClock::kVerticalRetrace) {
  }
  while (!(g_pc.In(port::kInputStatus1) & RetraceClock::kVerticalRetrace)) {
  }
}

void PollRetrace() {
  while (!(g_pc.In(port::kInputStatus1) & RetraceClock::kVerticalRetrace)) {
  }
}

bool EscDown() { return g_pc.In(port::kKeyboardData) == KeyboardPort::kEscapePress; }

void UnchainScreen() {
  g_pc.Out(port::kSequencerIndex, Sequencer::kMemoryMode);
  std::uint8_t memory_mode = g_pc.In(port::kSequencerData);
  memory_mode = static_cast<std::uint8_t>((memory_mode & ~Sequencer::kMemoryModeChain4) |
                                          Sequencer::kMemoryModeOddEvenOff);
  g_pc.Out(port::kSequencerData, memory_mode);

  // All four planes are enabled before the clear, so one write zeroes the same offset in each of
  // them.
  SetPlaneMask(0x0F);
  // 65,535 zero words upward from offset 0: the offset wraps, so every byte of every plane clears.
  std::uint16_t offset = 0;
  for (std::uint32_t i = 0; i < 65535; ++i) {
    PlanarScreen::WriteWord(offset, 0);
    offset = static_cast<std::uint16_t>(offset + 2);
  }

  g_pc.Out(port::kCrtcIndex, Crtc::kUnderlineLocation);
  const std::uint8_t underline = g_pc.In(port::kCrtcData);
  g_pc.Out(port::kCrtcData, static_cast<std::uint8_t>(underline & ~Crtc::kUnderlineDoubleWord));
  g_pc.Out(port::kCrtcIndex, Crtc::kModeControl);
  const std::uint8_t mode_control = g_pc.In(port::kCrtcData);
  g_pc.Out(port::kCrtcData, static_cast<std::uint8_t>(mode_control | Crtc::kModeControlByteMode));
}

void SetPlaneMask(std::uint8_t mask) {
  // A word write puts the low byte in the index port and the high byte in the data port after it,
  // so one call both selects and sets the register.
  g_pc.OutWord(port::kSequencerIndex,
               static_cast<std::uint16_t>((mask & 0x0F) << 8 | Sequencer::kMapMask));
}

void SetDisplayStart(std::uint16_t offset) {
  // The start address is split over two registers: for offset 0x1234, this write carries 0x12 as
  // its data and the next one 0x34.
  g_pc.OutWord(port::kCrtcIndex,
               static_cast<std::uint16_t>((offset & 0xFF00) | Crtc::kStartAddressHigh));
  g_pc.OutWord(port::kCrtcIndex,
               static_cast<std::uint16_t>((offset & 0x00FF) << 8 | Crtc::kStartAddressLow));
}

void SetMaxScanLine(std::uint8_t value) {
  g_pc.Out(port::kCrtcIndex, Crtc::kMaxScanLine);
  g_pc.Out(port::kCrtcData, value);
}

void LoadGlyphs(std::uint8_t first_code, int count, const std::uint8_t* bitmaps) {
  BiosLoadGlyphs(g_pc, first_code, count, bitmaps);
}

}  // namespace quob
