// The first effect: tables, the swarm's counts, the three-cycle script, the logo and strip
// geometry, the foreground rule, the end of the effect and its place in the show, checked on the
// frames it shows. Run on its own, frame k of the effect is shown at retrace k.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "effects/point_swarm.h"
#include "effects/point_swarm_art.h"
#include "show/intro/show_sequence.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::RunProcedure;
using testing::Snapshot;
using testing::TestHost;

constexpr std::uint8_t kEscapePress = 0x01;
constexpr std::uint32_t kEffectRetraces = 3659;

std::uint8_t Pixel(const DisplayFrame& f, int x, int y) { return f.pixels[y * 320 + x]; }

bool IsPointShade(std::uint8_t v) { return v >= 1 && v <= 62; }

std::uint64_t Hash(const DisplayFrame& f) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  mix(f.mode);
  for (int i = 0; i < f.width * f.height; ++i) mix(f.pixels[i]);
  for (std::uint8_t b : f.dac) mix(b);
  return h;
}

struct SwarmRun {
  int exit_code = -1;
  std::uint32_t end_retrace = 0;  // the retrace count at the exit
  std::string last_event;
  std::vector<PointSwarmCounters> counters;  // [k]: as frame k is shown
  std::vector<std::uint64_t> hashes;         // [k]: hash of the frame shown at retrace k
  std::map<std::uint32_t, std::unique_ptr<DisplayFrame>> frames;
  PointSwarmCounters final_counters{};
  std::unique_ptr<DisplayFrame> after_return;
};

// Runs the effect on its own, keeping the frames shown at the given retraces. watch (if given)
// sees every retrace's snapshot.
SwarmRun RunSwarm(const std::set<std::uint32_t>& keep, std::vector<TestHost::Key> keys = {},
                  const std::function<void(std::uint32_t, const DisplayFrame&)>& watch = nullptr) {
  SwarmRun run;
  run.counters.resize(1);
  run.hashes.resize(1);
  auto frame = std::make_unique<DisplayFrame>();
  TestHost host;
  host.keys = std::move(keys);
  host.on_retrace = [&](Pc& pc) {
    const std::uint32_t r = pc.Retraces();
    RenderDisplay(pc, *frame);
    run.counters.push_back(PointSwarmCountersView());
    run.hashes.push_back(Hash(*frame));
    if (watch) watch(r, *frame);
    if (keep.count(r)) run.frames[r] = std::make_unique<DisplayFrame>(*frame);
  };
  run.exit_code = RunProcedure(host, PointSwarm);
  run.end_retrace = host.events.back().first;
  run.last_event = host.events.back().second;
  run.final_counters = PointSwarmCountersView();
  run.after_return = std::make_unique<DisplayFrame>(Snapshot(g_pc));
  return run;
}

TEST(SwarmArt, PicturesUseTheirColourRanges) {
  for (const LogoPair& pair : LogoPairs) {
    for (const LogoPicture* picture : {&pair.upper, &pair.lower}) {
      int drawn = 0;
      for (std::uint8_t v : *picture) {
        EXPECT_TRUE(v == 0 || (v >= 101 && v <= 164)) << int{v};
        drawn += v != 0;
      }
      EXPECT_GT(drawn, 100);  // lettering, not an empty picture
    }
  }
  for (const StripPicture& picture : StripPictures) {
    std::set<std::uint8_t> levels;
    for (int i = 61; i <= 3360; ++i) {
      EXPECT_TRUE(picture[i] >= 180 && picture[i] <= 243) << i;
      levels.insert(picture[i]);
    }
    EXPECT_GT(levels.size(), 32u);  // shaded, not flat
  }
}

// ---------------------------------------------------------------------------------------------
// Escape held from the start: the whole set-up, then one frame with one point.

class SwarmWithEscapeHeld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new SwarmRun(RunSwarm({1}, {{0, kEscapePress}})); }
  static void TearDownTestSuite() { delete run_; }
  static const DisplayFrame& First() { return *run_->frames.at(1); }
  static SwarmRun* run_;
};
SwarmRun* SwarmWithEscapeHeld::run_ = nullptr;

TEST_F(SwarmWithEscapeHeld, ReturnsAfterOneFrame) {
  EXPECT_EQ(run_->exit_code, 0);
  EXPECT_EQ(run_->last_event, "Exit 0");
  EXPECT_EQ(run_->end_retrace, 1u);
  EXPECT_EQ(run_->final_counters.frame, 1);
  EXPECT_EQ(run_->final_counters.live, 1);
}

