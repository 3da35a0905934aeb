#include "infoview/infoview.h"

#include "show/display.h"
#include "runtime/runtime.h"

namespace quob {

namespace {

constexpr std::array<std::uint8_t, kDotPeriod> kWave{5, 7, 8, 9, 9, 8, 7, 5, 3, 2, 1, 1, 2, 3};

consteval std::array<std::uint8_t, 58> BuildDotOffsetTable() {
  std::array<std::uint8_t, 58> table{};
  for (std::size_t n = 0; n < table.size(); ++n) table[n] = kWave[n % kDotPeriod];
  return table;
}

// Text colours (attributes, foreground on background 0).
constexpr std::uint8_t kAttrLogo = 1;
constexpr std::uint8_t kAttrLogoBox = 2;
constexpr std::uint8_t kAttrTextBox = 3;
constexpr std::uint8_t kColourBody = 4;

constexpr std::uint8_t kTopLeft = 218;
constexpr std::uint8_t kTopRight = 191;
constexpr std::uint8_t kBottomRight = 217;
constexpr std::uint8_t kBottomLeft = 192;
constexpr std::uint8_t kHorizontal = 196;
constexpr std::uint8_t kVertical = 179;

struct Box {
  int left, top, right, bottom;
  std::uint8_t attribute;
};

constexpr Box kTextBox{19, 0, 79, 24, kAttrTextBox};
constexpr Box kLogoBox{1, 0, 17, 24, kAttrLogoBox};

void Put(int column, int row, std::uint8_t character, std::uint8_t attribute) {
  TextScreen::SetCell(column, row, character, attribute);
}

// Corner, edges clockwise from the top left; side edges get twice the delay so the box grows
// at a similar pace along both directions.
void DrawBox(const Box& b) {
  const std::uint8_t a = b.attribute;
  Put(b.left, b.top, kTopLeft, a);
  RetraceDelay();
  for (int c = b.left + 1; c < b.right; ++c) {
    Put(c, b.top, kHorizontal, a);
    RetraceDelay();
  }
  Put(b.right, b.top, kTopRight, a);
  RetraceDelay();
  for (int r = b.top + 1; r < b.bottom; ++r) {
    Put(b.right, r, kVertical, a);
    RetraceDelay();
    RetraceDelay();
  }
  Put(b.right, b.bottom, kBottomRight, a);
  RetraceDelay();
  for (int c = b.right - 1; c > b.left; --c) {
    Put(c, b.bottom, kHorizontal, a);
    RetraceDelay();
  }
  Put(b.left, b.bottom, kBottomLeft, a);
  RetraceDelay();
  for (int r = b.bottom - 1; r > b.top; --r) {
    Put(b.left, r, kVertical, a);
    RetraceDelay();
    RetraceDelay();
  }
}

void LoadViewerFont() {
  const std::uint8_t* font = ViewerFont.data();
  LoadGlyphs(kFontCapitalsFirst, kFontCapitalsCount, font);
  LoadGlyphs(kFontAUmlaut, 1, font + kFontIndexAUmlaut * kGlyphBytes);
  LoadGlyphs(kFontOUmlaut, 2, font + kFontIndexOUmlaut * kGlyphBytes);
  LoadGlyphs(kFontDotsFirst, 16, font + kFontIndexDots * kGlyphBytes);
  // The box edges are drawn with the usual line characters, which meet the built-in corners.
  LoadGlyphs(kVertical, 1, font + kFontIndexVerticalEdge * kGlyphBytes);
  LoadGlyphs(kHorizontal, 1, font + kFontIndexHorizontalEdge * kGlyphBytes);
}

void WriteNotes() {
  for (int n = 0; n < kInfoTextLines; ++n) {
    const std::uint8_t* line = &InfoText[static_cast<std::size_t>(n) * kInfoLineBytes];
    for (int i = 0; i < kInfoLineChars; ++i) Put(kTextColumn + i, 1 + n, line[1 + i], line[0]);
  }
}

void FadeInBody() {
  for (int s = 1; s <= kFadeSteps; ++s) {
    SetDacEntry(kColourBody, static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(s),
                kFadeBlue);
    for (int d = 0; d < kFadeDelaysPerStep; ++d) RetraceDelay();
  }
}

void DrawLogo(int phase) {
  for (int r = 0; r < kLogoRows; ++r) {
    for (int c = 0; c < kLogoColumns; ++c) {
      std::uint8_t ch = LogoGrid[static_cast<std::size_t>(r * kLogoColumns + c)];
      if (ch == kLogoCell) {
        ch = static_cast<std::uint8_t>(kLogoCell + DotOffsetTable[DotIndex(r, c, phase)]);
      }
      Put(kLogoColumn + c, 1 + r, ch, kAttrLogo);
    }
  }
}

}  // namespace

const std::array<std::uint8_t, 58> DotOffsetTable = BuildDotOffsetTable();

const std::array<ViewerColour, kViewerColourCount> ViewerColours{{
    {30, 0, 15},   // background of every cell
    {50, 50, 50},  // the logo
    {10, 10, 63},  // the logo box
    {50, 50, 50},  // the text box
    {15, 60, 5},   // the body of the notes, faded in
    {60, 40, 60},  // the heading
    {50, 60, 0},   // the rule and the closing line
}};

void RetraceDelay() {
  for (int i = 0; i < kRetraceDelayPolls; ++i) PollRetrace();
}

void LogoPause() {
  for (int i = 0; i < kLogoPausePolls; ++i) PollRetrace();
}

void InfoScreen() {
  MarkSection("notes");
  SetVideoMode(0x02);
  LoadViewerFont();
  for (std::uint16_t offset = 0; offset < TextScreen::kColumns * TextScreen::kRows * 2; ++offset) {
    TextScreen::Write(offset, 0);
  }
  for (int c = 0; c < kViewerColourCount; ++c) {
    const ViewerColour& v = ViewerColours[static_cast<std::size_t>(c)];
    SetDacEntry(static_cast<std::uint16_t>(c), v.red, v.green, v.blue);
  }

  DrawBox(kTextBox);
  DrawBox(kLogoBox);

  WriteNotes();
  FadeInBody();

  // Escape is looked at only here, once the logo has been drawn.
  MarkSection("logo");
  int phase = 0;
  for (;;) {
    DrawLogo(phase);
    if (EscDown()) break;
    LogoPause();
    phase = phase + 1 == kDotPeriod ? 0 : phase + 1;
  }

  SetVideoMode(0x03);
}

// Every table is constant, so there is no initialised data to restore between runs.
const Program kInfoviewProgram{"infoview", InfoScreen, nullptr};

}  // namespace quob
