// The fourth effect, run on its own: palette, tables, strips, the band frame by frame, timing.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "effects/mirrored_plasma.h"
#include "effects/mirrored_plasma_art.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::RunProcedure;
using testing::Snapshot;
using testing::TestHost;

constexpr std::uint8_t kEscapePress = 0x01;

struct PlasmaRun {
  int exit_code = -1;
  std::uint32_t retraces = 0;  // at the effect's return
  std::map<std::uint32_t, std::unique_ptr<DisplayFrame>> frames;
  std::uint8_t max_scan_line = 0;
};

// Runs the effect, keeping the frames shown at the given retraces.
PlasmaRun RunPlasma(const std::set<std::uint32_t>& keep, std::vector<TestHost::Key> keys = {}) {
  PlasmaRun run;
  TestHost host;
  host.keys = std::move(keys);
  host.on_retrace = [&](Pc& pc) {
    if (keep.count(pc.Retraces()))
      run.frames[pc.Retraces()] = std::make_unique<DisplayFrame>(Snapshot(pc));
  };
  run.exit_code = RunProcedure(host, MirroredPlasma);
  run.retraces = host.events.back().first;
  EXPECT_EQ(host.events.back().second, "Exit 0");
  run.max_scan_line = g_pc.crtc.Register(Crtc::kMaxScanLine);
  return run;
}

std::uint8_t Pixel(const DisplayFrame& f, int x, int y) { return f.pixels[y * 320 + x]; }

// Escape held from the start: one frame, the first of the script.
class PlasmaWithEscapeHeld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new PlasmaRun(RunPlasma({1}, {{0, kEscapePress}})); }
  static void TearDownTestSuite() { delete run_; }
  static const DisplayFrame& First() { return *run_->frames.at(1); }
  static PlasmaRun* run_;
};
PlasmaRun* PlasmaWithEscapeHeld::run_ = nullptr;

TEST_F(PlasmaWithEscapeHeld, DrawsExactlyOneFrame) {
  EXPECT_EQ(run_->exit_code, 0);
  EXPECT_EQ(run_->retraces, 1u);
  EXPECT_EQ(First().mode, 0x13);
  EXPECT_EQ(run_->max_scan_line, 1);
}

TEST_F(PlasmaWithEscapeHeld, PaletteFromThreeSines) {
  struct Case {
    int index;
    std::uint8_t red, green, blue;
  };
  for (const Case& c :
       {Case{0, 14, 0, 9}, Case{1, 19, 0, 9}, Case{128, 17, 0, 54}, Case{255, 14, 0, 9}}) {
    EXPECT_EQ(First().dac[c.index * 3 + 0], c.red) << "entry " << c.index;
    EXPECT_EQ(First().dac[c.index * 3 + 1], c.green) << "entry " << c.index;
    EXPECT_EQ(First().dac[c.index * 3 + 2], c.blue) << "entry " << c.index;
  }
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(First().dac[i * 3 + 0], 2);
    EXPECT_LE(First().dac[i * 3 + 0], 61);
    EXPECT_LE(First().dac[i * 3 + 1], 39);
    EXPECT_GE(First().dac[i * 3 + 2], 2);
    EXPECT_LE(First().dac[i * 3 + 2], 61);
  }
}

TEST_F(PlasmaWithEscapeHeld, TablesHitTheirEdgeValues) {
  const PlasmaTables& t = PlasmaTablesView();
  auto wave = [&](int i) { return static_cast<std::int8_t>(t[i]); };
  auto shift = [&](int i) { return static_cast<std::int8_t>(t[kPlasmaShiftBase + i]); };
  EXPECT_EQ(shift(0), 20);
  EXPECT_EQ(wave(0), 3);
  EXPECT_EQ(shift(1), 17);
  EXPECT_EQ(wave(180), 3);  // its real value lies just above 3
  EXPECT_EQ(wave(60), -1);
  EXPECT_EQ(wave(358), 40);
  EXPECT_EQ(wave(438), 20);
  EXPECT_EQ(shift(358), 24);
  // A wave lookup past the waves reads the shift entries that follow them.
  EXPECT_EQ(static_cast<std::int8_t>(t[518]), 4);
  EXPECT_EQ(shift(17), 4);
  int wave_min = 127, wave_max = -128, shift_min = 127, shift_max = -128;
  for (int i = 0; i < kPlasmaTableEntries; ++i) {
    wave_min = std::min<int>(wave_min, wave(i));
    wave_max = std::max<int>(wave_max, wave(i));
    shift_min = std::min<int>(shift_min, shift(i));
    shift_max = std::max<int>(shift_max, shift(i));
  }
  EXPECT_EQ(wave_min, -2);
  EXPECT_EQ(wave_max, 42);
  EXPECT_EQ(shift_min, -105);
  EXPECT_EQ(shift_max, 72);
}

TEST_F(PlasmaWithEscapeHeld, FirstFrameIsPhase358InAllFourQuarters) {
  // WaveTable[358] 40 + WaveTable[438] 20 + ShiftTable[358] 24.
  for (auto [x, y] : {std::pair{0, 20},
                      {1, 20},
                      {318, 20},
                      {319, 20},
                      {0, 179},
                      {1, 179},
                      {318, 179},
                      {319, 179}}) {
    EXPECT_EQ(Pixel(First(), x, y), 84) << x << "," << y;
  }
}