TEST_F(SwarmWithEscapeHeld, FirstFrameShowsOnePointOfShade62At128_119) {
  const DisplayFrame& f = First();
  ASSERT_EQ(f.mode, 0x13);
  EXPECT_EQ(Pixel(f, 128, 119), 62);
  int lit = 0;
  for (int i = 0; i < 320 * 200; ++i) lit += f.pixels[i] != 0;
  EXPECT_EQ(lit, 1);
}

TEST_F(SwarmWithEscapeHeld, Palette) {
  struct Case {
    int index;
    std::uint8_t red, green, blue;
  };
  const Case cases[] = {
      {0, 0, 0, 10},     {1, 63, 63, 31},   {62, 2, 2, 1},     {63, 1, 1, 0},     {101, 14, 5, 23},
      {112, 58, 60, 56}, {113, 63, 4, 3},   {114, 5, 5, 5},    {123, 59, 14, 23}, {124, 1, 0, 5},
      {132, 1, 0, 45},   {133, 10, 16, 20}, {144, 10, 60, 20}, {145, 14, 0, 24},  {154, 50, 0, 60},
      {155, 10, 10, 0},  {164, 55, 55, 0},  {180, 0, 0, 0},    {211, 31, 31, 31}, {243, 63, 63, 63},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(First().dac[c.index * 3 + 0], c.red) << "entry " << c.index;
    EXPECT_EQ(First().dac[c.index * 3 + 1], c.green) << "entry " << c.index;
    EXPECT_EQ(First().dac[c.index * 3 + 2], c.blue) << "entry " << c.index;
  }
  // Entries the effect does not write keep the mode set's default palette.
  const Dac::Table defaults = DefaultPalette();
  for (int index : {64, 100, 165, 179, 244, 255}) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(First().dac[index * 3 + k], defaults[index * 3 + k]) << index;
  }
}

TEST_F(SwarmWithEscapeHeld, DirectionTablesFromTheFirst181Draws) {
  struct Row {
    int i;
    std::int16_t x, y;
  };
  const Row rows[] = {{0, 0, 20},   {1, -35, -17}, {2, -12, -19},  {3, -44, 16},
                      {4, 64, -11}, {5, -4, 19},   {179, 57, -13}, {180, -17, -19}};
  for (const Row& r : rows) {
    EXPECT_EQ(SwarmDirXView()[r.i], r.x) << "entry " << r.i;
    EXPECT_EQ(SwarmDirYView()[r.i], r.y) << "entry " << r.i;
  }
  for (int i = 0; i < kSwarmDirections; ++i) {
    const int x = SwarmDirXView()[i], y = SwarmDirYView()[i];
    EXPECT_TRUE(x >= -79 && x <= 79 && y >= -19 && y <= 20) << "entry " << i;
  }
}

TEST_F(SwarmWithEscapeHeld, WobbleTables) {
  struct Row {
    int j;
    int row, shift;
  };
  for (const Row& r : {Row{0, 67, 66}, Row{1, 68, 66}, Row{15, 75, 70}, Row{45, 73, 56},
                       Row{90, 67, 59}, Row{100, 69, 58}, Row{1000, 69, 51}}) {
    EXPECT_EQ(WobbleRowsView()[r.j], 320 * r.row) << "entry " << r.j;
    EXPECT_EQ(WobbleColsView()[r.j], r.shift) << "entry " << r.j;
  }
}

TEST(SwarmEscape, IsLookedAtOnlyAtTheEndOfAFrame) {
  // Pressed as frame 700 is shown: frame 700 is the last; released before the test of frame 701
  // it changes nothing.
  SwarmRun pressed = RunSwarm({}, {{700, kEscapePress}});
  EXPECT_EQ(pressed.end_retrace, 700u);
  EXPECT_EQ(pressed.final_counters.frame, 700);

  SwarmRun tapped = RunSwarm({}, {{700, kEscapePress}, {700, 0x81}}, nullptr);
  EXPECT_EQ(tapped.end_retrace, kEffectRetraces);
}

// ---------------------------------------------------------------------------------------------
// The whole effect, run once for the suite.

constexpr int kLogoTop = 41, kLowerTop = 141, kLogoLeft = 60;

struct ForegroundWatch {
  std::unique_ptr<DisplayFrame> reference;  // frame 700: pair 1 at full size
  int changed_foreground = 0;               // pixels above 99 that changed during the hold
  int foreground_pixels = 0;
  int points_in_logo_rows = 0;      // point shades seen on the logo rows during the hold
  int strip_outside_rectangle = 0;  // grey levels seen outside x 110..191, y 57..133
  int min_strip_pixels = 1 << 30;
};

