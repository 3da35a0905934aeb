#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "host/live/live_host.h"
#include "host/watch/key_log.h"
#include "host/watch/watch_audio.h"
#include "host/watch/watch_clock.h"
#include "host/watch/watch_osd.h"
#include "host/watch/watch_timeline.h"
#include "platform/host.h"
#include "runtime/runtime.h"

namespace quob {

struct WatchOptions {
  std::string dir = ".";  // the program's current directory
  std::uint32_t at = 1;
  bool osd = true;
};

// quob-watch: a program in the live window with a player's controls. Every retrace is as the
// capture makes it, so a seek forward runs the program ahead on the virtual clock without
// showing it, and a seek back runs it again from its start with the keys it has seen, to the
// target; the run left behind ends there, without its exit path.
//
// QUOB_EVENT_LOG=FILE writes every run's events as intro does, and the watch's own lines:
// "0 WatchRun" as a run starts, "N WatchKey 0xCC" for a key put on the port, "N WatchShown" when a
// seek or step lands on retrace N, "N WatchPause" and "N WatchResume".
class WatchHost : public Host, public LiveKeys {
 public:
  WatchHost(const Program& program, const WatchOptions& options, LiveWindow& window);
  ~WatchHost() override;

  // Watches until q, a break or the program's end; returns the exit code.
  int Run();

  void OnProgramStart(Pc& pc) override;
  void OnRetrace(Pc& pc) override;
  void OnConsoleOutput(std::string_view bytes) override;
  void OnEvent(std::uint32_t retraces, std::string_view text) override;
  void OnSection(std::uint32_t retraces, std::string_view name) override;
  bool BreakRequested() override;
  AudioOutput* Audio() override { return &audio_; }

  void OnKey(const SDL_KeyboardEvent& key, std::uint8_t pc_code) override;

 private:
  // Thrown out of the program to leave a run: to run again to a retrace, or to quit.
  struct RunAgain {
    std::uint32_t target;
  };
  struct QuitWatch {};

  enum class Control {
    kNone,
    kPause,
    kStepForward,
    kStepBack,
    kSeekBy,
    kSeekTo,
    kNextPart,
    kPreviousPart,
    kScreenshot,
    kMute,
    kVolumeDown,
    kVolumeUp,
    kQuit,
  };

  void Show(const Pc& pc);
  void FollowSound();
  void Land(Pc& pc);
  // Carries out the controls that came in; true when the program is to run on.
  bool Carry(Pc& pc);
  // Leaves this retrace for the target: false when it is this one.
  bool SeekTo(std::int64_t target, Pc& pc);
  void Resume(Pc& pc);
  void Abandon();
  void Line(std::uint32_t retrace, const char* text);

  const Program& program_;
  WatchOptions options_;
  std::string dir_;
  LiveWindow& window_;
  WatchAudio audio_;
  WatchClock clock_;
  KeyLog log_;
  Timeline timeline_;
  LiveOverlay overlay_;
  std::FILE* event_log_ = nullptr;
  std::uint32_t length_retraces_ = 0;

  // This run.
  bool catching_up_ = false;  // running ahead to target_ without showing
  std::uint32_t target_ = 0;
  bool to_next_part_ = false;
  bool paused_ = false;
  bool stay_paused_on_landing_ = false;
  bool audio_restart_ = true;
  std::uint32_t shown_ = 0;
  std::uint32_t last_retrace_ = 0;
  std::int64_t console_through_ = -1;  // console output up to this retrace was written
  std::int64_t console_limit_ = -1;

  // Controls.
  static constexpr int kMaxControls = 32;
  std::array<Control, kMaxControls> controls_{};
  std::array<std::int64_t, kMaxControls> control_values_{};
  int control_count_ = 0;
  std::int64_t osd_until_ = 0;
  int volume_percent_ = 100;
  bool muted_ = false;
  // Keys whose press went to the program, by SDL scancode: their release goes there too.
  std::array<bool, SDL_NUM_SCANCODES> to_program_{};
  // PC keys held down now.
  std::array<bool, 128> held_{};
};

}  // namespace quob
