#include "effects/zoom_trail.h"

#include "effects/picture_store.h"
#include "effects/zoom_trail_art.h"
#include "show/display.h"
#include "show/numeric.h"

namespace quob {

namespace {

std::array<std::int16_t, kZoomSteps> ZoomColumn{};
std::array<std::uint16_t, kZoomSteps> ZoomRow{};

constexpr int kRowBytes = Screen13::kWidth;
constexpr std::uint16_t kFirstZ = 230;
constexpr std::uint16_t kLastZoomedZ = 2 * (kZoomSteps - 1);
constexpr std::uint16_t kPasteZ = 2200;
constexpr std::uint16_t kEndZ = 4000;
constexpr int kPasteLeft = 80;
constexpr int kPasteTop = 40;
constexpr std::uint8_t kWipeLine = 243;
// Stored in extended precision, as the tables are defined.
constexpr Extended kColumnStep = 1.4L;

void FillRow(int row, std::uint8_t colour) {
  Screen13::Fill(static_cast<std::uint16_t>(row * kRowBytes), kRowBytes, colour);
}

// 101..150 blues, 151..200 blue with rising red: the two bands of the opening wipe.
void SetWipePalette() {
  for (int n = 101; n <= 150; ++n) SetDacEntry(n, 0, 0, n - 90);
  for (int n = 151; n <= 200; ++n) SetDacEntry(n, n - 151, 0, n - 141);
}

}  // namespace

void SetPicturePalette() {
  for (int n = 201; n <= 212; ++n) {
    const int j = n - 200;
    SetDacEntry(n, 4 * j + 10, 5 * j, 3 * j + 20);
  }
  for (int n = 214; n <= 222; ++n) {
    const int j = n - 200;
    SetDacEntry(n, 5 * (j - 14) + 5, 0, 0);
  }
  for (int n = 223; n <= 232; ++n) {
    const int j = n - 200;
    SetDacEntry(n, 0, 0, 5 * (j - 24) + 5);
  }
  for (int n = 233; n <= 244; ++n) {
    const int j = n - 200;
    SetDacEntry(n, 0, 4 * (j - 34) + 20, 0);
  }
  for (int n = 245; n <= 254; ++n) {
    const int j = n - 200;
    SetDacEntry(n, 4 * (j - 44) + 10, 0, 4 * (j - 44) + 20);
  }
  SetDacEntry(255, 10, 10, 0);
  SetDacEntry(0, 0, 0, 0);
}

namespace {

void OpeningWipe() {
  for (int n = 0; n <= 48; ++n) {
    const auto lower = static_cast<std::uint8_t>(101 + n);
    const auto upper = static_cast<std::uint8_t>(152 + n);
    FillRow(100 + 2 * n, lower);
    FillRow(101 + 2 * n, lower);
    FillRow(101 - 2 * n, upper);
    FillRow(102 - 2 * n, upper);
    WaitRetrace();
  }
}

// Two lines of 243 part from the middle and leave black between them.
void ClosingWipe() {
  for (int n = 0; n <= 98; ++n) {
    FillRow(100 + n, 0);
    FillRow(101 + n, kWipeLine);
    FillRow(100 - n, kWipeLine);
    FillRow(101 - n, 0);
    WaitRetrace();
  }
}

// Never inlined into the frame loop (see ShowSequence).
// The picture turned by a half turn, each pixel a 4 x 2 block, spaced z/500 across and z/1000
// down from the path's point for this z.
[[gnu::noinline]] void DrawZoomed(std::uint16_t z, std::uint8_t shift) {
  const std::uint16_t i = z / 2;
  const std::int32_t origin_x = ZoomColumn[i];
  const std::int32_t origin_y = ZoomRow[i] / kRowBytes;
  for (int s = 0; s < kZoomPictureSide * kZoomPictureSide; ++s) {
    const std::uint8_t p = ZoomPicture[s];
    if (p == 0) continue;
    const std::int32_t u = kZoomPictureSide - s % kZoomPictureSide;
    const std::int32_t v = kZoomPictureSide - s / kZoomPictureSide;
    // u x z reaches 76,080 for blocks that are drawn: the products need more than 16 bits.
    const std::int32_t x = origin_x + u * z / 500;
    if (x < 0 || x > 316) continue;
    const std::int32_t y = origin_y + v * z / 1000;
    const auto colour = static_cast<std::uint8_t>(p + shift);
    const auto pair = static_cast<std::uint16_t>(colour << 8 | colour);
    const auto offset = static_cast<std::uint16_t>(y * kRowBytes + x);
    Screen13::WriteWord(offset, pair);
    Screen13::WriteWord(static_cast<std::uint16_t>(offset + 2), pair);
    Screen13::WriteWord(static_cast<std::uint16_t>(offset + kRowBytes), pair);
    Screen13::WriteWord(static_cast<std::uint16_t>(offset + kRowBytes + 2), pair);
  }
}

void PastePictureOnce() {
  for (int r = 0; r < kPastePictureHeight; ++r) {
    for (int c = 0; c < kPastePictureWidth; ++c) {
      const std::uint8_t b = PictureStore[r * kPastePictureWidth + c];
      if (b != 0)
        Screen13::Write(static_cast<std::uint16_t>((kPasteTop + r) * kRowBytes + kPasteLeft + c),
                        b);
    }
  }
}

// Moves every trail colour 11 entries up (mod 100), one entry at a time through the DAC, so an
// entry rewritten early in the pass is read again later in it. Entry 11 is never a target.
[[gnu::noinline]] void RotateTrailPalette() {
  for (int n = 99; n >= 1; --n) {
    const DacColour c = GetDacEntry(static_cast<std::uint8_t>(n));
    int t = n + 11;
    if (t > 100) t -= 100;
    SetDacEntry(t, c.red, c.green, 16);
  }
}

}  // namespace

void BuildZoomTables() {
  for (int i = 0; i < kZoomSteps; ++i) {
    const Extended column = Sin((i + 50) * kColumnStep * DegToRad) * 20.0f +
                            Cos(i * DegToRad) * 20.0f + static_cast<Extended>(i / 3) - 35.0f;
    ZoomColumn[i] = static_cast<std::int16_t>(Trunc(column));
    ZoomRow[i] = static_cast<std::uint16_t>(kRowBytes * Trunc(Sin(i * DegToRad) * 50.0f + 70.0f));
  }
}

void ZoomTrail() {
  SetWipePalette();
  BuildZoomTables();
  SetPicturePalette();
  OpeningWipe();
  for (int n = 1; n <= 100; ++n) SetDacEntry(n, 14 * RedProfile[n - 1], 0, 0);

  std::uint8_t shift = 0;
  std::uint16_t z = kFirstZ;
  for (;;) {
    if (z <= kLastZoomedZ) DrawZoomed(z, shift);
    if (z == kPasteZ) PastePictureOnce();
    if (EscDown()) break;
    shift = static_cast<std::uint8_t>(shift + 10);
    if (shift == 100) shift = 0;
    RotateTrailPalette();
    WaitRetrace();
    z = static_cast<std::uint16_t>(z + 2);
    if (z == kEndZ) break;
  }
  ClosingWipe();
}

const std::array<std::int16_t, kZoomSteps>& ZoomColumnView() { return ZoomColumn; }
const std::array<std::uint16_t, kZoomSteps>& ZoomRowView() { return ZoomRow; }

}  // namespace quob