bool InStripRectangle(int x, int y) { return x >= 110 && x <= 191 && y >= 57 && y <= 133; }

class WholeSwarm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    watch_ = new ForegroundWatch;
    run_ = new SwarmRun(
        RunSwarm({1, 8, 30, 98, 601, 700, 701, 1720, 2740, 2742, kEffectRetraces}, {},
                 [](std::uint32_t r, const DisplayFrame& f) {
                   ForegroundWatch& w = *watch_;
                   if (r == 700) w.reference = std::make_unique<DisplayFrame>(f);
                   if (r > 700 && r < 1420) {
                     int strip = 0;
                     for (int y = 0; y < 200; ++y) {
                       for (int x = 0; x < 320; ++x) {
                         const std::uint8_t v = Pixel(f, x, y);
                         if (v >= 180) {
                           ++strip;
                           if (!InStripRectangle(x, y)) ++w.strip_outside_rectangle;
                         }
                         if (InStripRectangle(x, y)) continue;
                         const std::uint8_t before = Pixel(*w.reference, x, y);
                         if (before > 99) {
                           ++w.foreground_pixels;
                           if (v != before) ++w.changed_foreground;
                         }
                         const bool logo_row = (y >= kLogoTop && y < kLogoTop + 10) ||
                                               (y >= kLowerTop && y < kLowerTop + 10);
                         if (logo_row && x >= kLogoLeft && x < kLogoLeft + 200 && IsPointShade(v))
                           ++w.points_in_logo_rows;
                       }
                     }
                     if (strip < w.min_strip_pixels) w.min_strip_pixels = strip;
                   }
                 }));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete watch_;
  }
  static SwarmRun* run_;
  static ForegroundWatch* watch_;
};
SwarmRun* WholeSwarm::run_ = nullptr;
ForegroundWatch* WholeSwarm::watch_ = nullptr;

TEST_F(WholeSwarm, ReturnsOnFrame3660BeforeItsRetraceWait) {
  EXPECT_EQ(run_->exit_code, 0);
  EXPECT_EQ(run_->last_event, "Exit 0");
  EXPECT_EQ(run_->end_retrace, kEffectRetraces);
  EXPECT_EQ(run_->final_counters.frame, 3660);
  EXPECT_EQ(run_->final_counters.level, 0);
  EXPECT_EQ(run_->final_counters.cycles, 3);
  EXPECT_EQ(run_->after_return->mode, 0x13);
}

TEST_F(WholeSwarm, LastFrameMovesThePointsButDrawsNoPictures) {
  // Frame 3660 moves the points and returns. Frame 3659 cleared rows 89 and 90 from x 159 on after
  // its points; a draw step at level 0 would clear them again from x 160 after the points of frame
  // 3660, and these points would not be there.
  const DisplayFrame& f = *run_->after_return;
  int points = 0;
  for (int y = 89; y <= 90; ++y) {
    for (int x = 160; x < 320; ++x) points += IsPointShade(Pixel(f, x, y));
  }
  EXPECT_GT(points, 0);
  // And it differs from the last frame shown only by points.
  const DisplayFrame& last = *run_->frames.at(kEffectRetraces);
  for (int i = 0; i < 320 * 200; ++i) {
    if (f.pixels[i] == last.pixels[i]) continue;
    EXPECT_TRUE(
        (f.pixels[i] == 0 || IsPointShade(f.pixels[i])) &&
        (last.pixels[i] == 0 || IsPointShade(last.pixels[i]) || InStripRectangle(i % 320, i / 320)))
        << "pixel " << i % 320 << "," << i / 320;
  }
}

TEST_F(WholeSwarm, SwarmLandmarks) {
  // Pixels worked out from the swarm's rules. Frame 8 tells the two divisors apart (d across,
  // d + 1 up and down); at frame 30 two points share a pixel, and because slots run from 800 down
  // to 0 the higher slot erases it before the lower one draws there. Frame 98: the first point
  // (slot 0, direction (-35, -17)) at depth 800, x = 185, y = 84, shade 802 / 16.
  struct Landmark {
    std::uint32_t frame;
    int x, y;
    std::uint8_t value;
  };
  for (const Landmark& m :
       {Landmark{1, 128, 119, 62}, Landmark{8, 121, 94, 61}, Landmark{8, 121, 93, 0},
        Landmark{30, 213, 99, 60}, Landmark{98, 121, 122, 50}}) {
    EXPECT_EQ(Pixel(*run_->frames.at(m.frame), m.x, m.y), m.value) << "frame " << m.frame;
  }
}

