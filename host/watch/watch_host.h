#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/access/shown_caption.h"
#include "host/live/live_refreshes.h"
#include "host/live/live_window.h"
#include "host/pacing.h"
#include "host/transport/key_router.h"
#include "host/transport/transport.h"
#include "host/watch/watch_sound.h"
#include "runtime/runtime.h"

namespace quob {

struct DisplayFrame;

struct WatchOptions {
  std::string dir = ".";  // the program's current directory
  std::uint32_t at = 1;
  bool osd = true;
};

// quob-watch: a program in the live window with a player's controls, the transport
// (host/transport/transport.h) driven by the window's keys, the monotonic clock and the sound
// device, with the bar over the picture.
//
// QUOB_EVENT_LOG=FILE writes every run's events as intro does, and the transport's own lines
// ("0 WatchRun", "N WatchKey 0xCC", "N WatchShown", "N WatchPause", "N WatchResume").
class WatchHost : public TransportClient, public LiveKeys, public LiveRefreshes::Client {
 public:
  WatchHost(const Program& program, const WatchOptions& options, LiveWindow& window);
  ~WatchHost() override;

  // Watches until q, a break or the program's end; returns the exit code.
  int Run();

  void Play(const Pc& pc, std::uint32_t n) override;
  void Land(const Pc& pc, std::uint32_t n) override;
  void Refresh() override;
  void Idle() override;
  void TakeInput() override;
  void Sound(const TransportMix::Block& block) override { sound_.Queue(block); }
  void Restart(std::uint32_t n) override;
  void Hold() override { sound_.Hold(); }
  void Resume(std::uint32_t n) override;
  void Act(HostAction action) override;
  void ConsoleOutput(std::string_view bytes) override;
  void Event(std::uint32_t retrace, std::string_view text) override;
  bool BreakRequested() override;

  void OnKey(const SDL_KeyboardEvent& key, std::uint8_t pc_code) override;

  std::int64_t ShowTime(std::int64_t now) override;
  void DrawOver() override;
  void AfterPresent() override { window_.PumpEvents(*this); }
  bool Stopping() override { return BreakRequested(); }

 private:
  // Draws the frame scanned out last (fresh), or the picture the window holds, and over it the
  // bar when it shows.
  void Show(bool fresh);
  void FollowSound();

  const Program& program_;
  WatchOptions options_;
  LiveWindow& window_;
  LiveRefreshes refreshes_;
  std::uint32_t playing_ = 0;  // the retrace Play has been given
  Transport transport_;
  KeyRouter keys_;
  WatchSound sound_;
  RetraceSchedule schedule_;
  std::unique_ptr<DisplayFrame> frame_;
  LiveOverlay overlay_;
  std::FILE* event_log_ = nullptr;
  std::int64_t osd_until_ = 0;
  int volume_percent_ = 100;
  bool muted_ = false;
  int controls_pushed_ = 0;
  // Whether the bar shows the captions, and what they tell.
  bool captions_shown_ = false;
  ShownCaption caption_;
};

}  // namespace quob
