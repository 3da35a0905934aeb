// The fifth effect, run on its own: palette ramps, the picture and the volume fade.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effects/closing_picture.h"
#include "effects/closing_picture_art.h"
#include "player/module_player.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::RunProcedure;
using testing::Snapshot;
using testing::TestHost;

constexpr std::uint8_t kEscapePress = 0x01;
constexpr int kLeft = 110;
constexpr int kTop = 66;

struct ClosingRun {
  int exit_code = -1;
  std::vector<std::pair<std::uint32_t, std::string>> events;
  std::unique_ptr<DisplayFrame> first, last;
};

ClosingRun RunClosing(std::vector<TestHost::Key> keys = {}) {
  ClosingRun run;
  TestHost host;
  host.keys = std::move(keys);
  host.on_retrace = [&](Pc& pc) {
    if (pc.Retraces() == 1) run.first = std::make_unique<DisplayFrame>(Snapshot(pc));
    if (pc.Retraces() == 129) run.last = std::make_unique<DisplayFrame>(Snapshot(pc));
  };
  run.exit_code = RunProcedure(host, ClosingPicture);
  run.events = host.events;
  return run;
}

std::uint8_t Pixel(const DisplayFrame& f, int x, int y) { return f.pixels[y * 320 + x]; }

class ClosingPictureRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ClosingRun(RunClosing()); }
  static void TearDownTestSuite() { delete run_; }
  static ClosingRun* run_;
};
ClosingRun* ClosingPictureRun::run_ = nullptr;

TEST_F(ClosingPictureRun, LaterRampsWinAndUnwrittenEntriesKeepTheDefault) {
  const Dac::Table defaults = DefaultPalette();
  struct Case {
    int index;
    int red, green, blue;  // -1: the default palette's entry
  };
  const Case cases[] = {
      {1, 23, 5, 14},   {12, 56, 60, 58}, {14, 10, 0, 0},    {22, 50, 0, 0},  {23, 0, 0, 0},
      {24, 0, 0, 5},    {32, 0, 0, 45},   {33, 0, 16, 0},    {34, 0, 20, 0},  {44, 0, 60, 0},
      {45, 25, 0, 25},  {54, 61, 0, 61},  {55, 10, 10, 0},   {64, 55, 55, 0}, {0, -1, -1, -1},
      {13, -1, -1, -1}, {65, -1, -1, -1}, {255, -1, -1, -1},
  };
  const DisplayFrame& f = *run_->first;
  for (const Case& c : cases) {
    const int expected[3] = {c.red, c.green, c.blue};
    for (int k = 0; k < 3; ++k) {
      const int want = expected[k] < 0 ? defaults[c.index * 3 + k] : expected[k];
      EXPECT_EQ(f.dac[c.index * 3 + k], want) << "entry " << c.index << " component " << k;
    }
  }
  // Entry 13 sits between two ramps: it must still be the default, not black.
  EXPECT_NE(defaults[13 * 3 + 0] + defaults[13 * 3 + 1] + defaults[13 * 3 + 2], 0);
}

TEST_F(ClosingPictureRun, PictureAtItsPlaceWithZeroTransparent) {
  for (const DisplayFrame* f : {run_->first.get(), run_->last.get()}) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->mode, 0x13);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= kLeft && x < kLeft + kClosingPictureWidth && y >= kTop &&
                            y < kTop + kClosingPictureHeight;
        const std::uint8_t want =
            inside ? kClosingPicture[(y - kTop) * kClosingPictureWidth + (x - kLeft)] : 0;
        ASSERT_EQ(Pixel(*f, x, y), want) << "retrace " << f->retrace << " at " << x << "," << y;
      }
    }
  }
}

TEST(ClosingPictureArt, UsesTheShippedIndicesOnly) {
  std::set<int> used;
  for (std::uint8_t p : kClosingPicture) used.insert(p);
  EXPECT_EQ(used, (std::set<int>{0, 4, 6, 9, 36, 37, 39, 41, 43}));
}

// The volumes, each with the retrace at which it was sent, and the retrace of the return.
struct Fade {
  std::vector<std::pair<std::uint32_t, int>> volumes;
  std::uint32_t end = 0;
};

Fade FadeOf(const ClosingRun& run) {
  Fade fade;
  const std::string prefix = "PlayerSetVolume ";
  for (const auto& [retrace, text] : run.events) {
    if (text.rfind(prefix, 0) == 0)
      fade.volumes.emplace_back(retrace, std::stoi(text.substr(prefix.size())));
    if (text.rfind("Exit ", 0) == 0) fade.end = retrace;
  }
  return fade;
}

void ExpectFullFade(const ClosingRun& run) {
  EXPECT_EQ(run.exit_code, 0);
  const Fade fade = FadeOf(run);
  ASSERT_EQ(fade.volumes.size(), 129u);
  for (std::uint32_t k = 0; k < 129; ++k) {
    // Call k goes out before the k-th retrace wait: right after retrace k began.
    EXPECT_EQ(fade.volumes[k].first, k) << "call " << k;
    EXPECT_EQ(fade.volumes[k].second, static_cast<int>((128 - k) / 2)) << "call " << k;
  }
  EXPECT_EQ(fade.volumes.front().second, 64);
  EXPECT_EQ(fade.volumes[1].second, 63);
  EXPECT_EQ(fade.volumes[2].second, 63);
  EXPECT_EQ(fade.volumes[127].second, 0);
  EXPECT_EQ(fade.volumes[128].second, 0);
  EXPECT_EQ(fade.end, 129u);
}

TEST_F(ClosingPictureRun, FadesFrom64ToSilenceOneStepPerRetrace) {
  // Run on its own the effect never opens the player: the silent case keeps the full timing.
  EXPECT_EQ(PlayerCardInUse(), 0);
  ExpectFullFade(*run_);
}

TEST(ClosingPicture, EscapeHeldDoesNotShortenTheFade) {
  const ClosingRun run = RunClosing({{0, kEscapePress}, {60, kEscapePress}});
  ExpectFullFade(run);
}

}  // namespace
}  // namespace quob
