#include "effects/triangle_filler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pc.h"
#include "show/display.h"

namespace quob {
namespace {

constexpr std::uint16_t kPage1 = 16000;

// The unchained screen with both pages clear, as the third effect draws on it.
class TriangleFillerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pc.Reset(nullptr);
    SetVideoMode(0x13);
    UnchainScreen();
    ResetSpans();
  }

  static std::uint8_t Pixel(std::uint16_t page, int x, int y) {
    return g_pc.vram.PlaneByte(x % 4, static_cast<std::uint16_t>(page + y * 80 + x / 4));
  }

  // The x range [first, last] of colour on row y of the page, or {-1, -1} when the row is blank;
  // fails if the coloured pixels are not one run.
  static std::pair<int, int> Run(std::uint16_t page, int y, std::uint8_t colour) {
    int first = -1;
    int last = -1;
    for (int x = 0; x < 320; ++x) {
      if (Pixel(page, x, y) != colour) continue;
      if (first < 0) first = x;
      EXPECT_TRUE(last < 0 || last == x - 1) << "row " << y << " has a gap before x = " << x;
      last = x;
    }
    return {first, last};
  }

  static bool PlanesBlank() {
    const std::uint8_t* p = g_pc.vram.Plane4();
    for (std::uint32_t i = 0; i < VideoMemory::kPlaneBytes * 4; ++i) {
      if (p[i] != 0) return false;
    }
    return true;
  }

  static void Fill(ScreenPoint a, ScreenPoint b, ScreenPoint c, std::uint8_t colour,
                   std::uint16_t page = 0) {
    FillTriangle(a, b, c, colour, page);
    ExpectSpansEmpty();
  }

  static void ExpectSpansEmpty() {
    for (int i = 0; i < kSpanRows; ++i) {
      ASSERT_EQ(SpanTableView()[i].left, kSpanEmptyLeft) << "row " << kSpanFirstRow + i;
      ASSERT_EQ(SpanTableView()[i].right, 0) << "row " << kSpanFirstRow + i;
    }
  }
};

TEST_F(TriangleFillerTest, MaskTablesFollowTheRotations) {
  for (int p = 0; p < 4; ++p) {
    const auto rotl = [p](unsigned v) { return ((v << p) | (v >> (8 - p))) & 0xFF; };
    EXPECT_EQ(kLeftMasks[p], rotl(0x1F) & 0x0F) << p;
    EXPECT_EQ(kRightMasks[p], rotl(0xF0) & 0x0F) << p;
  }
}

TEST_F(TriangleFillerTest, TriangleOnOneRowDrawsNothing) {
  Fill({80, 40}, {200, 40}, {120, 40}, 7);
  EXPECT_TRUE(PlanesBlank());
}

// A triangle worked through by hand. Edge (40,5)->(52,7) records x 41..43 on row 5, 43..49 on
// row 6 and stops at (49,7) without reaching x = 52; the flat edge records nothing; the vertical
// edge (40,7)->(40,5) records 40 on rows 6 and 5 but not its start point.
TEST_F(TriangleFillerTest, ShallowEdgeWorkedByHand) {
  Fill({40, 5}, {52, 7}, {40, 7}, 9);
  // Row 5: 41 is first in column 10 and sets both masks; 40 later in the same column changes
  // nothing, so the row starts at 41, and one column wide it ends 3 past the point.
  EXPECT_EQ(Run(0, 5, 9), std::make_pair(41, 44));
  // Row 6: 43 sets the left end (plane 3 only), 44 and 48 extend the right; 40 lies in the left
  // column already and is lost.
  EXPECT_EQ(Run(0, 6, 9), std::make_pair(43, 51));
  // Row 7: only the walk's last point; the corner (40,7) itself was never recorded.
  EXPECT_EQ(Run(0, 7, 9), std::make_pair(49, 52));
  EXPECT_EQ(Run(0, 4, 9), std::make_pair(-1, -1));
  EXPECT_EQ(Run(0, 8, 9), std::make_pair(-1, -1));
}

