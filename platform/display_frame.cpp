/*
 * Turns the PC's video state into a picture of colour-table indices, one byte a pixel, with the
 * colour table beside it. DescribeScanOut settles mode, size and start address; RenderDisplay
 * copies them into the frame and hands it to the text or the graphics renderer. Graphics pixels
 * come straight from the interleaved planes, while text is drawn from character cells and glyphs,
 * with blinking timed by the retrace count. The PC itself is only read.
 */
#include "platform/display_frame.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/pc.h"

namespace quob {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kGraphicsWidth = 320;
constexpr int kGraphicsHeight = 200;
constexpr int kBytesPerRow = 80;  // in each plane

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// For each glyph row, 0xFF in the byte of every pixel whose bit is set (bit 7 is the leftmost
// pixel, the lowest-addressed byte).
static_assert(std::endian::native == std::endian::little);
// Bits 0x80 give 0x00000000000000FF: the leftmost pixel is the lowest byte, so a little-endian
// store puts it first.
constexpr std::array<std::uint64_t, 256> kGlyphMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) {
    for (int x = 0; x < 8; ++x) {
      if (bits & (0x80 >> x)) masks[bits] |= std::uint64_t{0xFF} << (8 * x);
    }
  }
  return masks;
}();

// Each picture row is (max scan line + 1) of the 400 scan lines high.
int ScanLinesPerRow(const Pc& pc) { return (pc.crtc.Register(Crtc::kMaxScanLine) & 0x1F) + 1; }

void RenderGraphics(const Pc& pc, const ScanOut& shown, DisplayFrame& f) {
  if (shown.pixels_in_place) {
    // The rows lie back to back as shown: one copy, not one per row.
    std::memcpy(f.pixels.data(), shown.pixels_in_place,
                std::size_t{kGraphicsWidth} * kGraphicsHeight);
    return;
  }
  const std::uint8_t* planes = pc.vram.Plane4();
  const int lines_per_row = ScanLinesPerRow(pc);
  for (int y = 0; y < kGraphicsHeight; ++y) {
    const int row = (2 * y) / lines_per_row;
    // The cast wraps the address within the plane: start 65,500 puts row 1 at byte 44.
    const std::uint16_t row_start = static_cast<std::uint16_t>(f.start + row * kBytesPerRow);
    std::uint8_t* out = &f.pixels[static_cast<std::size_t>(y) * kGraphicsWidth];
    if (static_cast<std::uint32_t>(row_start) + kBytesPerRow <= VideoMemory::kPlaneBytes) {
      std::memcpy(out, planes + static_cast<std::size_t>(row_start) * 4, kGraphicsWidth);
    } else {
      // This row crosses the end of the planes, so each byte address wraps by itself; x & 3 picks
      // the plane.
      for (int x = 0; x < kGraphicsWidth; ++x) {
        const std::uint16_t b = static_cast<std::uint16_t>(row_start + x / 4);
        out[x] = planes[static_cast<std::size_t>(b) * 4 + (x & 3)];
      }
    }
  }
}