TEST_F(WholeSwarm, SwarmCounts) {
  // One point a frame and none leaves before frame 294.
  for (int k = 1; k < 294; ++k) ASSERT_EQ(run_->counters[k].live, k) << "frame " << k;
  EXPECT_LT(run_->counters[294].live, 294);
  EXPECT_EQ(run_->counters[600].live, 353);
  int most = 0;
  for (std::size_t k = 1; k < run_->counters.size(); ++k)
    most = std::max<int>(most, run_->counters[k].live);
  EXPECT_LE(most, 365);
  EXPECT_GE(most, 353);
}

// The level of frame k by the script: 600 frames of swarm, then three cycles of 100 rising
// frames, 720 at the top and 200 falling.
int ScriptLevel(int k) {
  if (k <= 600) return 0;
  const int p = (k - 601) % 1020;
  if (p < 100) return 2 * (p + 1);
  if (p < 820) return 200;
  return 199 - (p - 820);
}

TEST_F(WholeSwarm, LevelRisesInEvenStepsHoldsAndFallsInSingleSteps) {
  for (int k = 1; k <= static_cast<int>(kEffectRetraces); ++k) {
    ASSERT_EQ(run_->counters[k].level, ScriptLevel(k)) << "frame " << k;
    ASSERT_EQ(run_->counters[k].frame, k);
  }
  struct Phase {
    int frame, level, fade, hold;
  };
  for (const Phase& p :
       {Phase{601, 2, 0, 0}, Phase{700, 200, 0, 0}, Phase{701, 200, 0, 1}, Phase{1419, 200, 0, 719},
        Phase{1420, 200, 3, 0}, Phase{1421, 199, 3, 0}, Phase{1620, 0, 0, 0}, Phase{1621, 2, 0, 0},
        Phase{2439, 200, 0, 719}, Phase{3659, 1, 3, 0}}) {
    const PointSwarmCounters& c = run_->counters[p.frame];
    EXPECT_EQ(c.level, p.level) << "frame " << p.frame;
    EXPECT_EQ(c.fade_step, p.fade) << "frame " << p.frame;
    EXPECT_EQ(c.hold, p.hold) << "frame " << p.frame;
  }
}

TEST_F(WholeSwarm, CycleChanges) {
  struct Change {
    int frame, cycles, pair, strip;
  };
  for (const Change& c : {Change{1, 0, 1, 1}, Change{1619, 0, 1, 1}, Change{1620, 1, 2, 1},
                          Change{2639, 1, 2, 1}, Change{2640, 2, 3, 2}, Change{3659, 2, 3, 2}}) {
    EXPECT_EQ(run_->counters[c.frame].cycles, c.cycles) << "frame " << c.frame;
    EXPECT_EQ(run_->counters[c.frame].logo_pair, c.pair) << "frame " << c.frame;
    EXPECT_EQ(run_->counters[c.frame].strip_picture, c.strip) << "frame " << c.frame;
  }
}

TEST_F(WholeSwarm, LogoPairsAtFullSize) {
  // At level 200 each picture byte is two pixels: upper at x 60..259, y 41..50, lower at y
  // 141..150, with the cleared pixels either side.
  for (const auto& [retrace, pair] :
       {std::pair{700u, 0}, std::pair{1720u, 1}, std::pair{2740u, 2}}) {
    const DisplayFrame& f = *run_->frames.at(retrace);
    const LogoPair& logos = LogoPairs[pair];
    int mismatches = 0;
    for (int r = 0; r < kLogoHeight; ++r) {
      for (int c = 0; c < kLogoWidth; ++c) {
        for (int dx = 0; dx < 2; ++dx) {
          mismatches +=
              Pixel(f, kLogoLeft + 2 * c + dx, kLogoTop + r) != logos.upper[r * kLogoWidth + c];
          mismatches +=
              Pixel(f, kLogoLeft + 2 * c + dx, kLowerTop + r) != logos.lower[r * kLogoWidth + c];
        }
      }
      for (int x : {58, 59, 260, 261}) {
        mismatches += Pixel(f, x, kLogoTop + r) != 0;
        mismatches += Pixel(f, x, kLowerTop + r) != 0;
      }
    }
    EXPECT_EQ(mismatches, 0) << "retrace " << retrace;
    // The eight runs clear two rows above and two below each picture after the points.
    struct Run {
      int y, first_x, last_x;
    };
    for (const Run& run :
         {Run{39, 60, 259}, Run{40, 60, 259}, Run{51, 58, 257}, Run{52, 58, 257}, Run{139, 56, 255},
          Run{140, 56, 255}, Run{151, 58, 259}, Run{152, 60, 259}}) {
      for (int x = run.first_x; x <= run.last_x; ++x) {
        ASSERT_EQ(Pixel(f, x, run.y), 0) << "retrace " << retrace << " at " << x << "," << run.y;
      }
    }
  }
}

