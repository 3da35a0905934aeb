// The transport's deferred mixing: run ahead to a retrace with every mix owed, as a seek does,
// the music then goes on exactly as the capture mixes it from that retrace's sample frame,
// wherever the target lies (before the music starts, in an effect, inside the fade), also after
// a run left halfway with its mixes owed, as a second seek leaves the first. Natively the owed
// mixes are made on a thread of their own: run under ThreadSanitizer by the test script.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/transport/transport_mix.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/timing.h"
#include "runtime/runtime.h"
#include "show/intro/show_sequence.h"
#include "support/run_tool.h"

namespace quob {
namespace {

constexpr std::uint32_t kHeardRetraces = 40;

// Owes every mix up to `target`, then mixes the retraces after it and keeps their sound. A run
// left at retrace `leave_at` (0: none) owes its mixes up to there and drops them.
class SeekingHost : public Host {
 public:
  explicit SeekingHost(std::uint32_t target) : target_(target) {}
  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    if (leave_at != 0) {
      audio_.Owe();
      if (n == leave_at) throw Left{};
      return;
    }
    if (n <= target_) {
      audio_.Owe();
      if (n == target_) audio_.MakeOwed();
      return;
    }
    const auto& block = audio_.EndRetrace();
    sound.insert(sound.end(), block.begin(), block.end());
    if (n == target_ + kHeardRetraces) throw Enough{};
  }
  void OnConsoleOutput(std::string_view) override {}
  AudioOutput* Audio() override { return &audio_; }

  void DropOwed() { audio_.DropOwed(); }

  struct Enough {};
  struct Left {};
  std::uint32_t leave_at = 0;
  std::vector<std::int16_t> sound;

 private:
  std::uint32_t target_;
  TransportMix audio_;
};

TEST(TransportMix, AfterARunAheadTheMusicGoesOnAsTheCaptureMixesIt) {
  testing::TempDir out;
  const auto r = testing::RunCapture("intro --dir '" QUOB_DATA_DIR "' --wav '" + (out / "w") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string wav = testing::ReadFileBytes(out / "w");
  const std::uint32_t last =
      static_cast<std::uint32_t>((wav.size() - 44) / 4 / kSampleFramesPerRetrace);

  // Before the first mix, in the first effect, across the fade's first step, late in the fade;
  // after a run left further on than the target, and one left in its first retraces.
  struct Case {
    std::uint32_t target;
    std::uint32_t left_run;  // retraces of a run left before, 0: none
  };
  for (const Case c : {Case{0, 0}, Case{700, 0}, Case{9240, 0}, Case{last - kHeardRetraces - 1, 0},
                       Case{700, 5000}, Case{9240, 20}}) {
    const std::uint32_t target = c.target;
    SCOPED_TRACE(::testing::Message() << target << " after a run left at " << c.left_run);
    SeekingHost host(target);
    if (c.left_run != 0) {
      host.leave_at = c.left_run;
      try {
        RunProgram(host, kIntroProgram, QUOB_DATA_DIR);
      } catch (const SeekingHost::Left&) {
        host.DropOwed();
      }
      host.leave_at = 0;
    }
    try {
      RunProgram(host, kIntroProgram, QUOB_DATA_DIR);
    } catch (const SeekingHost::Enough&) {
    }
    ASSERT_EQ(host.sound.size(), std::size_t{kHeardRetraces} * kSampleFramesPerRetrace * 2);
    std::vector<std::int16_t> expected(host.sound.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      expected[i] = static_cast<std::int16_t>(testing::LittleEndian16(
          wav, 44 + (std::size_t{target} * kSampleFramesPerRetrace * 2 + i) * 2));
    }
    EXPECT_EQ(host.sound, expected);
  }
}

}  // namespace
}  // namespace quob