TEST_F(PlasmaWithEscapeHeld, StripsShadeOneIndexPerRow) {
  struct Strip {
    const std::uint8_t* art;
    int left, top;
    int top_row_index;
  };
  for (const Strip& s : {Strip{&kPlasmaStrips[0], 20, 5, 138},
                         Strip{&kPlasmaStrips[kPlasmaStripBytes], 10, 184, 18}}) {
    for (int j = 0; j < kPlasmaStripHeight; ++j) {
      int lit = 0;
      for (int x = 0; x < 320; ++x) {
        const int m = x - s.left;
        const bool inside = m >= 0 && m < kPlasmaStripWidth;
        const bool ink = inside && s.art[j * kPlasmaStripWidth + m] != 0;
        ASSERT_EQ(Pixel(First(), x, s.top + j), ink ? s.top_row_index - j : 0)
            << x << "," << s.top + j;
        lit += ink;
      }
      // The top and bottom rows are the ones that show the ends of the index run.
      if (j == 0 || j == kPlasmaStripHeight - 1) {
        EXPECT_GT(lit, 0) << "strip row " << j << " shows no ink";
      }
    }
  }
}

TEST(PlasmaArt, StripsUseOnlyShadeFour) {
  for (std::uint8_t p : kPlasmaStrips) ASSERT_TRUE(p == 0 || p == 4);
}

// An independent model of the band in double precision, which gives the same integers.
class BandModel {
 public:
  BandModel() {
    const double d = 0x1.1df24171ea000p-6;
    for (int i = 0; i <= 500; ++i) {
      t_[501 + i] = static_cast<std::uint8_t>(static_cast<int>(
          std::trunc(std::sin(i * d) * 60 + std::cos(2 * i * d) * 20 - std::sin(6 * i * d) * 30)));
      t_[i] = static_cast<std::uint8_t>(static_cast<int>(std::trunc(
          std::sin(9.0 * i * (1 + std::cos(3 * i * d)) * d * d) * 40 + std::cos(4 * i * d) * 3)));
    }
  }
  // The band pixel (x, y), 20 <= y <= 179, of the frame drawn with this phase.
  std::uint8_t At(int phase, int x, int y) const {
    const int c = (x < 160 ? x : 319 - x) / 2;
    const int r = y < 100 ? y - 20 : 179 - y;
    return static_cast<std::uint8_t>(t_[phase + c] + t_[phase + c + 80 - r] + t_[501 + phase]);
  }

 private:
  std::array<std::uint8_t, 1002> t_{};
};

// The whole script: frames at its start, around the first wrap of the phase and at its end.
class PlasmaScript : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kKept[] = {1, 2, 357, 358, 359, 360, 717, 1076, 1434, 1435};
  static void SetUpTestSuite() {
    run_ = new PlasmaRun(RunPlasma(std::set<std::uint32_t>(std::begin(kKept), std::end(kKept))));
  }
  static void TearDownTestSuite() { delete run_; }
  static const DisplayFrame& Frame(std::uint32_t retrace) { return *run_->frames.at(retrace); }
  static PlasmaRun* run_;
};
PlasmaRun* PlasmaScript::run_ = nullptr;

TEST_F(PlasmaScript, Lasts1435Retraces) {
  EXPECT_EQ(run_->exit_code, 0);
  EXPECT_EQ(run_->retraces, 1435u);
}

TEST_F(PlasmaScript, PhaseWrapReadsShiftEntriesAsWaves) {
  // Frame 359 has phase 359: band row 0, cell 79 is WaveTable[438] 20 + T[518] = ShiftTable[17] 4
  // + ShiftTable[359] 22.
  EXPECT_EQ(Pixel(Frame(359), 158, 20), 46);
  EXPECT_EQ(Pixel(Frame(359), 159, 20), 46);
  EXPECT_EQ(Pixel(Frame(359), 160, 20), 46);
}

TEST_F(PlasmaScript, EveryBandPixelFollowsThePhaseScript) {
  // Phases 358 down to 1, then three passes of 359 down to 1.
  auto phase_of = [](std::uint32_t frame) {
    return frame <= 358 ? 359 - static_cast<int>(frame)
                        : 359 - static_cast<int>((frame - 359) % 359);
  };
  const BandModel model;
  for (std::uint32_t frame : kKept) {
    const int phase = phase_of(frame);
    int wrong = 0;
    for (int y = 20; y <= 179; ++y) {
      for (int x = 0; x < 320; ++x) wrong += Pixel(Frame(frame), x, y) != model.At(phase, x, y);
    }
    EXPECT_EQ(wrong, 0) << "frame " << frame << " (phase " << phase << ")";
  }
}

TEST_F(PlasmaScript, RowsOutsideBandAndStripsStayColourZero) {
  for (std::uint32_t frame : {1u, 1435u}) {
    for (auto [first, last] : {std::pair{0, 4}, {15, 19}, {180, 183}, {194, 199}}) {
      for (int y = first; y <= last; ++y) {
        for (int x = 0; x < 320; ++x)
          ASSERT_EQ(Pixel(Frame(frame), x, y), 0) << frame << ": " << x << "," << y;
      }
    }
  }
}

TEST(Plasma, EscapeEndsTheEffectAtTheFrameInProgress) {
  const PlasmaRun run = RunPlasma({}, {{500, kEscapePress}});
  EXPECT_EQ(run.retraces, 500u);
}

}  // namespace
}  // namespace quob
