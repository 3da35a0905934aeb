#include "effects/spinning_shapes.h"

#include "effects/picture_store.h"
#include "effects/triangle_filler.h"
#include "runtime/machine_calls.h"
#include "show/display.h"
#include "show/numeric.h"

namespace quob {

namespace {

std::array<SpinEntry, kSpinSteps> SpinTable{};

constexpr std::uint16_t kStripOffset = 12000;  // row 150
constexpr int kFadeSteps = 61;
constexpr int kPhaseFrames = 500;
constexpr int kPhases = 4;
// Rows 0..151 of a page; the strip below keeps its place.
constexpr int kClearWords = 6080;

struct Corner {
  std::int8_t x, y, z;
};
struct Triangle {
  Corner a, b, c;
  std::uint8_t colour;
};
constexpr int kShapeSlots = 24;
std::array<Triangle, kShapeSlots> ShapeTable{};
std::array<ScreenPoint, kShapeSlots * 3> Projected{};
// Plane offset of the page being drawn: the one not on display.
std::uint16_t DrawPage = 0;

struct ShapeColour {
  std::uint8_t entry, red, green, blue;
};
constexpr ShapeColour kShapeColours[] = {
    {1, 20, 10, 20}, {2, 20, 8, 30},  {3, 20, 6, 40},  {4, 20, 4, 50},
    {5, 50, 10, 0},  {6, 53, 12, 0},  {7, 56, 14, 0},  {8, 60, 16, 0},
    {9, 0, 50, 0},   {10, 20, 50, 0}, {11, 40, 50, 0}, {12, 60, 50, 0},
    {40, 50, 0, 20}, {41, 20, 0, 50}, {42, 50, 40, 0}, {43, 0, 40, 0},
};

// Four petals around the y axis.
constexpr Triangle kPetals[] = {
    {{-40, 0, -40}, {0, 10, -90}, {40, 0, -40}, 40},
    {{-40, 0, 40}, {0, 10, 90}, {40, 0, 40}, 41},
    {{-40, 0, -40}, {-90, 10, 0}, {-40, 0, 40}, 42},
    {{40, 0, -40}, {90, 10, 0}, {40, 0, 40}, 43},
};

// A square plate and two open four-sided pyramids along the y axis.
constexpr Triangle kPlateAndPyramids[] = {
    {{-30, 0, -30}, {-30, 0, 30}, {30, 0, 30}, 3},
    {{-30, 0, -30}, {30, 0, -30}, {30, 0, 30}, 3},
    {{-30, 40, -30}, {-30, 40, 30}, {0, 90, 0}, 8},
    {{30, 40, -30}, {30, 40, 30}, {0, 90, 0}, 7},
    {{-30, 40, -30}, {30, 40, -30}, {0, 90, 0}, 6},
    {{-30, 40, 30}, {30, 40, 30}, {0, 90, 0}, 7},
    {{-30, -40, -30}, {-30, -40, 30}, {0, -90, 0}, 9},
    {{30, -40, -30}, {30, -40, 30}, {0, -90, 0}, 10},
    {{-30, -40, -30}, {30, -40, -30}, {0, -90, 0}, 11},
    {{-30, -40, 30}, {30, -40, 30}, {0, -90, 0}, 12},
};

// Four triangular pyramids along +y, -y, -x and +x; slot 0, the centre, grows with w.
constexpr Triangle kStar[] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 4},
    {{0, 30, 0}, {15, 90, -15}, {-15, 90, -15}, 6},
    {{0, 30, 0}, {15, 90, -15}, {0, 90, 15}, 7},
    {{0, 30, 0}, {-15, 90, -15}, {0, 90, 15}, 8},
    {{-15, 90, -15}, {15, 90, -15}, {0, 90, 15}, 9},
    {{0, -30, 0}, {15, -90, -15}, {-15, -90, -15}, 6},
    {{0, -30, 0}, {15, -90, -15}, {0, -90, 15}, 7},
    {{0, -30, 0}, {-15, -90, -15}, {0, -90, 15}, 8},
    {{-15, -90, -15}, {15, -90, -15}, {0, -90, 15}, 9},
    {{-30, 0, 0}, {-90, 15, -15}, {-90, -15, -15}, 6},
    {{-30, 0, 0}, {-90, 15, -15}, {-90, 0, 15}, 7},
    {{-30, 0, 0}, {-90, -15, -15}, {-90, 0, 15}, 8},
    {{-90, -15, -15}, {-90, 15, -15}, {-90, 0, 15}, 9},
    {{30, 0, 0}, {90, 15, -15}, {90, -15, -15}, 6},
    {{30, 0, 0}, {90, 15, -15}, {90, 0, 15}, 7},
    {{30, 0, 0}, {90, -15, -15}, {90, 0, 15}, 8},
    {{90, -15, -15}, {90, 15, -15}, {90, 0, 15}, 9},
};

