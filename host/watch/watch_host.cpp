/*
 * Connects the transport, which decides what is played, to the live window, the sound device and
 * the monotonic clock. The transport calls in with a machine state and a retrace number; the
 * picture is rendered into frame_, drawn with the bar over it and presented when it is due, while
 * the sound queue nudges the schedule. Keys come back the other way, through PumpEvents to OnKey,
 * the key router and the transport, so a control can act in the middle of Play or Idle.
 */
#include "host/watch/watch_host.h"

#include <algorithm>
#include <cstdlib>

#include "host/break_signals.h"
#include "host/event_line.h"
#include "host/watch/watch_osd.h"
#include "platform/display_frame.h"
#include "platform/pc.h"

namespace quob {

namespace {

constexpr std::int64_t kOsdNanoseconds = 2 * kNanosecondsPerSecond;
constexpr int kPausedWaitMilliseconds = 100;
constexpr int kVolumeStepPercent = 10;
// OnKey uses the scancode itself as the router's slot, so each scancode needs one.
static_assert(SDL_NUM_SCANCODES <= KeyRouter::kSlots);

// The key as the control table names it (host/transport/control_keys.h); empty for one it
// has no name for.
std::string_view KeyName(SDL_Keycode sym, char (&character)[2]) {
  switch (sym) {
    case SDLK_SPACE:
      return "Space";
    case SDLK_RIGHT:
      return "Right";
    case SDLK_LEFT:
      return "Left";
    case SDLK_UP:
      return "Up";
    case SDLK_DOWN:
      return "Down";
    case SDLK_PAGEDOWN:
      return "Page Down";
    case SDLK_PAGEUP:
      return "Page Up";
    case SDLK_HOME:
      return "Home";
    case SDLK_F11:
      return "F11";
    case SDLK_F12:
      return "F12";
    default:
      break;
  }
  // Keycodes in this range are their own ASCII characters, as 'q' is 0x71. The view returned
  // points into the caller's buffer, which has to outlive it.
  if (sym > 0x20 && sym < 0x7F) {
    character[0] = static_cast<char>(sym);
    character[1] = 0;
    return std::string_view(character, 1);
  }
  return {};
}

}  // namespace

// The members are built in the order the class declares them: keys_ needs transport_ before it,
// and transport_ is handed this host while the sound, the schedule and the frame do not exist yet,
// so its constructor must not call back.
WatchHost::WatchHost(const Program& program, const WatchOptions& options, LiveWindow& window)
    : program_(program),
      options_(options),
      window_(window),
      refreshes_(window),
      transport_(program, options.dir, *this),
      keys_(transport_, kWatchKeys),
      frame_(std::make_unique<DisplayFrame>()) {
  // Unset, empty or impossible to open, the log stays null and Event writes nothing.
  if (const char* log = std::getenv("QUOB_EVENT_LOG"); log && *log)
    event_log_ = std::fopen(log, "w");
}

WatchHost::~WatchHost() {
  if (event_log_) std::fclose(event_log_);
}

int WatchHost::Run() { return transport_.Run(options_.at); }

// Shows one retrace in one of two ways: paced by the display's refreshes when those can be
// followed, otherwise by sleeping until the retrace is due. Either way the sound's correction
// comes before the schedule is used, and the input is taken last.
void WatchHost::Play(const Pc& pc, std::uint32_t n) {
  if (refreshes_.Following()) {
    // Each refresh of the display shows what the presentation rule gives it.
    playing_ = n;
    FollowSound();
    refreshes_.Show(n, pc, *this);
    window_.PumpEvents(*this);
    return;
  }
  FollowSound();
  const std::int64_t now = MonotonicNanoseconds();
  const std::int64_t due = schedule_.DueAt(now, n);
  // A retrace whose successor is due already is not shown: a present that waits for the
  // display must not hold the picture (and the sound mixed with it) behind the clock.
  if (now < schedule_.Due(n + 1)) {
    // Rendered and drawn before the sleep, so that only the present is left to do at the due time.
    RenderDisplay(pc, *frame_);
    Show(true);
    SleepUntil(due);
    refreshes_.Present();
  }
  window_.PumpEvents(*this);
}

void WatchHost::Land(const Pc& pc, std::uint32_t n) {
  // A seek lands on the retrace itself, never on a mix; what was kept is of another stretch.
  refreshes_.Plan().Forget();
  refreshes_.Plan().Reached(n, pc);
  RenderDisplay(pc, *frame_);
  Show(true);
  refreshes_.Present();
}

void WatchHost::Refresh() {
  Show(false);
  refreshes_.Present();
}

// DueAt is called for what it does to the schedule, not for its result, and so has to come before
// Origin is read.
std::int64_t WatchHost::ShowTime(std::int64_t now) {
  // Retrace n is due at Origin() + n/70 s.
  schedule_.DueAt(now, playing_);
  return now - schedule_.Origin();
}

// OnKey raises the count from inside PumpEvents, so an unchanged count means the wait brought no
// control key, and the picture is redrawn here. The wait's limit keeps this going about ten times
// a second.
void WatchHost::Idle() {
  const int before = controls_pushed_;
  window_.PumpEvents(*this, kPausedWaitMilliseconds);
  // Redrawn for the window's sake (exposed, resized) and the bar's.
  if (controls_pushed_ == before) Refresh();
}

void WatchHost::TakeInput() { window_.PumpEvents(*this); }

void WatchHost::Restart(std::uint32_t n) {
  sound_.Restart();
  schedule_.Restart(MonotonicNanoseconds(), n);
}

void WatchHost::Resume(std::uint32_t n) {
  sound_.Resume();
  // Counted afresh from now, so the time spent paused is not made up for.
  schedule_.Restart(MonotonicNanoseconds(), n);
}

void WatchHost::FollowSound() {
  // The picture keeps to the sound device's pace while it plays (its clock and the monotonic one
  // part a little), so the queue neither runs dry nor grows.
  const std::optional<int> ahead = sound_.QueuedBeyondLead();
  if (!ahead) return;
  constexpr std::int64_t kMaxShiftNanoseconds = 2'000'000;
  // A quarter of the difference is corrected at a time, at most 2 ms either way: 441 frames ahead
  // are 10 ms, a quarter is 2.5 ms, and the shift is cut to 2 ms.
  const std::int64_t shift = std::int64_t{*ahead} * kNanosecondsPerSecond / kMixRateHz / 4;
  schedule_.Shift(std::clamp(shift, -kMaxShiftNanoseconds, kMaxShiftNanoseconds));
}

void WatchHost::Show(bool fresh) {
  if (fresh) {
    window_.Draw(*frame_);
  } else {
    window_.Redraw();
  }
  DrawOver();
}

void WatchHost::DrawOver() {
  const bool paused = transport_.Paused();
  // Captions keep the bar up by themselves, even with --no-osd. Without them it shows only while
  // paused or until osd_until_, which OnKey sets.
  if (!captions_shown_ && (!options_.osd || !(paused || MonotonicNanoseconds() < osd_until_)))
    return;
  OsdState state;
  state.retrace = transport_.Shown();
  state.length_retraces = program_.whole_run_retraces;
  state.paused = paused;
  state.timeline = &transport_.Sections();
  state.volume_percent = volume_percent_;
  state.muted = muted_;
  state.reduce_flashing = window_.ReduceFlashing();
  state.blend = refreshes_.Blend();
  state.crt = window_.GetLook() == Look::kCrt;
  if (captions_shown_) {
    state.caption = caption_.At(transport_.Sections(), transport_.Shown());
    state.captions = true;
  }
  DrawOsd(state, window_.PictureWidth(), overlay_);
  window_.DrawOverlay(overlay_);
}

void WatchHost::Act(HostAction action) {
  switch (action) {
    case HostAction::kScreenshot:
      window_.Screenshot();
      break;
    case HostAction::kMute:
      muted_ = !muted_;
      sound_.SetMuted(muted_);
      break;
    case HostAction::kVolumeDown:
    case HostAction::kVolumeUp:
      // The steps stop at the ends, and muting is kept apart, so unmuting returns to the volume
      // last set.
      volume_percent_ =
          std::clamp(volume_percent_ + (action == HostAction::kVolumeUp ? kVolumeStepPercent
                                                                        : -kVolumeStepPercent),
                     0, 100);
      sound_.SetVolumePercent(volume_percent_);
      break;
    case HostAction::kReduceFlashing:
      window_.SetReduceFlashing(!window_.ReduceFlashing());
      break;
    case HostAction::kCaptions:
      captions_shown_ = !captions_shown_;
      break;
    case HostAction::kBlend:
      refreshes_.SetBlend(!refreshes_.Blend());
      break;
    case HostAction::kLook:
      window_.SetLook(window_.GetLook() == Look::kCrt ? Look::kSharp : Look::kCrt);
      break;
    // Nothing is done here for these. Naming them instead of using a default lets the compiler
    // warn when an action is added.
    case HostAction::kNone:
    case HostAction::kFullScreen:
    case HostAction::kQuit:
    case HostAction::kShowKeys:
      break;
  }
}

void WatchHost::ConsoleOutput(std::string_view bytes) {
  caption_.Console(transport_.Sections(), bytes);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void WatchHost::Event(std::uint32_t retrace, std::string_view text) {
  if (!event_log_) return;
  WriteEventLine(event_log_, retrace, text);
  // Flushed line by line, so the log is complete up to the last event even if the process dies.
  std::fflush(event_log_);
}

bool WatchHost::BreakRequested() { return window_.Closed() || BreakSignalled(); }

// A release goes by slot and code alone, without the key's name or modifiers, so it still matches
// its press when Ctrl was pressed or let go in between.
void WatchHost::OnKey(const SDL_KeyboardEvent& key, std::uint8_t pc_code) {
  const int slot = key.keysym.scancode;
  if (key.type != SDL_KEYDOWN) {
    keys_.Release(slot, pc_code);
    return;
  }
  // Shift does not count as a modifier here: a shifted key is still plain.
  const bool plain = (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
  char character[2];
  const KeyRoute route =
      keys_.Press(KeyName(key.keysym.sym, character), slot, pc_code, key.repeat != 0, plain);
  // Only a control that was acted on brings up the bar; a key meant for the program leaves it as
  // it is.
  if (route.control && !route.ignored) {
    osd_until_ = MonotonicNanoseconds() + kOsdNanoseconds;
    ++controls_pushed_;
  }
}

}  // namespace quob
