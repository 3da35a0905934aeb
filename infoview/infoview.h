#pragma once

// infoview: the release notes on the 80 x 25 text screen, with the viewer's own glyphs, two boxes
// drawn a character at a time, a fade-in of the notes and a rippling logo of small dots.

#include <array>
#include <cstdint>

#include "runtime/runtime.h"

namespace quob {

// ViewerFont: 16 bytes a glyph, top scan line first, bit 7 the leftmost pixel, in load order.
inline constexpr int kGlyphBytes = 16;
inline constexpr int kFontCapitalsFirst = 40;  // ( ) * + , - . / 0..9 : ; < = > ? @ A..Z
inline constexpr int kFontCapitalsCount = 51;
inline constexpr int kFontAUmlaut = 142;
inline constexpr int kFontOUmlaut = 153;    // followed by 154, U with diaeresis
inline constexpr int kFontDotsFirst = 219;  // 219 + k: a dot whose top is on scan line k
inline constexpr int kFontDotCount = 14;
inline constexpr int kFontVerticalEdge = 233;
inline constexpr int kFontHorizontalEdge = 234;
inline constexpr int kFontGlyphs = kFontCapitalsCount + 1 + 2 + 16;
// Glyph indices of the groups inside ViewerFont.
inline constexpr int kFontIndexAUmlaut = kFontCapitalsCount;
inline constexpr int kFontIndexOUmlaut = kFontIndexAUmlaut + 1;
inline constexpr int kFontIndexDots = kFontIndexOUmlaut + 2;
inline constexpr int kFontIndexVerticalEdge = kFontIndexDots + (kFontVerticalEdge - kFontDotsFirst);
inline constexpr int kFontIndexHorizontalEdge =
    kFontIndexDots + (kFontHorizontalEdge - kFontDotsFirst);
extern const std::array<std::uint8_t, kFontGlyphs * kGlyphBytes> ViewerFont;

// InfoText: 22 lines of one attribute byte and 59 character bytes.
inline constexpr int kInfoTextLines = 22;
inline constexpr int kInfoLineChars = 59;
inline constexpr int kInfoLineBytes = 1 + kInfoLineChars;
inline constexpr int kInfoListColumn = 18;
extern const std::array<std::uint8_t, kInfoTextLines * kInfoLineBytes> InfoText;

// LogoGrid: 23 rows of 13 bytes, 32 (blank) or 219 (a logo cell).
inline constexpr int kLogoRows = 23;
inline constexpr int kLogoColumns = 13;
inline constexpr std::uint8_t kLogoBlank = 32;
inline constexpr std::uint8_t kLogoCell = 219;
extern const std::array<std::uint8_t, kLogoRows * kLogoColumns> LogoGrid;

// Dot heights along the travelling wave: entry n is the wave's (n mod 14)th height.
inline constexpr int kDotPeriod = 14;
extern const std::array<std::uint8_t, 58> DotOffsetTable;
// The entry a logo cell reads at a phase (0..13): 2..49 over the whole grid.
constexpr int DotIndex(int row, int column, int phase) {
  return (kLogoRows - row) + (kLogoColumns - column) + phase;
}

struct ViewerColour {
  std::uint8_t red, green, blue;
};
inline constexpr int kViewerColourCount = 7;
extern const std::array<ViewerColour, kViewerColourCount> ViewerColours;

// The viewer's waits: runs of PollRetrace, so their length in frames follows the retrace model.
inline constexpr int kRetraceDelayPolls = 60;
inline constexpr int kLogoPausePolls = 200;
inline constexpr int kFadeSteps = 59;
inline constexpr int kFadeDelaysPerStep = 4;
inline constexpr std::uint8_t kFadeBlue = 20;

// Screen places.
inline constexpr int kTextColumn = 20;  // InfoText line n at row 1 + n
inline constexpr int kLogoColumn = 3;   // LogoGrid row r at row 1 + r

void RetraceDelay();
void LogoPause();

// The program entry.
void InfoScreen();

extern const Program kInfoviewProgram;

}  // namespace quob
