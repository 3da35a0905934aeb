#include "host/refresh_clock.h"

#include <algorithm>
#include <cmath>

namespace quob {

namespace {

// How far the display's true rate may lie from the one its mode names (59 for 59.94 Hz).
constexpr double kNominalTolerance = 0.03;
// A return within this share of a period from the fitted beat keeps the beat.
constexpr double kBeatTolerance = 1.0 / 6;
// Shares of the presents that must keep the beat to lock, and below which it is let go.
constexpr double kLockShare = 0.8;
constexpr double kKeepShare = 0.5;
// Refreshes between two presents beyond which they are not fitted together (a stall).
constexpr std::int64_t kMaxGapRefreshes = 8;

}  // namespace

void RefreshClock::Reset(std::int64_t nominal_period_ns) {
  const bool known =
      nominal_period_ns >= kMinPeriodNanoseconds && nominal_period_ns <= kMaxPeriodNanoseconds;
  nominal_ = known ? nominal_period_ns : 0;
  period_ = nominal_;
  phase_ = 0;
  locked_ = false;
  count_ = next_ = 0;
  early_ = 0;
}

void RefreshClock::StartRun(std::int64_t end) {
  count_ = next_ = 0;
  last_index_ = 0;
  last_time_ = end;
  phase_ = end;
  samples_[0] = {0, end};
  count_ = 1;
  next_ = 1;
}

void RefreshClock::Presented(std::int64_t start, std::int64_t end) {
  (void)start;
  if (nominal_ == 0) return;
  if (count_ == 0) {
    StartRun(end);
    return;
  }
  const std::int64_t steps = (end - last_time_ + period_ / 2) / period_;
  if (steps <= 0) {
    // Back in the refresh the last present returned in: this one did not wait.
    if (++early_ >= kUnlockEarly && locked_) {
      locked_ = false;
      period_ = nominal_;
      StartRun(end);
    }
    return;
  }
  early_ = 0;
  if (steps > kMaxGapRefreshes) {
    // A stall: the beat goes on, the fit starts again from here.
    StartRun(end);
    return;
  }
  last_index_ += steps;
  last_time_ = end;
  samples_[static_cast<std::size_t>(next_)] = {last_index_, end};
  next_ = (next_ + 1) % kSamples;
  if (count_ < kSamples) ++count_;
  Fit();
}

void RefreshClock::Fit() {
  if (count_ < 3) return;
  const Sample& oldest = samples_[static_cast<std::size_t>((next_ - count_ + kSamples) % kSamples)];
  double sx = 0, sy = 0;
  for (int i = 0; i < count_; ++i) {
    const Sample& s = samples_[static_cast<std::size_t>(i)];
    sx += static_cast<double>(s.index - oldest.index);
    sy += static_cast<double>(s.time - oldest.time);
  }
  const double mx = sx / count_, my = sy / count_;
  double sxx = 0, sxy = 0;
  for (int i = 0; i < count_; ++i) {
    const Sample& s = samples_[static_cast<std::size_t>(i)];
    const double dx = static_cast<double>(s.index - oldest.index) - mx;
    sxx += dx * dx;
    sxy += dx * (static_cast<double>(s.time - oldest.time) - my);
  }
  if (sxx <= 0) return;
  const double period = sxy / sxx;
  const double intercept = my - period * mx;
  const bool near_nominal =
      std::abs(period - static_cast<double>(nominal_)) <= kNominalTolerance * nominal_;
  int on_beat = 0;
  for (int i = 0; i < count_; ++i) {
    const Sample& s = samples_[static_cast<std::size_t>(i)];
    const double fitted = intercept + period * static_cast<double>(s.index - oldest.index);
    if (std::abs(static_cast<double>(s.time - oldest.time) - fitted) <= kBeatTolerance * period)
      ++on_beat;
  }
  const double share = static_cast<double>(on_beat) / count_;
  if (count_ >= kLockSamples) {
    locked_ = near_nominal && share >= (locked_ ? kKeepShare : kLockShare);
  }
  if (!near_nominal || share < kKeepShare) return;
  period_ = std::llround(period);
  phase_ = oldest.time +
           std::llround(intercept + period * static_cast<double>(last_index_ - oldest.index));
}

std::int64_t RefreshClock::NextRefresh(std::int64_t now) const {
  if (period_ <= 0) return now;
  // The present that returned last came back at the start of a refresh, give or take its
  // wake-up: one made now is shown from the refresh after it.
  std::int64_t since = now - phase_ + period_ / 4;
  std::int64_t k = since / period_;
  if (since % period_ != 0 && since < 0) --k;
  return phase_ + (k + 1) * period_;
}

void FrameRefreshes::Reset() {
  clock_.Reset(0);
  gap_count_ = 0;
  measured_ = false;
  has_last_ = false;
  unlocked_frames_ = 0;
}

void FrameRefreshes::Frame(std::int64_t time) {
  const std::int64_t gap = time - last_;
  const bool had_last = has_last_;
  has_last_ = true;
  last_ = time;
  if (measured_) {
    // A frame's start is the refresh's: the present "returns" when the refresh begins.
    clock_.Presented(time, time);
    if (clock_.Locked()) {
      unlocked_frames_ = 0;
    } else if (++unlocked_frames_ > kSeekFrames) {
      Reset();
    }
    return;
  }
  // Gaps outside any display's rate (a tab hidden, a frame missed by far) name none.
  if (!had_last || gap < RefreshClock::kMinPeriodNanoseconds ||
      gap > RefreshClock::kMaxPeriodNanoseconds) {
    return;
  }
  gaps_[static_cast<std::size_t>(gap_count_++)] = gap;
  if (gap_count_ < kGaps) return;
  std::array<std::int64_t, kGaps> sorted = gaps_;
  std::nth_element(sorted.begin(), sorted.begin() + kGaps / 2, sorted.end());
  clock_.Reset(sorted[kGaps / 2]);
  measured_ = true;
  unlocked_frames_ = 0;
  clock_.Presented(time, time);
}

}  // namespace quob
