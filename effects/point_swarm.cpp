#include "effects/point_swarm.h"

#include "effects/point_swarm_art.h"
#include "show/display.h"
#include "show/numeric.h"

namespace quob {

namespace {

// Everything above this is foreground (logos, strip): points neither cover nor erase it.
constexpr std::uint8_t kForegroundAbove = 99;

constexpr std::uint16_t kSpawnDepth = 996;
constexpr std::uint16_t kMaxLive = 800;
constexpr std::uint8_t kFullLevel = 200;
constexpr std::uint16_t kHoldFrames = 720;
constexpr std::uint16_t kSwarmOnlyFrames = 600;

std::array<std::int16_t, kSwarmDirections> SwarmDirX;
std::array<std::int16_t, kSwarmDirections> SwarmDirY;

std::array<std::int16_t, kSwarmSlots> SwarmX;
std::array<std::int16_t, kSwarmSlots> SwarmY;
std::array<std::uint16_t, kSwarmSlots> SwarmDepth;
std::array<std::uint16_t, kSwarmSlots> SwarmLast;

std::array<std::uint16_t, kWobbleEntries> WobbleRows;
std::array<std::uint8_t, kWobbleEntries> WobbleCols;

std::uint16_t spawn_index;  // a
std::uint16_t live_count;

// The script state. The effect's description calls them f, L, s, h, w, M, B and E.
std::uint16_t frame_count;  // f
std::uint8_t level;         // L: the logos' scale, 0..200
std::uint8_t fade_step;     // s: 0 while rising, 3 while falling
std::uint16_t hold_count;   // h: frames at full level
std::uint8_t cycle_count;
std::uint8_t logo_pair;
std::uint8_t strip_picture;
std::uint16_t wobble_phase;  // w
std::uint16_t pair_gap;      // M: from the upper logo to the lower one
std::uint16_t anchor;        // B: where the upper logo starts
std::uint16_t last_offset;   // E: the last cell drawn

void SetPalette() {
  SetDacEntry(0, 0, 0, 10);
  for (int n = 1; n <= 63; ++n) {
    SetDacEntry(n, 64 - n, 64 - n, (64 - n) / 2);
  }
  for (int n = 101; n <= 112; ++n) {
    const int i = n - 100;
    SetDacEntry(n, 4 * i + 10, 5 * i, 3 * i + 20);
  }
  SetDacEntry(113, 63, 4, 3);
  for (int n = 114; n <= 123; ++n) {
    const int i = n - 100;
    SetDacEntry(n, 6 * (i - 14) + 5, i - 9, 2 * i - 23);
  }
  for (int n = 124; n <= 132; ++n) {
    const int i = n - 100;
    SetDacEntry(n, 1, 0, 5 * (i - 24) + 5);
  }
  for (int n = 133; n <= 144; ++n) {
    const int i = n - 100;
    SetDacEntry(n, 10, 4 * (i - 34) + 20, 20);
  }
  for (int n = 145; n <= 154; ++n) {
    const int i = n - 100;
    SetDacEntry(n, 4 * (i - 44) + 10, 0, 4 * (i - 44) + 20);
  }
  for (int n = 155; n <= 164; ++n) {
    const int i = n - 100;
    SetDacEntry(n, 5 * (i - 54) + 5, 5 * (i - 54) + 5, 0);
  }
  for (int n = 180; n <= 243; ++n) {
    SetDacEntry(n, n - 180, n - 180, n - 180);
  }
}

void BuildDirections() {
  for (int i = 0; i < kSwarmDirections; ++i) {
    const Extended angle = static_cast<Extended>(Random(370)) * DegToRad;
    SwarmDirX[i] = static_cast<std::int16_t>(Trunc(Sin(angle) * 80));
    SwarmDirY[i] = static_cast<std::int16_t>(Trunc(Cos(angle) * 20));
  }
}

void BuildWobble() {
  for (int j = 0; j < kWobbleEntries; ++j) {
    const Extended a2 = static_cast<Extended>(2 * j) * DegToRad;
    const Extended a4 = static_cast<Extended>(4 * j) * DegToRad;
    const Extended a5 = static_cast<Extended>(5 * j) * DegToRad;
    WobbleRows[j] = static_cast<std::uint16_t>(320 * Round(Sin(a2) * 6 + Sin(a4) * 6 + 67));
    WobbleCols[j] = static_cast<std::uint8_t>(Round(Sin(a5) * 5 + Cos(a2) * 6 + 60));
  }
}

void Spawn() {
  if (live_count >= kMaxLive) return;
  int k = 0;
  while (SwarmDepth[k] != 0) ++k;
  spawn_index = static_cast<std::uint16_t>(spawn_index + 1);
  if (spawn_index == 180) spawn_index = 0;
  SwarmX[k] = SwarmDirX[spawn_index];
  SwarmY[k] = SwarmDirY[spawn_index];
  SwarmDepth[k] = kSpawnDepth;
  ++live_count;
}

// The frame's work stays out of the effect's loop, never inlined (see ShowSequence).
[[gnu::noinline]] void MovePoints() {
  for (int k = kSwarmSlots - 1; k >= 0; --k) {
    if (Screen13::Read(SwarmLast[k]) <= kForegroundAbove) Screen13::Write(SwarmLast[k], 0);
    if (SwarmDepth[k] == 0) continue;

    const auto colour = static_cast<std::uint8_t>(SwarmDepth[k] / 16);
    SwarmDepth[k] = static_cast<std::uint16_t>(SwarmDepth[k] - 2);
    const std::int32_t d = SwarmDepth[k];
    // The two divisors differ on purpose: d across, d + 1 up and down.
    const std::int32_t x = (std::int32_t{SwarmX[k]} * 800) / d + 220;
    const std::int32_t y = (std::int32_t{SwarmY[k]} * 800) / (d + 1) + 100;
    if (x < 70 || x > 360 || y < 10 || y > 190) {
      SwarmDepth[k] = 0;
      --live_count;
      continue;
    }

    const auto offset = static_cast<std::uint16_t>(x + 320 - 320 * y);
    if (Screen13::Read(offset) > kForegroundAbove) continue;
    Screen13::Write(offset, colour);
    SwarmLast[k] = offset;
  }
}

// Returns false when the third cycle has ended.
bool ScriptStep() {
  level = static_cast<std::uint8_t>(level + 2 - fade_step);
  if (level > kFullLevel) {
    level = kFullLevel;
    ++hold_count;
    if (hold_count == kHoldFrames) {
      fade_step = 3;
      hold_count = 0;
    }
  }
  if (level == 0) {
    ++cycle_count;
    if (cycle_count == 2) strip_picture = 2;
    if (cycle_count == 3) return false;
    logo_pair = static_cast<std::uint8_t>(cycle_count + 1);
    fade_step = 0;
  }
  return true;
}

[[gnu::noinline]] void DrawLogos() {
  const LogoPair& pair = LogoPairs[logo_pair - 1];
  pair_gap = static_cast<std::uint16_t>(640 * (level / 4));
  anchor = static_cast<std::uint16_t>(anchor + (kFullLevel - level) / 2);
  std::uint16_t t = 0;
  for (int r = 0; r < kLogoHeight; ++r) {
    const auto row_start = static_cast<std::uint16_t>(anchor + 320 * (((level / 20) * r) / 10));
    for (int c = 0; c < kLogoWidth; ++c) {
      t = static_cast<std::uint16_t>(row_start + (c * level) / 100);
      const std::uint8_t up = pair.upper[r * kLogoWidth + c];
      const std::uint8_t low = pair.lower[r * kLogoWidth + c];
      Screen13::WriteWord(t, static_cast<std::uint16_t>(up | up << 8));
      Screen13::WriteWord(static_cast<std::uint16_t>(t + pair_gap),
                          static_cast<std::uint16_t>(low | low << 8));
      if (c == 0) {
        Screen13::WriteWord(static_cast<std::uint16_t>(t - 2), 0);
        Screen13::WriteWord(static_cast<std::uint16_t>(t + pair_gap - 2), 0);
      }
      if (c == kLogoWidth - 1) {
        Screen13::WriteWord(static_cast<std::uint16_t>(t + 2), 0);
        Screen13::WriteWord(static_cast<std::uint16_t>(t + pair_gap + 2), 0);
      }
    }
  }
  last_offset = t;
}

[[gnu::noinline]] void DrawStrip() {
  wobble_phase = static_cast<std::uint16_t>(wobble_phase + 1);
  if (wobble_phase == 360) wobble_phase = 0;
  const StripPicture& picture = StripPictures[strip_picture - 1];
  std::uint16_t offset = 0;
  for (int g = 60; g >= 1; --g) {
    for (int k = 1; k <= 55; ++k) {
      offset = static_cast<std::uint16_t>(320 * k + WobbleRows[g + wobble_phase] +
                                          WobbleCols[2 * wobble_phase + k + 1] + g + 60);
      const std::uint8_t v = picture[g + 60 * k];
      Screen13::WriteWord(offset, static_cast<std::uint16_t>(v | v << 8));
    }
  }
  last_offset = offset;
}

// The rows the pictures leave behind as they move; in strip frames the same runs fall elsewhere.
[[gnu::noinline]] void ClearRuns() {
  Screen13::Fill(static_cast<std::uint16_t>(last_offset + 120), 200, 0);
  Screen13::Fill(static_cast<std::uint16_t>(last_offset + 440), 200, 0);
  Screen13::Fill(static_cast<std::uint16_t>(last_offset + pair_gap + 120), 202, 0);
  Screen13::Fill(static_cast<std::uint16_t>(last_offset + pair_gap + 442), 200, 0);
  Screen13::Fill(static_cast<std::uint16_t>(anchor - 640), 200, 0);
  Screen13::Fill(static_cast<std::uint16_t>(anchor - 320), 200, 0);
  Screen13::Fill(static_cast<std::uint16_t>(anchor + pair_gap - 644), 200, 0);
  Screen13::Fill(static_cast<std::uint16_t>(anchor + pair_gap - 324), 200, 0);
}

[[gnu::noinline]] void ClearStripRectangle() {
  for (int y = 57; y <= 133; ++y) {
    Screen13::Fill(static_cast<std::uint16_t>(320 * y + 110), 82, 0);
  }
}

}  // namespace

void PointSwarm() {
  SetVideoMode(0x13);
  Screen13::Fill(0, Screen13::kShownBytes, 0);
  SetPalette();
  BuildDirections();

  SwarmX.fill(0);
  SwarmY.fill(0);
  SwarmDepth.fill(0);
  SwarmLast.fill(0);
  live_count = 0;
  spawn_index = 0;

  BuildWobble();

  frame_count = 0;
  level = 0;
  fade_step = 0;
  hold_count = 0;
  cycle_count = 0;
  logo_pair = 1;
  strip_picture = 1;
  wobble_phase = 0;
  pair_gap = 0;
  anchor = 0;
  last_offset = 0;

  for (;;) {
    Spawn();
    MovePoints();

    frame_count = static_cast<std::uint16_t>(frame_count + 1);
    if (frame_count > kSwarmOnlyFrames) {
      if (!ScriptStep()) return;
      anchor = static_cast<std::uint16_t>(29180 - 320 * (level / 4));
      if (hold_count == 0) {
        DrawLogos();
      } else {
        DrawStrip();
      }
      ClearRuns();
    }

    WaitRetrace();
    if (frame_count > kSwarmOnlyFrames) ClearStripRectangle();
    if (EscDown()) return;
  }
}

const std::array<std::int16_t, kSwarmDirections>& SwarmDirXView() { return SwarmDirX; }
const std::array<std::int16_t, kSwarmDirections>& SwarmDirYView() { return SwarmDirY; }
const std::array<std::uint16_t, kWobbleEntries>& WobbleRowsView() { return WobbleRows; }
const std::array<std::uint8_t, kWobbleEntries>& WobbleColsView() { return WobbleCols; }

PointSwarmCounters PointSwarmCountersView() {
  return {frame_count, level,     fade_step,     hold_count,
          cycle_count, logo_pair, strip_picture, live_count};
}

}  // namespace quob