template <std::size_t N>
int LoadShape(const Triangle (&shape)[N]) {
  for (std::size_t i = 0; i < N; ++i) ShapeTable[i] = shape[i];
  return static_cast<int>(N);
}

// Read with error checks off: a missing file leaves the store as it was, a short one replaces
// only its start. Read-only, so an installed picture that nobody may write still shows.
void ReadPicture() {
  const int handle = OpenFileForReading(kPictureFileName);
  ReadFile(handle, PictureStore.data(), kPictureStoreBytes);
  CloseFile(handle);
}

void SetPalette() {
  for (int i = 1; i <= 12; ++i) SetDacEntry(100 + i, 3 * i + 20, 5 * i, 4 * i + 10);
  for (int i = 14; i <= 24; ++i) SetDacEntry(100 + i, 5 * (i - 14) + 10, 0, 0);
  for (int i = 23; i <= 34; ++i) SetDacEntry(100 + i, 0, 0, 5 * (i - 24) + 5);
  for (int i = 33; i <= 44; ++i) SetDacEntry(100 + i, 0, 4 * (i - 34) + 20, 0);
  for (int i = 45; i <= 54; ++i) SetDacEntry(100 + i, 4 * (i - 45) + 25, 0, 4 * (i - 45) + 25);
  for (int i = 55; i <= 64; ++i) SetDacEntry(100 + i, 5 * (i - 54) + 5, 5 * (i - 54) + 5, 0);
  for (const ShapeColour& c : kShapeColours) SetDacEntry(c.entry, c.red, c.green, c.blue);
}

std::int8_t Percent(Extended x) {
  return static_cast<std::int8_t>(Trunc(static_cast<Extended>(100.0f) * x));
}

// The 16-bit sum, shifted right arithmetically.
int Shift8(int sum) { return static_cast<std::int16_t>(sum) >> 8; }

// The page cleared and the first n shapes of the table drawn into it, turned by spin. Never
// inlined into the frame loop (see ShowSequence).
[[gnu::noinline]] void DrawShapes(const SpinEntry& spin, int n) {
  SetPlaneMask(0x0F);
  PlanarScreen::Fill(DrawPage, 2 * kClearWords, 0);

  // Divided by 90 against the table's 100: the shape swells as it turns.
  const int ss = spin.s3 * spin.s1 / 90;
  const int sc = spin.s3 * spin.c1 / 90;
  const int cs = spin.c3 * spin.s1 / 90;
  const int cc = spin.c3 * spin.c1 / 90;

  for (int t = 0; t < n; ++t) {
    const Corner* corners[3] = {&ShapeTable[t].a, &ShapeTable[t].b, &ShapeTable[t].c};
    for (int k = 0; k < 3; ++k) {
      const int x = corners[k]->x;
      const int y = corners[k]->y;
      const int z = corners[k]->z;
      const int h = Shift8(y * spin.c3 + x * spin.s3);
      const int v = Shift8(x * cc - y * sc + z * spin.s1);
      const int d = Shift8(x * cs - y * ss + z * spin.c1);
      Projected[t * 3 + k] = {static_cast<std::int16_t>(160 + 2 * ((512 * h) / (d - 512))),
                              static_cast<std::int16_t>(60 + 2 * ((512 * v) / (d - 512)))};
    }
  }
  for (int t = 0; t < n; ++t) {
    FillTriangle(Projected[t * 3], Projected[t * 3 + 1], Projected[t * 3 + 2], ShapeTable[t].colour,
                 DrawPage);
  }
}

}  // namespace

