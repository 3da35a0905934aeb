#include "platform/bios.h"

#include <cstdio>
#include <cstring>

#include "platform/bios_font.h"
#include "platform/pc.h"

namespace quob {

namespace {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;

struct ModeRegisters {
  std::uint8_t seq_memory_mode;
  std::uint8_t seq_map_mask;
  std::uint8_t crtc_max_scan_line;
  std::uint8_t crtc_underline;
  std::uint8_t crtc_mode_control;
  std::uint8_t cursor_start;
  std::uint8_t cursor_end;
};

// Chain-4 with double-word scan-out for 0x13; odd/even text with 16-line cells otherwise.
constexpr ModeRegisters kMode13{0x0E, 0x0F, 0x41, 0x40, 0xA3, 0x00, 0x00};
constexpr ModeRegisters kModeText{0x02, 0x03, 0x4F, 0x1F, 0xA3, 0x0D, 0x0E};

}  // namespace

void BiosSetVideoMode(Pc& pc, std::uint8_t mode) {
  const bool graphics = mode == 0x13;
  const ModeRegisters& r = graphics ? kMode13 : kModeText;
  pc.SetVideoModeNumber(graphics ? 0x13 : mode);
  pc.sequencer.SetRegister(Sequencer::kMemoryMode, r.seq_memory_mode);
  pc.sequencer.SetRegister(Sequencer::kMapMask, r.seq_map_mask);
  pc.crtc.SetRegister(Crtc::kMaxScanLine, r.crtc_max_scan_line);
  pc.crtc.SetRegister(Crtc::kUnderlineLocation, r.crtc_underline);
  pc.crtc.SetRegister(Crtc::kModeControl, r.crtc_mode_control);
  pc.crtc.SetRegister(Crtc::kCursorStart, r.cursor_start);
  pc.crtc.SetRegister(Crtc::kCursorEnd, r.cursor_end);
  pc.crtc.SetRegister(Crtc::kStartAddressHigh, 0);
  pc.crtc.SetRegister(Crtc::kStartAddressLow, 0);
  pc.crtc.SetCursorLocation(0);
  pc.dac.Load(DefaultPalette());
  pc.vram.Clear();
  if (!graphics) {
    std::uint8_t* text = pc.vram.Text();
    for (std::uint32_t i = 0; i < VideoMemory::kTextBytes; i += 2) {
      text[i] = ' ';
      text[i + 1] = 0x07;
    }
    for (int code = 0; code < 256; ++code) {
      std::uint8_t* glyph = pc.vram.Glyph(code);
      std::memset(glyph, 0, VideoMemory::kGlyphBytes);
      std::memcpy(glyph, kBiosFont8x16[code], 16);
    }
  }
  char event[32];
  std::snprintf(event, sizeof event, "SetVideoMode 0x%02X", mode);
  pc.Event(event);
}

void BiosSetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end) {
  pc.crtc.SetRegister(Crtc::kCursorStart, start & 0x3F);
  pc.crtc.SetRegister(Crtc::kCursorEnd, end & 0x1F);
}

void BiosLoadGlyphs(Pc& pc, std::uint8_t first_code, int count, const std::uint8_t* bitmaps) {
  for (int i = 0; i < count; ++i) {
    std::memcpy(pc.vram.Glyph(first_code + i), bitmaps + i * 16, 16);
  }
}

void BiosTeletype(Pc& pc, std::uint8_t ch) {
  if (!pc.IsTextMode()) return;
  int cell = pc.crtc.CursorLocation();
  int row = cell / kTextColumns;
  int col = cell % kTextColumns;
  std::uint8_t* text = pc.vram.Text();
  switch (ch) {
    case '\r':
      col = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (col > 0) --col;
      break;
    case 0x07:
      break;
    default:
      text[(row * kTextColumns + col) * 2] = ch;
      if (++col == kTextColumns) {
        col = 0;
        ++row;
      }
      break;
  }
  if (row == kTextRows) {
    // Scroll up one line; the new bottom line takes attribute 7.
    std::memmove(text, text + kTextColumns * 2, (kTextRows - 1) * kTextColumns * 2);
    std::uint8_t* last = text + (kTextRows - 1) * kTextColumns * 2;
    for (int c = 0; c < kTextColumns; ++c) {
      last[c * 2] = ' ';
      last[c * 2 + 1] = 0x07;
    }
    row = kTextRows - 1;
  }
  pc.crtc.SetCursorLocation(static_cast<std::uint16_t>(row * kTextColumns + col));
}

}  // namespace quob
