// Pacing on a host's own clock: when retraces are due, the start afresh when far behind, a sleep
// that a break ends, and a frame's colours as the 32-bit words a window or a canvas takes.

#include "host/pacing.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "host/break_signals.h"
#include "host/frame_words.h"
#include "platform/display_frame.h"

namespace quob {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(RetraceSchedule, RetracesAreDueAt70ASecondAndAFarLateOneStartsAfresh) {
  RetraceSchedule s;
  s.Restart(1'000 * kMs, 10);  // retrace 10 is due at 1 s
  EXPECT_EQ(s.Due(10), 1'000 * kMs);
  EXPECT_EQ(s.Due(80), 2'000 * kMs);
  struct Case {
    std::int64_t now;
    std::uint32_t retrace;
    std::int64_t due;
  };
  constexpr std::int64_t kLag = RetraceSchedule::kMaxLagNanoseconds;
  const std::int64_t due = s.Due(11);
  const Case cases[] = {
      {1'000 * kMs, 11, due},                // ahead: due when it was
      {due + kLag, 11, due},                 // late, but not too late: raced through
      {due + kLag + 1, 11, due + kLag + 1},  // too late: due now
  };
  for (const Case& c : cases) {
    RetraceSchedule t = s;
    EXPECT_EQ(t.DueAt(c.now, c.retrace), c.due) << c.now;
    // The retraces after it follow from it.
    EXPECT_EQ(t.Due(c.retrace + 70), c.due + kNanosecondsPerSecond);
  }
}

TEST(SleepUntil, ABreakSignalEndsTheSleep) {
  InstallBreakSignals();
  const pthread_t sleeper = pthread_self();
  std::thread signaller([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(sleeper, SIGTERM);
  });
  const std::int64_t start = MonotonicNanoseconds();
  SleepUntil(start + 20 * kNanosecondsPerSecond);
  const std::int64_t slept = MonotonicNanoseconds() - start;
  signaller.join();
  EXPECT_TRUE(BreakSignalled());
  EXPECT_GE(slept, 50 * kMs);
  EXPECT_LT(slept, 10 * kNanosecondsPerSecond);
}

TEST(FrameWords, EachOrderPutsTheWidenedComponentsWhereItsOutputTakesThem) {
  auto frame = std::make_unique<DisplayFrame>();
  frame->width = 2;
  frame->height = 1;
  frame->pixels[0] = 7;
  frame->pixels[1] = 0;
  const std::uint8_t red = 63, green = 32, blue = 1;  // 6-bit
  frame->dac[7 * 3] = red;
  frame->dac[7 * 3 + 1] = green;
  frame->dac[7 * 3 + 2] = blue;
  const std::uint32_t r = WidenComponent(red), g = WidenComponent(green), b = WidenComponent(blue);
  struct Case {
    WordOrder order;
    std::uint32_t word;
  };
  const Case cases[] = {
      {WordOrder::kArgb, 0xFF000000u | r << 16 | g << 8 | b},
      {WordOrder::kAbgr, 0xFF000000u | b << 16 | g << 8 | r},
  };
  for (const Case& c : cases) {
    std::uint32_t out[3] = {0, 0, 0x12345678u};
    FrameWords(*frame, c.order, out);
    EXPECT_EQ(out[0], c.word);
    EXPECT_EQ(out[1], 0xFF000000u) << "entry 0 is black";
    EXPECT_EQ(out[2], 0x12345678u) << "nothing past width x height";
    // The same frame's colours as a colour frame give the same words.
    auto shown = std::make_unique<RgbFrame>();
    ShownColours(*frame, *shown);
    std::uint32_t from_colours[3] = {0, 0, 0x12345678u};
    FrameWords(*shown, c.order, from_colours);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 3),
              std::vector<std::uint32_t>(from_colours, from_colours + 3));
  }
}

}  // namespace
}  // namespace quob