TEST_F(TriangleFillerTest, VerticalEdgeGivesFourPixelRowsAcrossAByteBoundary) {
  // Down rows 11..20, back up rows 19..10: one point per row at x = 101 (plane 1).
  Fill({101, 10}, {101, 20}, {101, 20}, 12);
  for (int y = 0; y < 200; ++y) {
    const auto expected = (y >= 10 && y <= 20) ? std::make_pair(101, 104) : std::make_pair(-1, -1);
    EXPECT_EQ(Run(0, y, 12), expected) << "row " << y;
  }
}

TEST_F(TriangleFillerTest, EveryRowIsOneRunFromTheLeftmostPoint) {
  // A steep and a shallow edge meeting in a point: rows span the edges, filled without gaps.
  Fill({100, 20}, {180, 60}, {90, 90}, 3);
  for (int y = 0; y < 200; ++y) {
    const auto [first, last] = Run(0, y, 3);
    if (y < 20 || y > 90) {
      EXPECT_EQ(first, -1) << "row " << y;
      continue;
    }
    ASSERT_GE(first, 0) << "row " << y;
    EXPECT_GE(last - first, 3) << "row " << y;
  }
  // Nothing outside the page's rows: the second page stays blank.
  for (int y = 0; y < 200; ++y) EXPECT_EQ(Run(kPage1, y, 3), std::make_pair(-1, -1));
}

TEST_F(TriangleFillerTest, PartsAboveRowOneAreCut) {
  // The same triangle 20 rows lower, on the other page: the walk depends only on differences, so
  // rows 1..40 of the cut one must match rows 21..60 of the whole one.
  Fill({150, -20}, {110, 40}, {200, 25}, 6);
  Fill({150, 0}, {110, 60}, {200, 45}, 6, kPage1);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(Pixel(0, x, 0), 0) << "x " << x;
  int drawn = 0;
  for (int y = 1; y <= 40; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(Pixel(0, x, y), Pixel(kPage1, x, y + 20)) << "x " << x << " row " << y;
      drawn += Pixel(0, x, y) != 0;
    }
  }
  EXPECT_GT(drawn, 0);
  // The whole triangle reaches up to row 1 on its own page (its apex is on row 0).
  EXPECT_EQ(Run(kPage1, 0, 6), std::make_pair(-1, -1));
  EXPECT_NE(Run(kPage1, 1, 6).first, -1);
}

TEST_F(TriangleFillerTest, RowsBelow170AreNeverFilled) {
  Fill({100, 150}, {140, 199}, {60, 199}, 4);
  EXPECT_NE(Run(0, 170, 4).first, -1);
  for (int y = 171; y < 200; ++y) EXPECT_EQ(Run(0, y, 4), std::make_pair(-1, -1)) << "row " << y;
}

TEST_F(TriangleFillerTest, LaterTriangleOverwritesEarlierOne) {
  const ScreenPoint a1{100, 30}, a2{200, 50}, a3{120, 100};
  const ScreenPoint b1{150, 40}, b2{230, 80}, b3{130, 120};
  // Where the second triangle covers, found by drawing it alone on the other page.
  Fill(b1, b2, b3, 1, kPage1);
  Fill(a1, a2, a3, 5);
  std::vector<bool> first(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) first[y * 320 + x] = Pixel(0, x, y) == 5;
  Fill(b1, b2, b3, 9);
  int overlap = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool in_b = Pixel(kPage1, x, y) == 1;
      const std::uint8_t expected = in_b ? 9 : first[y * 320 + x] ? 5 : 0;
      ASSERT_EQ(Pixel(0, x, y), expected) << "x " << x << " row " << y;
      overlap += in_b && first[y * 320 + x];
    }
  }
  EXPECT_GT(overlap, 0);
}

}  // namespace
}  // namespace quob
