#include "host/watch/watch_host.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "host/break_signals.h"
#include "host/event_line.h"
#include "platform/pc.h"

namespace quob {

namespace {

constexpr std::int64_t kOsdNanoseconds = 2'000'000'000;
constexpr int kPausedWaitMilliseconds = 100;
constexpr std::int64_t kSmallSeekRetraces = 5 * kRetracesPerSecond;
constexpr std::int64_t kLargeSeekRetraces = 60 * kRetracesPerSecond;
constexpr int kVolumeStepPercent = 10;

}  // namespace

WatchHost::WatchHost(const Program& program, const WatchOptions& options, LiveWindow& window)
    : program_(program), options_(options), dir_(options.dir), window_(window) {
  if (const char* log = std::getenv("QUOB_EVENT_LOG"); log && *log)
    event_log_ = std::fopen(log, "w");
  length_retraces_ = program.whole_run_retraces;
}

WatchHost::~WatchHost() {
  if (event_log_) std::fclose(event_log_);
}

int WatchHost::Run() {
  std::uint32_t target = std::max<std::uint32_t>(options_.at, 1);
  stay_paused_on_landing_ = false;
  for (;;) {
    log_.DropFrom(target);
    log_.Rewind();
    timeline_.DropAfter(target);
    catching_up_ = true;
    target_ = target;
    last_retrace_ = 0;
    console_limit_ = console_through_;
    audio_restart_ = true;
    Line(0, "WatchRun");
    int exit_code = 0;
    try {
      exit_code = RunProgram(*this, program_, dir_);
    } catch (const RunAgain& again) {
      Abandon();
      target = again.target;
      continue;
    } catch (const QuitWatch&) {
      Abandon();
      ResetForRun(*this, program_, dir_);
      return 0;
    }
    // A seek past the end lands on the last retrace the program showed.
    if (catching_up_ && !BreakRequested() && last_retrace_ > 0) {
      target = last_retrace_;
      stay_paused_on_landing_ = true;
      to_next_part_ = false;
      continue;
    }
    return exit_code;
  }
}

void WatchHost::Abandon() {
  // The run never ends: no exit procedure runs. The next run's reset lets go of what this one
  // still holds (the player) without a trace.
  audio_.DropOwed();
}

void WatchHost::OnProgramStart(Pc& pc) {
  log_.Replay(0, pc.keyboard);
  if (options_.at <= 1 && shown_ == 0) window_.PumpEvents(*this);
}

void WatchHost::OnRetrace(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  last_retrace_ = n;
  if (catching_up_) {
    audio_.Owe();
  } else {
    audio_.EndRetrace(!paused_);
  }
  log_.Replay(n, pc.keyboard);
  if (catching_up_) {
    if (to_next_part_ || n < target_) return;
    Land(pc);
  } else {
    shown_ = n;
    Show(pc);
    if (!paused_) {
      FollowSound();
      clock_.WaitFor(n);
    }
    window_.Present();
    // Paused, a retrace is shown only by a step.
    if (paused_) Line(n, "WatchShown");
    window_.PumpEvents(*this);
  }
  // Controls, and while paused the wait for them.
  for (;;) {
    if (BreakRequested()) return;
    if (Carry(pc)) return;
    if (!paused_) return;
    window_.PumpEvents(*this, kPausedWaitMilliseconds);
    if (control_count_ == 0) {
      // Redrawn for the window's sake (exposed, resized) and the bar's.
      Show(pc);
      window_.Present();
    }
  }
}

void WatchHost::Land(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  catching_up_ = false;
  shown_ = n;
  // From here on live keys: one the log holds down that is not held now is let go.
  const std::uint8_t port = pc.keyboard.Data();
  if (port != 0 && (port & KeyboardPort::kReleaseBit) == 0 && !held_[port]) {
    pc.keyboard.Release(port);
    log_.Record(n, static_cast<std::uint8_t>(port | KeyboardPort::kReleaseBit));
  }
  if (stay_paused_on_landing_) paused_ = true;
  stay_paused_on_landing_ = false;
  Show(pc);
  window_.Present();
  Line(n, "WatchShown");
  // The picture first, then the music it goes on with.
  audio_.MakeOwed();
  audio_.Restart();
  if (paused_) audio_.Hold();
  audio_restart_ = paused_;
  clock_.Restart(n);
  window_.PumpEvents(*this);
}

void WatchHost::FollowSound() {
  // The picture keeps to the sound device's pace while it plays (its clock and the monotonic one
  // part a little), so the queue neither runs dry nor grows.
  const std::optional<int> ahead = audio_.QueuedBeyondLead();
  if (!ahead) return;
  constexpr std::int64_t kMaxShiftNanoseconds = 2'000'000;
  const std::int64_t shift = std::int64_t{*ahead} * 1'000'000'000 / kMixRateHz / 4;
  clock_.Shift(std::clamp(shift, -kMaxShiftNanoseconds, kMaxShiftNanoseconds));
}

void WatchHost::Show(const Pc& pc) {
  window_.Draw(pc);
  const bool osd = options_.osd && (paused_ || WatchClock::NowNanoseconds() < osd_until_);
  if (osd) {
    OsdState state;
    state.retrace = shown_;
    state.length_retraces = length_retraces_;
    state.paused = paused_;
    state.timeline = &timeline_;
    state.volume_percent = volume_percent_;
    state.muted = muted_;
    DrawOsd(state, window_.PictureWidth(), overlay_);
    window_.DrawOverlay(overlay_);
  }
}

bool WatchHost::Carry(Pc& pc) {
  const std::uint32_t n = shown_;
  for (int i = 0; i < control_count_; ++i) {
    const Control c = controls_[static_cast<std::size_t>(i)];
    const std::int64_t value = control_values_[static_cast<std::size_t>(i)];
    osd_until_ = WatchClock::NowNanoseconds() + kOsdNanoseconds;
    switch (c) {
      case Control::kNone:
        break;
      case Control::kPause:
        if (paused_) {
          Resume(pc);
        } else {
          paused_ = true;
          audio_.Hold();
          Line(n, "WatchPause");
        }
        break;
      case Control::kStepForward:
        if (!paused_) break;
        // Shown at the next retrace, still paused; its sound is not heard.
        control_count_ = 0;
        audio_restart_ = true;
        audio_.Restart();
        audio_.Hold();
        return true;
      case Control::kStepBack:
        if (!paused_ || n <= 1) break;
        if (SeekTo(std::int64_t{n} - 1, pc)) return true;
        break;
      case Control::kSeekBy:
        if (SeekTo(std::int64_t{n} + value, pc)) return true;
        break;
      case Control::kSeekTo:
        if (SeekTo(value, pc)) return true;
        break;
      case Control::kNextPart: {
        if (const auto next = timeline_.NextStart(n)) {
          if (SeekTo(*next, pc)) return true;
          break;
        }
        // Not reached yet: run ahead until the program marks its next part.
        to_next_part_ = true;
        if (SeekTo(std::numeric_limits<std::uint32_t>::max(), pc)) return true;
        break;
      }
      case Control::kPreviousPart:
        if (SeekTo(timeline_.PreviousStart(n), pc)) return true;
        break;
      case Control::kScreenshot:
        window_.Screenshot();
        break;
      case Control::kMute:
        muted_ = !muted_;
        audio_.SetMuted(muted_);
        break;
      case Control::kVolumeDown:
      case Control::kVolumeUp:
        volume_percent_ = std::clamp(
            volume_percent_ + (c == Control::kVolumeUp ? kVolumeStepPercent : -kVolumeStepPercent),
            0, 100);
        audio_.SetVolumePercent(volume_percent_);
        break;
      case Control::kQuit:
        control_count_ = 0;
        throw QuitWatch{};
    }
  }
  const bool had_controls = control_count_ > 0;
  control_count_ = 0;
  if (had_controls && !catching_up_) {
    // The bar shows what the controls did.
    Show(pc);
    window_.Present();
  }
  return false;
}

bool WatchHost::SeekTo(std::int64_t target, Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  const auto t = static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(target, 1, std::numeric_limits<std::uint32_t>::max()));
  if (t == n) return false;
  control_count_ = 0;
  stay_paused_on_landing_ = paused_;
  audio_restart_ = true;
  if (t > n) {
    // Ahead: this run goes on to it unseen; no key comes in on the way.
    catching_up_ = true;
    target_ = t;
    return true;
  }
  to_next_part_ = false;
  throw RunAgain{t};
}

