#include "effects/zoom_trail_art.h"

#include <cstddef>

namespace quob {

namespace {

// The nib: a thin ellipse slanted from corner to corner, '.' transparent, '1'..'9' and 'A' (10)
// the colour steps, clockwise from the right. The effect draws it turned by a half turn, 4 x 2
// pixel blocks spaced by the zoom; copy over copy along the wavy path it lays down a broad-nib
// stroke, wide where the path crosses the nib and thin where it runs along it, which stays a
// clear shape once the rotation has made the trail one colour. The bottom row stays empty: it
// lands on the path's own row, which climbs to row 20, above the trail's band of rows 21..185.
constexpr const char* kZoomArt[kZoomPictureSide] = {
    // clang-format off
    ".................................9999999",
    "................................99999999",
    "...............................9999..999",
    ".............................99999..999.",
    "............................9999...999..",
    "...........................9999....999..",
    "..........................9999....999...",
    ".........................9999....99A....",
    "........................999.....99A.....",
    "......................8999.....99AA.....",
    ".....................8999.....9AAA......",
    "....................8899......AAA.......",
    "...................8889......AAA........",
    "..................8889......AAA.........",
    ".................7888......AAA..........",
    "................7788......AAA...........",
    "...............6777......AAAA...........",
    "..............6667......AAAA............",
    ".............6666......AAAA.............",
    "............5555......1111..............",
    "...........5555......2111...............",
    "..........5555......2221................",
    "..........555......3322.................",
    ".........555......3332..................",
    "........555......4333...................",
    ".......555......4333....................",
    "......555......4433.....................",
    ".....5554.....4443......................",
    "....5544.....4443.......................",
    "....544.....444.........................",
    "...544....4444..........................",
    "..444....4444...........................",
    ".444....4444............................",
    ".444...4444.............................",
    "444..44444..............................",
    "44..4444................................",
    "4444444.................................",
    "444444..................................",
    "4444....................................",
    "........................................",
    // clang-format on
};

constexpr std::uint8_t ZoomStep(char c) {
  if (c == '.') return 0;
  if (c == 'A') return 10;
  return static_cast<std::uint8_t>(c - '0');
}

constexpr std::array<std::uint8_t, kZoomPictureSide * kZoomPictureSide> MakeZoomPicture() {
  std::array<std::uint8_t, kZoomPictureSide * kZoomPictureSide> out{};
  for (int y = 0; y < kZoomPictureSide; ++y) {
    for (int x = 0; x < kZoomPictureSide; ++x)
      out[y * kZoomPictureSide + x] = ZoomStep(kZoomArt[y][x]);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The emblem: a bevelled plaque with chamfered corners and a rivet in each, a night sky from blue
// to black with stars and a crescent moon, "QUOB" in chrome letters (light ramp above, reds
// below, a bright sheen across the middle) with a black outline and a drop shadow, a magenta and
// a green rule, a row of diamonds, and a violet skyline with lit windows along the bottom.

constexpr int kGlyphWidth = 9;
constexpr int kGlyphHeight = 12;
constexpr int kLetterScale = 3;  // the glyphs are enlarged with Scale3x, which rounds diagonals

constexpr const char* kGlyphs[4][kGlyphHeight] = {
    {"..#####..",
     // clang-format off
     ".#######.",
     "###...###",
     "##.....##",
     "##.....##",
     "##.....##",
     "##.##..##",
     "##..##.##",
     "###..####",
     ".#######.",
     "..#######",
     "........#"},
    // clang-format on
    {"##.....##",
     // clang-format off
     "##.....##",
     "##.....##",
     "##.....##",
     "##.....##",
     "##.....##",
     "##.....##",
     "##.....##",
     "###...###",
     ".#######.",
     "..#####..",
     "........."},
    // clang-format on
    {"..#####..",
     // clang-format off
     ".#######.",
     "###...###",
     "##.....##",
     "##.....##",
     "##.....##",
     "##.....##",
     "##.....##",
     "###...###",
     ".#######.",
     "..#####..",
     "........."},
    // clang-format on
    {"#######..",
     // clang-format off
     "########.",
     "##....###",
     "##....###",
     "#######..",
     "########.",
     "##....###",
     "##.....##",
     "##....###",
     "########.",
     "#######..",
     "........."},
    // clang-format on
};

constexpr int kW = kPastePictureWidth;
constexpr int kH = kPastePictureHeight;

// Plaque outline and bevel.
constexpr int kPlaqueTop = 4;
constexpr int kPlaqueBottom = 95;
constexpr int kChamfer = 14;
constexpr int kBevel = 4;

// Lettering.
constexpr int kLetterTop = 29;
constexpr int kLetterLeft = 12;
constexpr int kLetterPitch = 33;
constexpr int kLetterRows = kGlyphHeight * kLetterScale;
constexpr int kShadow = 3;

// Rules above and below the lettering.
constexpr int kUpperRule = 20;
constexpr int kLowerRule = 73;
constexpr int kRuleLeft = 14;
constexpr int kRuleRight = 135;

// A row of small diamonds under the lower rule.
constexpr int kDiamondRow = 79;
constexpr int kDiamondFirst = 30;
constexpr int kDiamondPitch = 15;
constexpr int kDiamonds = 7;
constexpr int kDiamondRadius = 3;

// Colour ramps (palette entries set by the effect).
constexpr std::uint8_t kLightTop = 212;  // 202..212: grey-blue to white
constexpr std::uint8_t kRedTop = 222;    // 214..222
constexpr std::uint8_t kBlack = 223;     // 223..231: blues, 223 is black
constexpr std::uint8_t kSkyTop = 231;
constexpr std::uint8_t kSkyBottom = 224;
constexpr std::uint8_t kGreenTop = 244;    // 234..244
constexpr std::uint8_t kMagentaTop = 254;  // 246..254

// The skyline: towers standing on the plaque's inner bottom edge, each (left, width, height).
constexpr int kSkylineBase = 91;
constexpr int kTowers[][3] = {{5, 7, 4},   {11, 5, 6},  {16, 9, 3},  {24, 6, 7},  {29, 8, 5},
                              {36, 4, 8},  {40, 10, 4}, {49, 6, 6},  {55, 7, 3},  {61, 5, 7},
                              {66, 9, 5},  {74, 4, 8},  {78, 8, 4},  {86, 6, 6},  {92, 10, 3},
                              {101, 5, 7}, {106, 7, 5}, {113, 4, 8}, {117, 9, 4}, {125, 6, 6},
                              {130, 8, 3}, {137, 6, 5}};
constexpr std::uint8_t kSkylineBody = 246;  // a dark violet against the black of the low sky
constexpr std::uint8_t kSkylineRoof = 248;
constexpr std::uint8_t kWindow = 210;

// Stars in the bands of sky above the upper rule and between the rule and the letters.
constexpr int kMoonX = 126, kMoonY = 13, kMoonRadius = 5;

constexpr int Abs(int v) { return v < 0 ? -v : v; }

constexpr std::array<int, kPastePictureWidth> MakeSkylineHeights() {
  std::array<int, kPastePictureWidth> h{};
  for (const auto& t : kTowers)
    for (int x = t[0]; x < t[0] + t[1]; ++x) h[x] = t[2] > h[x] ? t[2] : h[x];
  return h;
}
constexpr std::array<int, kPastePictureWidth> kSkylineHeights = MakeSkylineHeights();

constexpr bool InSkyline(int x, int y) {
  return x >= 0 && x < kPastePictureWidth && y <= kSkylineBase &&
         y > kSkylineBase - kSkylineHeights[x];
}

constexpr bool SkylineRoof(int x, int y) { return InSkyline(x, y) && !InSkyline(x, y - 1); }

// A lit window: every other column and row inside a tower, on a fixed scatter.
constexpr bool Window(int x, int y) {
  if (!InSkyline(x, y) || SkylineRoof(x, y) || !InSkyline(x - 1, y) || !InSkyline(x + 1, y))
    return false;
  if (x % 2 || y % 2 == 0) return false;
  return (x * 7 + y * 13) % 5 < 2;
}

// A star's brightness on the light ramp, 0 where there is none.
constexpr std::uint8_t Star(int x, int y) {
  const bool upper_band = y >= 9 && y <= 17;
  const bool middle_band = y >= 23 && y <= 26;
  if (!upper_band && !middle_band) return 0;
  const unsigned h =
      (static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u) ^ 0x5bd1e995u;
  const unsigned m = (h ^ (h >> 13)) * 1274126177u;
  if ((m >> 24) % 23 != 0) return 0;
  return static_cast<std::uint8_t>(206 + (m >> 8) % 7);
}

// The crescent: a lit disc with a second, offset disc taken out of it.
constexpr bool Moon(int x, int y) {
  const int dx = x - kMoonX, dy = y - kMoonY;
  const int ex = dx + 3, ey = dy + 1;
  return dx * dx + dy * dy <= kMoonRadius * kMoonRadius &&
         ex * ex + ey * ey > kMoonRadius * kMoonRadius;
}

constexpr bool GlyphBit(int letter, int x, int y) {
  if (x < 0 || y < 0 || x >= kGlyphWidth || y >= kGlyphHeight) return false;
  return kGlyphs[letter][y][x] == '#';
}

// One Scale3x cell: the 3 x 3 block that source pixel (x, y) of a glyph becomes.
constexpr void Scale3xCell(int letter, int x, int y, bool out[9]) {
  const bool a = GlyphBit(letter, x - 1, y - 1), b = GlyphBit(letter, x, y - 1),
             c = GlyphBit(letter, x + 1, y - 1);
  const bool d = GlyphBit(letter, x - 1, y), e = GlyphBit(letter, x, y),
             f = GlyphBit(letter, x + 1, y);
  const bool g = GlyphBit(letter, x - 1, y + 1), h = GlyphBit(letter, x, y + 1),
             i = GlyphBit(letter, x + 1, y + 1);
  for (int k = 0; k < 9; ++k) out[k] = e;
  const bool db = d == b && d != h && b != f;
  const bool bf = b == f && b != d && f != h;
  const bool dh = d == h && d != b && h != f;
  const bool hf = h == f && d != h && b != f;
  if (db) out[0] = d;
  if ((db && e != c) || (bf && e != a)) out[1] = b;
  if (bf) out[2] = f;
  if ((db && e != g) || (dh && e != a)) out[3] = d;
  if ((bf && e != i) || (hf && e != c)) out[5] = f;
  if (dh) out[6] = d;
  if ((dh && e != i) || (hf && e != g)) out[7] = h;
  if (hf) out[8] = f;
}

struct Mask {
  std::array<bool, kW * kH> bits{};
  constexpr bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < kW && y < kH && bits[y * kW + x];
  }
};

constexpr Mask MakeLetterMask() {
  Mask m;
  for (int letter = 0; letter < 4; ++letter) {
    const int left = kLetterLeft + letter * kLetterPitch;
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        bool cell[9]{};
        Scale3xCell(letter, x, y, cell);
        for (int k = 0; k < 9; ++k) {
          const int px = left + x * kLetterScale + k % 3;
          const int py = kLetterTop + y * kLetterScale + k / 3;
          if (cell[k]) m.bits[py * kW + px] = true;
        }
      }
    }
  }
  return m;
}

// Distance from the plaque's edge (negative outside) and the colour the bevel has there.
struct Edge {
  int depth;
  std::uint8_t bevel_top;  // bevel colour at depth 0; it darkens by one step per pixel inward
};

constexpr Edge PlaqueEdge(int x, int y) {
  const int top = y - kPlaqueTop, bottom = kPlaqueBottom - y, left = x, right = kW - 1 - x;
  // Chamfers: distance along the normal of a 45-degree cut, about 0.7 of the sum.
  const int tl = (left + top - kChamfer) * 7 / 10, tr = (right + top - kChamfer) * 7 / 10;
  const int bl = (left + bottom - kChamfer) * 7 / 10, br = (right + bottom - kChamfer) * 7 / 10;
  // Lit from the top left.
  Edge e{top, 212};
  const auto consider = [&e](int depth, std::uint8_t colour) {
    if (depth < e.depth) e = {depth, colour};
  };
  consider(left, 211);
  consider(tl, 212);
  consider(tr, 210);
  consider(bl, 208);
  consider(right, 206);
  consider(br, 205);
  consider(bottom, 205);
  if (top < 0 || bottom < 0 || left + top < kChamfer || right + top < kChamfer ||
      left + bottom < kChamfer || right + bottom < kChamfer) {
    e.depth = -1;
  }
  return e;
}

constexpr std::uint8_t RuleColour(std::uint8_t top, int steps, int x) {
  const int centre2 = kRuleLeft + kRuleRight;  // twice the centre column
  const int half2 = kRuleRight - kRuleLeft;
  return static_cast<std::uint8_t>(top - Abs(2 * x - centre2) * steps / (half2 + 1));
}

constexpr std::array<std::uint8_t, kW * kH> MakePastePicture() {
  std::array<std::uint8_t, kW * kH> out{};
  const Mask letters = MakeLetterMask();
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const Edge edge = PlaqueEdge(x, y);
      if (edge.depth < 0) continue;
      std::uint8_t colour;
      if (edge.depth < kBevel) {
        colour = static_cast<std::uint8_t>(edge.bevel_top - edge.depth);
        // Rivets where the chamfers meet the long edges, lit from the top left.
        for (const int rx : {kChamfer + 6, kW - 1 - kChamfer - 6}) {
          for (const int ry : {kPlaqueTop + 2, kPlaqueBottom - 2}) {
            const int d = Abs(x - rx) + Abs(y - ry);
            if (d <= 1) colour = x - rx + y - ry < 0 ? 212 : (d == 0 ? 209 : 203);
          }
        }
      } else {
        const int inner_top = kPlaqueTop + kBevel,
                  inner_rows = kPlaqueBottom - kBevel - inner_top + 1;
        colour = static_cast<std::uint8_t>(kSkyTop - (y - inner_top) * (kSkyTop - kSkyBottom + 1) /
                                                         inner_rows);
        if ((y == kUpperRule || y == kUpperRule + 1) && x >= kRuleLeft && x <= kRuleRight) {
          colour = RuleColour(kMagentaTop, 9, x);
        }
        if ((y == kLowerRule || y == kLowerRule + 1) && x >= kRuleLeft && x <= kRuleRight) {
          colour = RuleColour(kGreenTop, 11, x);
        }
        if (const std::uint8_t star = Star(x, y)) colour = star;
        if (Moon(x, y)) colour = static_cast<std::uint8_t>(212 - (Abs(x - kMoonX + 2) > 3 ? 2 : 0));
        if (InSkyline(x, y)) {
          colour = SkylineRoof(x, y) ? kSkylineRoof : Window(x, y) ? kWindow : kSkylineBody;
        }
        for (int k = 0; k < kDiamonds; ++k) {
          const int dist = Abs(x - (kDiamondFirst + k * kDiamondPitch)) + Abs(y - kDiamondRow);
          if (dist <= kDiamondRadius) colour = static_cast<std::uint8_t>(kMagentaTop - 2 * dist);
        }
        bool outline = false;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) outline = outline || letters.At(x + dx, y + dy);
        }
        if (letters.At(x, y)) {
          const int row = y - kLetterTop;
          colour = row < kLetterRows / 2
                       ? static_cast<std::uint8_t>(kLightTop - row / 2)
                       : static_cast<std::uint8_t>(kRedTop - (row - kLetterRows / 2) / 2);
          // The chrome's sheen: a bright line where the light ramp meets the reds.
          if (row == kLetterRows / 2 - 1) colour = kLightTop;
        } else if (outline) {
          colour = kBlack;
        } else if (letters.At(x - kShadow, y - kShadow) ||
                   letters.At(x - kShadow + 1, y - kShadow + 1)) {
          colour = kSkyBottom;
        }
      }
      out[y * kW + x] = colour;
    }
  }
  return out;
}