void BuildSpinTable() {
  for (int e = 0; e < kSpinSteps; ++e) {
    const Extended triple = static_cast<Extended>(3 * e) * DegToRad;
    const Extended single = static_cast<Extended>(e) * DegToRad;
    SpinTable[e] = {Percent(Sin(triple)), Percent(Cos(triple)), Percent(Sin(single)),
                    Percent(Cos(single))};
  }
}

void CopyStrip(std::uint16_t o) {
  for (int b = kPictureStoreBytes - 1; b >= 0; --b) {
    SetPlaneMask(static_cast<std::uint8_t>(1 << (b % 4)));
    // 320 pixels are 80 bytes a row, so byte b lands at b div 4 in plane b mod 4.
    const auto offset = static_cast<std::uint16_t>(o + b / 4);
    PlanarScreen::Write(offset, PictureStore[b]);
    PlanarScreen::Write(static_cast<std::uint16_t>(offset + PlanarScreen::kPageBytes),
                        PictureStore[b]);
  }
}

void SpinningShapes() {
  ReadPicture();
  UnchainScreen();
  SetPalette();

  int e = 0;
  DrawPage = 0;
  bool end = false;
  int phase = 0;
  int f = 0;
  int s = 0;
  int w = 0;
  int n = 0;

  BuildSpinTable();
  ResetSpans();

  for (int i = 0; i < kFadeSteps; ++i) {
    SetDacEntry(0, i / 2, 0, i / 3);
    WaitRetrace();
  }
  CopyStrip(kStripOffset);

  for (;;) {
    if (++f == kPhaseFrames) {
      f = 0;
      if (++phase == kPhases) end = true;
    }
    const int wave = f <= kPhaseFrames / 2 ? f : kPhaseFrames - f;

    switch (phase) {
      case 0: {
        s = 50 * wave / 100;
        const int q = s / 4;
        const auto ps = static_cast<std::int8_t>(s);
        const auto ns = static_cast<std::int8_t>(-s);
        const auto pq = static_cast<std::int8_t>(q);
        const auto nq = static_cast<std::int8_t>(-q);
        ShapeTable[0] = {{ps, 0, 0}, {ns, 0, 0}, {0, ns, 0}, 5};
        ShapeTable[1] = {{pq, pq, 0}, {nq, pq, 0}, {0, ps, 0}, 10};
        n = 2;
        break;
      }
      case 1:
        n = LoadShape(kPetals);
        break;
      case 2:
        n = LoadShape(kPlateAndPyramids);
        break;
      case 3: {
        w = 50 * wave / 300;
        n = LoadShape(kStar);
        const auto pw = static_cast<std::int8_t>(w);
        const auto nw = static_cast<std::int8_t>(-w);
        ShapeTable[0] = {{nw, 0, nw}, {pw, 0, nw}, {0, 0, pw}, 4};
        break;
      }
      default:
        break;  // the last frame shows the last shape once more
    }

    if (++e == kSpinSteps) e = 0;
    DrawShapes(SpinTable[e], n);

    WaitRetrace();
    DrawPage = DrawPage == 0 ? PlanarScreen::kPageBytes : 0;
    SetDisplayStart(DrawPage);
    if (EscDown()) end = true;
    if (end) return;
  }
}

const std::array<SpinEntry, kSpinSteps>& SpinTableView() { return SpinTable; }

}  // namespace quob