TEST_F(WholeSwarm, FirstScriptFrameDrawsBothPicturesOnRow91) {
  // Level 2: no gap between the pictures, both land on x 159..161 of row 91, the lower last.
  const DisplayFrame& f = *run_->frames.at(601);
  const LogoPicture& lower = LogoPairs[0].lower;
  EXPECT_EQ(Pixel(f, 159, 91), lower[9 * kLogoWidth + 49]);
  EXPECT_EQ(Pixel(f, 160, 91), lower[9 * kLogoWidth + 99]);
  EXPECT_EQ(Pixel(f, 161, 91), lower[9 * kLogoWidth + 99]);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (y == 91 && x >= 159 && x <= 161) continue;
      EXPECT_LE(Pixel(f, x, y), 62) << x << "," << y;
    }
  }
}

TEST_F(WholeSwarm, StripCellsFollowTheWobble) {
  // Cell (g, k) of the strip picture lands at row WobbleRows[g + w] / 320 + k, column g + 60 +
  // WobbleCols[2w + k + 1]; the cells picked use table entries 1, 15 and 45 (rows 68, 75, 73;
  // shifts 70 and 56). Frame 701 has w = 1; frame 2742, the second of cycle 3's strip frames,
  // has w = 0 again after 1,439 steps. A right-hand pixel with shift 70 and both pixels of column
  // 1 are drawn last.
  struct Cell {
    std::uint32_t frame;
    int picture, g, k, x, y;
  };
  for (const Cell& c : {Cell{701, 0, 14, 12, 145, 87}, Cell{2742, 1, 15, 14, 146, 89},
                        Cell{2742, 1, 1, 14, 131, 82}, Cell{2742, 1, 1, 14, 132, 82},
                        Cell{2742, 1, 1, 44, 117, 112}, Cell{2742, 1, 1, 44, 118, 112}}) {
    EXPECT_EQ(Pixel(*run_->frames.at(c.frame), c.x, c.y), StripPictures[c.picture][c.g + 60 * c.k])
        << "frame " << c.frame << " cell " << c.g << "," << c.k;
  }
}

TEST_F(WholeSwarm, PointsNeitherCoverNorEraseTheForeground) {
  // While the pair stands (frames 701..1419) points keep passing over the logo rows, yet every
  // logo pixel above 99 stays as frame 700 drew it.
  ASSERT_NE(watch_->reference, nullptr);
  EXPECT_GT(watch_->foreground_pixels, 0);
  EXPECT_GT(watch_->points_in_logo_rows, 0);
  EXPECT_EQ(watch_->changed_foreground, 0);
}

TEST_F(WholeSwarm, StripStaysInItsRectangle) {
  EXPECT_EQ(watch_->strip_outside_rectangle, 0);
  // 60 columns of 55 rows, each cell two pixels wide where it does not overlap its neighbour.
  EXPECT_GE(watch_->min_strip_pixels, 55 * 55);
}

TEST_F(WholeSwarm, SameFramesOnEveryRun) {
  SwarmRun again = RunSwarm({});
  ASSERT_EQ(again.hashes.size(), run_->hashes.size());
  for (std::size_t k = 1; k < again.hashes.size(); ++k)
    ASSERT_EQ(again.hashes[k], run_->hashes[k]) << "frame " << k;
}

TEST_F(WholeSwarm, InTheShowFrameKIsShownAtRetrace60PlusK) {
  TestHost host;
  host.stop_after = 60 + kEffectRetraces;
  std::vector<std::uint64_t> shown;
  auto frame = std::make_unique<DisplayFrame>();
  host.on_retrace = [&](Pc& pc) {
    if (pc.Retraces() <= 60) return;
    RenderDisplay(pc, *frame);
    shown.push_back(Hash(*frame));
  };
  RunProgram(host, kIntroProgram, QUOB_DATA_DIR);
  ASSERT_EQ(shown.size(), kEffectRetraces);
  for (std::uint32_t k = 1; k <= kEffectRetraces; ++k)
    ASSERT_EQ(shown[k - 1], run_->hashes[k]) << "frame " << k;
}

}  // namespace
}  // namespace quob