constexpr bool InRamps(std::uint8_t v) { return v >= 202 && v <= 254 && v != 213; }

}  // namespace

constexpr std::array<std::uint8_t, kZoomPictureSide* kZoomPictureSide> kZoomPicture =
    MakeZoomPicture();
const std::array<std::uint8_t, kZoomPictureSide* kZoomPictureSide> ZoomPicture = kZoomPicture;

// The rotation hands every level on by 11 entries a frame, along the chain 11, 22, ..., 99, 10,
// 21, ..., 100, and never writes entry 11, whose level floods the chain within about 90 frames.
// Along the chain the levels come two bright, two dark, so each entry of the young trail flashes
// at a quarter of the frame rate until the flood reaches it; entry 11's 4 is the bright crimson
// the stroke settles in. Entries 1..10 open with a dim pulse; entry 100 starts black.
constexpr std::array<std::uint8_t, 100> kRedProfile = {
    1, 1, 1, 2, 3, 3, 1, 1, 1, 1,  //
    4, 0, 0, 4, 4, 0, 0, 4, 4, 0,  //
    0, 4, 4, 0, 0, 4, 4, 0, 0, 4,  //
    4, 0, 0, 4, 4, 0, 0, 4, 4, 0,  //
    0, 4, 4, 0, 0, 4, 4, 0, 0, 4,  //
    4, 0, 0, 4, 4, 0, 0, 4, 4, 0,  //
    0, 4, 4, 0, 0, 4, 4, 0, 0, 4,  //
    4, 0, 0, 4, 4, 0, 0, 4, 4, 0,  //
    0, 4, 4, 0, 0, 4, 4, 0, 0, 4,  //
    4, 0, 0, 4, 4, 0, 0, 4, 4, 0,  //
};
const std::array<std::uint8_t, 100> RedProfile = kRedProfile;

constexpr std::array<std::uint8_t, kW* kH> kPastePicture = MakePastePicture();
const std::array<std::uint8_t, kW* kH> PastePicture = kPastePicture;

namespace {

constexpr bool ZoomPictureValid() {
  for (std::size_t s = 0; s < kZoomPicture.size(); ++s) {
    if (kZoomPicture[s] > 10) return false;
    if (s >= kZoomPicture.size() - kZoomPictureSide && kZoomPicture[s] != 0) return false;
  }
  return true;
}
static_assert(ZoomPictureValid(), "steps 0..10, bottom row empty");

constexpr bool RedProfileValid() {
  for (std::uint8_t v : kRedProfile) {
    if (v > 4) return false;
  }
  return kRedProfile[99] == 0;
}
static_assert(RedProfileValid(), "levels 0..4, entry 100 black");

constexpr bool PastePictureValid() {
  for (std::uint8_t v : kPastePicture) {
    if (v != 0 && !InRamps(v)) return false;
  }
  return true;
}
static_assert(PastePictureValid(), "only the effect's ramps");

}  // namespace

}  // namespace quob
