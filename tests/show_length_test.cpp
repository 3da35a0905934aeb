// The whole intro from the banner to the end: its length in retraces and how it ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/module_player.h"
#include "show/intro/show_sequence.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::TestHost;

constexpr std::uint8_t kEscapePress = 0x01;

struct ShowRun {
  int exit_code = -1;
  bool player_open = false;
  std::vector<std::pair<std::uint32_t, std::string>> events;

  std::vector<std::uint32_t> RetracesOf(const std::string& text) const {
    std::vector<std::uint32_t> out;
    for (const auto& [r, t] : events) {
      if (t == text) out.push_back(r);
    }
    return out;
  }
};

ShowRun RunShow(std::vector<TestHost::Key> keys = {}) {
  ShowRun run;
  TestHost host;
  host.keys = std::move(keys);
  host.on_retrace = [&](Pc& pc) {
    if (pc.Retraces() == 1) run.player_open = PlayerCardInUse() != 0;
  };
  run.exit_code = RunProgram(host, kIntroProgram, QUOB_DATA_DIR);
  run.events = host.events;
  return run;
}

// From the final mode set on: text mode, the music stopped, the player closed if it was open,
// and the exit, with nothing in between.
void ExpectEndOrder(const ShowRun& run) {
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> expected = {"SetVideoMode 0x03", "PlayerStop"};
  if (run.player_open) expected.push_back("PlayerClose");
  expected.push_back("Exit 0");
  ASSERT_GE(run.events.size(), expected.size());
  std::vector<std::string> tail;
  const std::uint32_t end = run.events.back().first;
  for (std::size_t i = run.events.size() - expected.size(); i < run.events.size(); ++i) {
    tail.push_back(run.events[i].second);
    EXPECT_EQ(run.events[i].first, end) << run.events[i].second << " after the last retrace";
  }
  EXPECT_EQ(tail, expected);
}

// The last two effects each start with a mode set; the show's end follows the fade.
void ExpectLastTwoEffects(const ShowRun& run, std::uint32_t plasma_retraces) {
  const auto graphics = run.RetracesOf("SetVideoMode 0x13");
  const auto text = run.RetracesOf("SetVideoMode 0x03");
  ASSERT_GE(graphics.size(), 2u);
  ASSERT_FALSE(text.empty());
  const std::uint32_t plasma_start = graphics[graphics.size() - 2];
  const std::uint32_t closing_start = graphics.back();
  EXPECT_EQ(closing_start - plasma_start, plasma_retraces);
  EXPECT_EQ(text.back() - closing_start, 129u);
}

class WholeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { run_ = new ShowRun(RunShow()); }
  static void TearDownTestSuite() { delete run_; }
  static ShowRun* run_;
};
ShowRun* WholeShow::run_ = nullptr;

TEST_F(WholeShow, Runs9377RetracesAfterTheBanner) {
  // 60 for the pause, then 3,659 + 2,033 + 2,061 + 1,435 + 129 in the five effects.
  const auto text = run_->RetracesOf("SetVideoMode 0x03");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), 9377u);
  // What the program tells hosts of its length (the video export's progress line).
  EXPECT_EQ(kIntroProgram.whole_run_retraces, text.back());
  ExpectLastTwoEffects(*run_, 1435);
}

TEST_F(WholeShow, EndsInTextModeThenStopsThenCloses) { ExpectEndOrder(*run_); }

TEST(WholeShowWithEscapeHeld, FadeStillRunsInFull) {
  // The plasma draws one frame; the closing effect has no Escape test.
  const ShowRun run = RunShow({{0, kEscapePress}});
  ExpectLastTwoEffects(run, 1);
  ExpectEndOrder(run);
}

}  // namespace
}  // namespace quob
