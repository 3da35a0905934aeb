#pragma once

// Flat-coloured triangles into a page of the unchained screen, a byte column at a time.

#include <array>
#include <cstdint>

namespace quob {

struct ScreenPoint {
  std::int16_t x;
  std::int16_t y;
};

// The rows a triangle may cover; points on other rows are dropped.
inline constexpr int kSpanFirstRow = 1;
inline constexpr int kSpanLastRow = 170;
inline constexpr int kSpanRows = kSpanLastRow - kSpanFirstRow + 1;
// A row's left column while nothing is recorded on it.
inline constexpr std::uint16_t kSpanEmptyLeft = 320;

// What the edge walk gathered on one row: the outermost byte columns and the plane masks of the
// partial bytes at both ends (the right one for the byte after column `right`).
struct Span {
  std::uint16_t left;
  std::uint16_t right;
  std::uint8_t left_mask;
  std::uint8_t right_mask;
};

// Map masks by the plane (x mod 4) of the point that set a row end: planes p..3 on the left,
// planes 0..p-1 on the right.
inline constexpr std::array<std::uint8_t, 4> kLeftMasks = {0x0F, 0x0E, 0x0C, 0x08};
inline constexpr std::array<std::uint8_t, 4> kRightMasks = {0x00, 0x01, 0x03, 0x07};

// Marks every row of SpanTable empty.
void ResetSpans();

// Draws the triangle p1 p2 p3 in colour into the page at plane offset page (0 or 16,000).
// Leaves SpanTable empty.
void FillTriangle(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, std::uint8_t colour,
                  std::uint16_t page);

// Read-only views for inspection (the tests, a debugger): what the last run left.
// SpanTable: entry i is screen row kSpanFirstRow + i. Empty between triangles.
const std::array<Span, kSpanRows>& SpanTableView();

}  // namespace quob