void WatchHost::Resume(Pc& pc) {
  paused_ = false;
  if (audio_restart_) {
    audio_.Restart();
    audio_restart_ = false;
  } else {
    audio_.Resume();
  }
  clock_.Restart(pc.Retraces());
  Line(pc.Retraces(), "WatchResume");
}

void WatchHost::OnConsoleOutput(std::string_view bytes) {
  // A run again writes what the first already wrote.
  const std::int64_t now = g_pc.Retraces();
  if (now <= console_limit_) return;
  console_through_ = std::max(console_through_, now);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

void WatchHost::OnEvent(std::uint32_t retraces, std::string_view text) {
  if (!event_log_) return;
  WriteEventLine(event_log_, retraces, text);
  std::fflush(event_log_);
}

void WatchHost::OnSection(std::uint32_t retraces, std::string_view name) {
  const std::uint32_t first = retraces + 1;
  timeline_.Begin(first, name);
  if (to_next_part_ && first > shown_) {
    to_next_part_ = false;
    target_ = first;
  }
}

bool WatchHost::BreakRequested() { return window_.Closed() || BreakSignalled(); }

void WatchHost::Line(std::uint32_t retrace, const char* text) {
  if (!event_log_) return;
  WriteEventLine(event_log_, retrace, text);
  std::fflush(event_log_);
}

void WatchHost::OnKey(const SDL_KeyboardEvent& key, std::uint8_t pc_code) {
  const SDL_Scancode scancode = key.keysym.scancode;
  const bool pressed = key.type == SDL_KEYDOWN;
  if (!pressed) {
    if (!to_program_[scancode]) return;
    to_program_[scancode] = false;
    if (pc_code == 0) return;
    held_[pc_code] = false;
    g_pc.keyboard.Release(pc_code);
    const auto code = static_cast<std::uint8_t>(pc_code | KeyboardPort::kReleaseBit);
    log_.Record(g_pc.Retraces(), code);
    char line[32];
    std::snprintf(line, sizeof line, "WatchKey 0x%02X", code);
    Line(g_pc.Retraces(), line);
    return;
  }

  Control control = Control::kNone;
  std::int64_t value = 0;
  const bool plain = (key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) == 0;
  if (plain && !to_program_[scancode]) {
    switch (key.keysym.sym) {
      case SDLK_SPACE:
        control = Control::kPause;
        break;
      case SDLK_PERIOD:
        control = Control::kStepForward;
        break;
      case SDLK_COMMA:
        control = Control::kStepBack;
        break;
      case SDLK_RIGHT:
        control = Control::kSeekBy, value = kSmallSeekRetraces;
        break;
      case SDLK_LEFT:
        control = Control::kSeekBy, value = -kSmallSeekRetraces;
        break;
      case SDLK_UP:
        control = Control::kSeekBy, value = kLargeSeekRetraces;
        break;
      case SDLK_DOWN:
        control = Control::kSeekBy, value = -kLargeSeekRetraces;
        break;
      case SDLK_PAGEDOWN:
        control = Control::kNextPart;
        break;
      case SDLK_PAGEUP:
        control = Control::kPreviousPart;
        break;
      case SDLK_HOME:
        control = Control::kSeekTo, value = 1;
        break;
      case SDLK_s:
        control = Control::kScreenshot;
        break;
      case SDLK_m:
        control = Control::kMute;
        break;
      case SDLK_9:
        control = Control::kVolumeDown;
        break;
      case SDLK_0:
        control = Control::kVolumeUp;
        break;
      case SDLK_q:
        control = Control::kQuit;
        break;
      default:
        break;
    }
  }
  if (control != Control::kNone) {
    // Held down, seeks, steps and the volume repeat; the others act once.
    const bool repeats = control == Control::kStepForward || control == Control::kStepBack ||
                         control == Control::kSeekBy || control == Control::kVolumeDown ||
                         control == Control::kVolumeUp;
    if (key.repeat && !repeats) return;
    if (control_count_ < kMaxControls) {
      controls_[static_cast<std::size_t>(control_count_)] = control;
      control_values_[static_cast<std::size_t>(control_count_)] = value;
      ++control_count_;
    }
    return;
  }
  // A held key sends its press code again, as the PC keyboard's typematic repeat does.
  if (key.repeat && !to_program_[scancode]) return;
  to_program_[scancode] = true;
  if (pc_code == 0) return;
  held_[pc_code] = true;
  g_pc.keyboard.Press(pc_code);
  log_.Record(g_pc.Retraces(), pc_code);
  char line[32];
  std::snprintf(line, sizeof line, "WatchKey 0x%02X", pc_code);
  Line(g_pc.Retraces(), line);
}

}  // namespace quob
