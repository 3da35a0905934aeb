#pragma once

// The live window's refreshes, for the hosts that play a program in it (intro and infoview,
// quob-watch). Every present is timed, so that where presents wait for the display's refresh
// (LiveWindow::VsyncPeriod) the display's own beat is found (host/refresh_clock.h). Once it is,
// the host hands each retrace here, and every refresh shows what the presentation rule gives it
// (host/refresh_plan.h): with the retraces' pace and the display's, not the one or the other.
// Until then, and wherever presents do not wait, the host presents each retrace as it is due;
// when no beat is found within kSeekPresents presents (or again after it was lost), presents stop
// waiting for the display, so that a host pacing itself is never held back by them.
//
// QUOB_REFRESH_LOG=FILE, a diagnostic for tests, writes "present START END" for every present
// (monotonic nanoseconds), "locked PERIOD_NS" and "unlocked" as the display's beat is found and
// lost, "vsync off" when the search for it is given up, and for each refresh shown by the rule
// the newest retrace in its picture and how many retraces that picture mixes ("RETRACE COUNT").

#include <cstdint>
#include <cstdio>

#include "host/refresh_clock.h"
#include "host/refresh_plan.h"

namespace quob {

class LiveWindow;
class Pc;

class LiveRefreshes {
 public:
  // Presents without the display's beat before vsync is turned off: some two seconds.
  static constexpr int kSeekPresents = 120;

  class Client {
   public:
    virtual ~Client() = default;
    // Where the show is at monotonic time `now`, in nanoseconds (retrace n due at n/70 s).
    virtual std::int64_t ShowTime(std::int64_t now) = 0;
    // Over the picture of a refresh, before it is presented (the watch's bar).
    virtual void DrawOver() {}
    // After each present: take in the window's events.
    virtual void AfterPresent() = 0;
    virtual bool Stopping() = 0;
  };

  // QUOB_BLEND=1 starts in blend mode. The window may open after this.
  explicit LiveRefreshes(LiveWindow& window);
  ~LiveRefreshes();
  LiveRefreshes(const LiveRefreshes&) = delete;
  LiveRefreshes& operator=(const LiveRefreshes&) = delete;

  // Each retrace goes through Show: the display's refreshes are known.
  bool Following();
  // Presents what the window holds, timed: a picture the host drew itself.
  void Present();

  // The program has reached retrace n, shown on `pc`: presents every refresh that the rule
  // gives to the retraces up to it, and returns once the next refresh needs a later one, or
  // the client is stopping, or the refreshes are no longer followed.
  void Show(std::uint32_t n, const Pc& pc, Client& client);

  RefreshPlan& Plan() { return plan_; }
  void SetBlend(bool on) { plan_.SetBlend(on); }
  bool Blend() const { return plan_.Blend(); }

 private:
  void Timed();
  // Follows the display the window is on now.
  void TakeDisplay();

  LiveWindow& window_;
  RefreshClock clock_;
  RefreshPlan plan_;
  bool drawn_outside_ = false;  // the window holds a picture the plan did not give
  bool display_known_ = false;
  int unlocked_presents_ = 0;
  std::FILE* log_ = nullptr;
  bool logged_locked_ = false;
};

// QUOB_BLEND=1 asks for blend mode.
bool BlendAsked();

}  // namespace quob