void RenderText(const Pc& pc, DisplayFrame& f) {
  const std::uint8_t* text = pc.vram.Text();
  // The window holds 16,384 cells, a power of two, so the mask 16,383 wraps a page that runs past
  // its end to cell 0.
  const std::uint32_t cell_mask = VideoMemory::kTextBytes / 2 - 1;
  for (int i = 0; i < kColumns * kRows; ++i) {
    const std::uint32_t cell = (f.start + i) & cell_mask;
    f.cells[i * 2] = text[cell * 2];
    f.cells[i * 2 + 1] = text[cell * 2 + 1];
  }
  // The cursor shows for retraces 0 to 15 and hides for 16 to 31; blinking characters take twice
  // as long for each phase.
  const bool blink_on = (f.retrace / kCursorBlinkRetraces) % 2 == 0;
  const bool char_blink_on = (f.retrace / (2 * kCursorBlinkRetraces)) % 2 == 0;
  const std::uint8_t cursor_start = pc.crtc.Register(Crtc::kCursorStart);
  const std::uint8_t cursor_end = pc.crtc.Register(Crtc::kCursorEnd) & 0x1F;
  const bool cursor_shown = blink_on && !(cursor_start & Crtc::kCursorDisable);
  // Relative to the page shown: a cursor outside cells 0 to 1,999 matches no cell and is not
  // drawn.
  const int cursor_cell = static_cast<int>(pc.crtc.CursorLocation()) - f.start;

  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      const int i = row * kColumns + col;
      const std::uint8_t code = f.cells[i * 2];
      const std::uint8_t attr = f.cells[i * 2 + 1];
      // Text colour c shows colour-table entry c; bit 7 blinks the cell's foreground.
      const std::uint8_t bg = (attr >> 4) & 0x07;
      std::uint8_t fg = attr & 0x0F;
      if ((attr & 0x80) && !char_blink_on) fg = bg;
      const std::uint64_t bg8 = bg * kEveryByte;
      // XOR with this turns background into foreground: for fg 7 and bg 1 it is 6 in every byte,
      // and 1 ^ 6 is 7. Where the mask is 0 the background stays.
      const std::uint64_t change8 = (fg ^ bg) * kEveryByte;
      const std::uint8_t* glyph = pc.vram.Glyph(code);
      const bool ninth = RepeatsEighthColumn(code);
      const bool cursor_here = cursor_shown && i == cursor_cell;
      std::uint8_t* out =
          &f.pixels[static_cast<std::size_t>(row * kCellHeight) * f.width + col * kCellWidth];
      for (int line = 0; line < kCellHeight; ++line, out += f.width) {
        std::uint8_t bits = glyph[line];
        // Both ends are included, so 13 to 14 fills two lines; a start past the end fills none.
        if (cursor_here && (cursor_start & 0x1F) <= line && line <= cursor_end) bits = 0xFF;
        // Eight pixels at once: the foreground wherever the glyph's bit is set.
        const std::uint64_t eight = bg8 ^ (change8 & kGlyphMasks[bits]);
        std::memcpy(out, &eight, sizeof eight);
        out[8] = (ninth && (bits & 0x01)) ? fg : bg;
      }
    }
  }
}

}  // namespace

ScanOut DescribeScanOut(const Pc& pc) {
  ScanOut s;
  s.mode = pc.VideoMode();
  s.flags = pc.Unchained() ? DisplayFrame::kFlagUnchained : 0;
  s.start = pc.LatchedStart();
  s.text = pc.IsTextMode();
  s.width = static_cast<std::uint16_t>(s.text ? kColumns * kCellWidth : kGraphicsWidth);
  s.height = static_cast<std::uint16_t>(s.text ? kRows * kCellHeight : kGraphicsHeight);
  // A page takes 16,000 bytes in each plane, so a start up to 49,536 fits without wrapping.
  const bool rows_in_place =
      !s.text && ScanLinesPerRow(pc) == 2 &&
      std::uint32_t{s.start} + kGraphicsHeight * kBytesPerRow <= VideoMemory::kPlaneBytes;
  // One plane address covers four stored pixels, hence the factor 4. The pointer looks into live
  // video memory, so later writes by the program show through it.
  if (rows_in_place) s.pixels_in_place = pc.vram.Plane4() + static_cast<std::size_t>(s.start) * 4;
  return s;
}

void RenderDisplay(const Pc& pc, DisplayFrame& f) {
  const ScanOut s = DescribeScanOut(pc);
  // The renderers take start, and for text also retrace and width, from f, so these must be set
  // before either runs.
  f.retrace = pc.Retraces();
  f.mode = s.mode;
  f.flags = s.flags;
  f.width = s.width;
  f.height = s.height;
  f.start = s.start;
  f.dac = pc.dac.Entries();
  f.text = s.text;
  if (f.text) {
    RenderText(pc, f);
  } else {
    RenderGraphics(pc, s, f);
  }
}

}  // namespace quob
