#pragma once

// The display's refreshes as a host sees them through presents that wait for them (vsync): how
// long a refresh lasts and when the next one starts, fitted to the times the presents return.
//
// The display mode names a rate (often rounded: 60 for 59.94); the presents give the true one.
// Until a run of presents has returned on one steady beat near that rate, the clock is not
// locked and the host paces itself as it would without vsync. It lets go again when presents
// stop waiting (a driver that ignores vsync, a window the system no longer draws) or stop
// keeping the beat.

#include <array>
#include <cstdint>

namespace quob {

class RefreshClock {
 public:
  static constexpr int kSamples = 32;
  // Presents that must keep the beat before it counts.
  static constexpr int kLockSamples = 12;
  // Presents in a row that return without waiting before the beat is let go.
  static constexpr int kUnlockEarly = 3;
  // The rates the clock locks onto; outside them the display's rate counts as unknown.
  static constexpr std::int64_t kMinPeriodNanoseconds = 1'000'000'000 / 500;
  static constexpr std::int64_t kMaxPeriodNanoseconds = 1'000'000'000 / 24;

  // Starts afresh for a display whose mode gives this refresh period; 0 when it gives none, and
  // then the clock never locks.
  void Reset(std::int64_t nominal_period_ns);
  // A present that waits for the display was made at `start` and returned at `end`
  // (monotonic nanoseconds).
  void Presented(std::int64_t start, std::int64_t end);

  bool Locked() const { return locked_; }
  // The fitted refresh period; the nominal one until locked.
  std::int64_t Period() const { return period_; }
  // When the refresh begins that a picture drawn and presented at `now` is first shown at:
  // the one after the refresh the last present returned at.
  std::int64_t NextRefresh(std::int64_t now) const;

 private:
  struct Sample {
    std::int64_t index;  // refreshes since the first sample of this run
    std::int64_t time;
  };
  void Fit();
  void StartRun(std::int64_t end);

  std::int64_t nominal_ = 0;
  std::int64_t period_ = 0;
  std::int64_t phase_ = 0;  // a fitted refresh start
  bool locked_ = false;
  std::array<Sample, kSamples> samples_{};
  int count_ = 0;  // in samples_, the newest at (next_ - 1)
  int next_ = 0;
  std::int64_t last_index_ = 0;
  std::int64_t last_time_ = 0;
  int early_ = 0;
};

// The refreshes of a display that tells when each one starts but not its rate (a browser's
// animation frames): the rate is taken first as the median of the gaps between frames, then
// followed as a RefreshClock follows presents. Where the beat is not found, or lost for long
// (the window moved to a display of another rate), the rate is taken again.
class FrameRefreshes {
 public:
  // Gaps whose median names the rate.
  static constexpr int kGaps = 15;
  // Frames without the beat after which the rate is taken again.
  static constexpr int kSeekFrames = 120;

  void Reset();
  // A refresh started at `time` (nanoseconds).
  void Frame(std::int64_t time);

  bool Locked() const { return clock_.Locked(); }
  std::int64_t Period() const { return clock_.Period(); }
  // When the refresh begins that a picture drawn at `now` is first shown at.
  std::int64_t NextRefresh(std::int64_t now) const { return clock_.NextRefresh(now); }

 private:
  RefreshClock clock_;
  std::array<std::int64_t, kGaps> gaps_{};
  int gap_count_ = 0;
  bool measured_ = false;
  bool has_last_ = false;
  std::int64_t last_ = 0;
  int unlocked_frames_ = 0;
};

}  // namespace quob
