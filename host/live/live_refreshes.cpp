#include "host/live/live_refreshes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/live/live_window.h"
#include "host/pacing.h"

namespace quob {

bool BlendAsked() {
  const char* asked = std::getenv("QUOB_BLEND");
  return asked && std::strcmp(asked, "1") == 0;
}

LiveRefreshes::LiveRefreshes(LiveWindow& window) : window_(window) {
  plan_.SetBlend(BlendAsked());
  if (const char* log = std::getenv("QUOB_REFRESH_LOG"); log && *log) log_ = std::fopen(log, "w");
}

LiveRefreshes::~LiveRefreshes() {
  if (log_) std::fclose(log_);
}

void LiveRefreshes::TakeDisplay() {
  if (window_.TakeDisplayChange() || !display_known_) {
    clock_.Reset(window_.VsyncPeriod());
    unlocked_presents_ = 0;
  }
  display_known_ = true;
}

bool LiveRefreshes::Following() {
  TakeDisplay();
  return clock_.Locked();
}

void LiveRefreshes::Present() {
  drawn_outside_ = true;
  Timed();
}

void LiveRefreshes::Timed() {
  TakeDisplay();
  const std::int64_t start = MonotonicNanoseconds();
  window_.Present();
  const std::int64_t end = MonotonicNanoseconds();
  clock_.Presented(start, end);
  if (log_) {
    std::fprintf(log_, "present %lld %lld\n", static_cast<long long>(start),
                 static_cast<long long>(end));
    std::fflush(log_);
  }
  if (clock_.Locked()) {
    unlocked_presents_ = 0;
  } else if (window_.VsyncPeriod() > 0 && ++unlocked_presents_ > kSeekPresents) {
    window_.StopVsync();
    clock_.Reset(0);
    if (log_) {
      std::fputs("vsync off\n", log_);
      std::fflush(log_);
    }
  }
  if (log_ && clock_.Locked() != logged_locked_) {
    logged_locked_ = clock_.Locked();
    if (logged_locked_) {
      std::fprintf(log_, "locked %lld\n", static_cast<long long>(clock_.Period()));
    } else {
      std::fputs("unlocked\n", log_);
    }
    std::fflush(log_);
  }
}

void LiveRefreshes::Show(std::uint32_t n, const Pc& pc, Client& client) {
  plan_.Reached(n, pc);
  if (drawn_outside_) plan_.Redraw();
  drawn_outside_ = false;
  while (Following() && !client.Stopping()) {
    const std::int64_t now = MonotonicNanoseconds();
    const std::int64_t refresh = clock_.NextRefresh(now);
    const std::int64_t start = client.ShowTime(now) + (refresh - now);
    switch (plan_.Plan(start, clock_.Period())) {
      case RefreshPlan::Step::kLater:
        return;
      case RefreshPlan::Step::kNew:
        window_.DrawPlanned(plan_);
        break;
      case RefreshPlan::Step::kSame:
        window_.Redraw();
        break;
    }
    client.DrawOver();
    Timed();
    if (log_) {
      std::fprintf(log_, "%u %d\n", plan_.Newest().retrace, plan_.PartCount());
      std::fflush(log_);
    }
    client.AfterPresent();
  }
}

}  // namespace quob
