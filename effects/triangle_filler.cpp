#include "effects/triangle_filler.h"

#include "show/display.h"

namespace quob {

namespace {

std::array<Span, kSpanRows> SpanTable{};

void RecordPoint(int x, int y) {
  if (y < kSpanFirstRow || y > kSpanLastRow) return;
  Span& row = SpanTable[y - kSpanFirstRow];
  const auto column = static_cast<std::uint16_t>(static_cast<std::uint16_t>(x) >> 2);
  const int plane = x & 3;
  // Strict tests: the first point in an extreme column decides that end's mask.
  if (column < row.left) {
    row.left = column;
    row.left_mask = kLeftMasks[plane];
  }
  if (column > row.right) {
    row.right = column;
    row.right_mask = kRightMasks[plane];
  }
}

// Steps one pixel at a time towards the end row; the start point is not recorded and the walk
// stops on reaching the end row, wherever x has got to.
void WalkEdge(ScreenPoint from, ScreenPoint to) {
  int sx = 1;
  int run = to.x - from.x;
  if (run < 0) {
    run = -run;
    sx = -1;
  }
  int sy = 1;
  int rise = to.y - from.y;
  if (rise < 0) {
    rise = -rise;
    sy = -1;
  }
  int err = -(run / 2);
  int x = from.x;
  int y = from.y;
  while (y != to.y) {
    if (err < 0) {
      x += sx;
      err += rise;
    } else {
      y += sy;
      err -= run;
    }
    RecordPoint(x, y);
  }
}

}  // namespace

void ResetSpans() {
  for (Span& row : SpanTable) {
    row.left = kSpanEmptyLeft;
    row.right = 0;
  }
}

void FillTriangle(ScreenPoint p1, ScreenPoint p2, ScreenPoint p3, std::uint8_t colour,
                  std::uint16_t page) {
  WalkEdge(p1, p2);
  WalkEdge(p2, p3);
  WalkEdge(p3, p1);

  for (int y = kSpanLastRow; y >= kSpanFirstRow; --y) {
    Span& row = SpanTable[y - kSpanFirstRow];
    if (row.left == kSpanEmptyLeft) continue;
    const auto o = static_cast<std::uint16_t>(page + PlanarScreen::kBytesPerRow * y + row.left);
    SetPlaneMask(row.left_mask);
    PlanarScreen::Write(o, colour);
    const auto n = static_cast<std::uint16_t>(row.right - row.left);
    // Emptied as it is drawn, so the next triangle starts from a clean table.
    row.left = kSpanEmptyLeft;
    row.right = 0;
    SetPlaneMask(0x0F);
    for (std::uint32_t i = 1; i <= n; ++i) {
      PlanarScreen::Write(static_cast<std::uint16_t>(o + i), colour);
    }
    SetPlaneMask(row.right_mask);
    PlanarScreen::Write(static_cast<std::uint16_t>(o + n + 1), colour);
  }
}

const std::array<Span, kSpanRows>& SpanTableView() { return SpanTable; }

}  // namespace quob
