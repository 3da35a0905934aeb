// The live host's show clock: the music's position while it plays, the monotonic clock when
// silent, and what each does after a stall.

#include "host/live/show_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace quob {
namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kStart = 5'000 * kMs;  // monotonic time at program start

TEST(ShowClock, WithoutMusicRetracesFollowTheMonotonicClockAndAStallRestartsFromTheRetrace) {
  ShowClock clock;
  clock.Start(kStart);
  EXPECT_EQ(clock.At(kStart + 100 * kMs, std::nullopt, 7), 100 * kMs);
  // A little behind: the missed retraces are raced through on the same clock.
  EXPECT_EQ(clock.At(kStart + 200 * kMs, std::nullopt, 7), 200 * kMs);
  // Two seconds stopped before retrace 10: it is due now, and the next ones follow from it.
  const std::int64_t resumed = kStart + 2'200 * kMs;
  EXPECT_EQ(clock.At(resumed, std::nullopt, 10), ShowClock::Due(10));
  EXPECT_EQ(clock.At(resumed + 50 * kMs, std::nullopt, 11), ShowClock::Due(10) + 50 * kMs);
  EXPECT_EQ(clock.MonotonicAt(ShowClock::Due(11)),
            resumed + ShowClock::Due(11) - ShowClock::Due(10));
}

TEST(ShowClock, MusicLeadsAfterAStallAndTheMonotonicClockTakesOverWhereTheMusicStops) {
  ShowClock clock;
  clock.Start(kStart);
  // The program thread stalled two seconds while the sound device played on: the show is where
  // the music is, so the retraces missed are behind and get skipped, not re-based away.
  const std::int64_t now = kStart + 2'000 * kMs;
  EXPECT_EQ(clock.At(now, 2'000 * kMs, 10), 2'000 * kMs);
  EXPECT_GE(clock.At(now, 2'000 * kMs, 10), ShowClock::Due(11));
  // The music ends (the device closes): the show goes on from there on the monotonic clock.
  EXPECT_EQ(clock.At(now + 30 * kMs, std::nullopt, 140), 2'030 * kMs);
}

TEST(ShowClock, SmallStepsOfTheMusicsPositionAreEasedLargeOnesTakenAtOnce) {
  struct Case {
    std::int64_t music_ahead;  // of the clock's own reading
    std::int64_t moved;        // how far the reading moves toward it
  };
  const Case cases[] = {
      {0, 0},
      {16 * kMs, kMs},  // a sixteenth of a device buffer's step
      {-16 * kMs, -kMs},
      {ShowClock::kEaseWithinNanoseconds + kMs, ShowClock::kEaseWithinNanoseconds + kMs},
      {-400 * kMs, -400 * kMs},  // the device started late: the picture waits for the music
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music_ahead);
    ShowClock clock;
    clock.Start(kStart);
    const std::int64_t now = kStart + 1'000 * kMs;
    EXPECT_EQ(clock.At(now, 1'000 * kMs + c.music_ahead, 70), 1'000 * kMs + c.moved);
  }
}

}  // namespace
}  // namespace quob
