#include "host/live/live_host.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/break_signals.h"
#include "host/command_line.h"
#include "host/event_line.h"
#include "host/live/live_refreshes.h"
#include "host/live/live_window.h"
#include "host/live/sdl_audio_output.h"
#include "host/live/show_clock.h"
#include "host/pacing.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace quob {

namespace {

class LiveHost : public Host, public LiveKeys, public LiveRefreshes::Client {
 public:
  LiveHost(const std::string& command, bool audio)
      : window_(command, command),
        refreshes_(window_),
        audio_enabled_(audio),
        frame_(std::make_unique<DisplayFrame>()) {
    if (const char* log = std::getenv("QUOB_EVENT_LOG"); log && *log)
      event_log_ = std::fopen(log, "w");
  }

  ~LiveHost() override {
    audio_.Close();
    if (event_log_) std::fclose(event_log_);
  }

  bool Open(std::string& error) { return window_.Open(error); }

  void OnProgramStart(Pc& pc) override {
    pc_ = &pc;
    clock_.Start(MonotonicNanoseconds());
    window_.PumpEvents(*this);
  }

  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    if (refreshes_.Following()) {
      // Each refresh of the display shows what the presentation rule gives it.
      retrace_ = n;
      refreshes_.Show(n, pc, *this);
      window_.PumpEvents(*this);
      return;
    }
    const std::int64_t now = MonotonicNanoseconds();
    const std::int64_t show = clock_.At(now, MusicPosition(now), n);
    // A retrace whose successor is due already is not shown: after a stall the picture catches
    // up with the music instead of trailing it.
    if (show < ShowClock::Due(n + 1)) {
      RenderDisplay(pc, *frame_);
      window_.Draw(*frame_);
      WaitUntilDue(n, show);
      refreshes_.Present();
    }
    window_.PumpEvents(*this);
  }

  std::int64_t ShowTime(std::int64_t now) override {
    return clock_.At(now, MusicPosition(now), retrace_);
  }
  void AfterPresent() override { window_.PumpEvents(*this); }
  bool Stopping() override { return BreakRequested(); }

  void OnConsoleOutput(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  }

  void OnEvent(std::uint32_t retraces, std::string_view text) override {
    if (!event_log_) return;
    WriteEventLine(event_log_, retraces, text);
    std::fflush(event_log_);
  }

  bool BreakRequested() override { return window_.Closed() || BreakSignalled(); }

  AudioOutput* Audio() override { return audio_enabled_ ? &audio_ : nullptr; }

  void OnKey(const SDL_KeyboardEvent& key, std::uint8_t pc_code) override {
    if (pc_code == 0) return;
    if (key.type == SDL_KEYDOWN) {
      pc_->keyboard.Press(pc_code);
    } else {
      pc_->keyboard.Release(pc_code);
    }
  }

 private:
  // Sleeps until retrace n is due. A long wait (the music behind the picture, as when the sound
  // device starts late) goes in short steps that look for a break and the window's close button.
  void WaitUntilDue(std::uint32_t n, std::int64_t show) {
    constexpr std::int64_t kLongWait = kNanosecondsPerSecond / 20;
    const std::int64_t due = ShowClock::Due(n);
    while (show < due && !BreakRequested()) {
      if (due - show <= kLongWait) {
        SleepUntil(clock_.MonotonicAt(due));
        return;
      }
      SleepUntil(MonotonicNanoseconds() + kLongWait);
      window_.PumpEvents(*this);
      const std::int64_t now = MonotonicNanoseconds();
      show = clock_.At(now, MusicPosition(now), n);
    }
  }

  // Where the music is, as show time: the mixer's sample frame 630 n (at 44.1 kHz) belongs to
  // retrace n, as in a capture. Nothing while no sound device plays.
  std::optional<std::int64_t> MusicPosition(std::int64_t now) {
    if (!audio_enabled_) return std::nullopt;
    const std::optional<std::int64_t> frames = audio_.HeardSampleFrames(now);
    if (!frames || audio_.RateHz() <= 0) return std::nullopt;
    return *frames * kNanosecondsPerSecond / audio_.RateHz();
  }

  LiveWindow window_;
  LiveRefreshes refreshes_;
  std::uint32_t retrace_ = 0;  // the retrace the program has reached
  bool audio_enabled_;
  SdlAudioOutput audio_;
  std::FILE* event_log_ = nullptr;
  std::unique_ptr<DisplayFrame> frame_;
  ShowClock clock_;
  Pc* pc_ = nullptr;
};

}  // namespace

namespace {

struct LiveRequest {
  bool help = false;
  bool version = false;
};

// clang-format off
const OptionRow<LiveRequest> kLiveOptions[] = {
    {{"help", "", "this text", false, 'h'},
     [](LiveRequest& r, const std::string&, std::string&) { return r.help = true; }},
    {{"version", "", "the version and the licence"},
     [](LiveRequest& r, const std::string&, std::string&) { return r.version = true; }},
};
// clang-format on

}  // namespace

int TakeLiveCommandLine(int argc, char** argv, const std::string& command, std::string_view about) {
  const std::string usage = "usage: " + command + " [--help | --version]\n";
  LiveRequest request;
  std::vector<std::string> operands;
  std::string error;
  if (TakeCommandLine<LiveRequest>(argc, argv, kLiveOptions, request, operands, error) &&
      !operands.empty()) {
    error = "takes no arguments, not '" + operands[0] + "'";
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", command.c_str(), error.c_str(), usage.c_str());
    return 2;
  }
  if (request.help) {
    std::printf("%s%s\n%s", usage.c_str(), std::string(about).c_str(),
                OptionsHelp(InfosOf<LiveRequest>(kLiveOptions)).c_str());
    return 0;
  }
  if (request.version) {
    std::fputs(VersionText(command).c_str(), stdout);
    return 0;
  }
  return -1;
}

int RunLive(const Program& program, const LiveOptions& options) {
  if (!StartLiveVideo(options.command)) return 1;
  int exit_code = 1;
  {
    LiveHost host(options.command, options.audio);
    std::string error;
    if (host.Open(error)) {
      exit_code = RunProgram(host, program, options.data_dir);
    } else {
      std::fprintf(stderr, "%s: %s\n", options.command.c_str(), error.c_str());
    }
  }
  SDL_Quit();
  return exit_code;
}

}  // namespace quob
