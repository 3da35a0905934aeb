#pragma once

// The live host: the program in an SDL2 window at 70 retraces a second, paced by the monotonic
// clock, with the host's keyboard on port 0x60 and, for intro, the music on the sound device.
//
// The window shows 320 x 200 and 720 x 400 alike at 4:3, letterboxed: each frame is scaled up
// by whole pixels, then smoothly to the window, so pixels stay sharp at any size. Alt+Enter and
// F11 toggle full screen. F12 takes a screenshot (see host/live/screenshot.h); no program reads it,
// so it never reaches the keyboard port. Closing the window, SIGINT and SIGTERM are break requests.
// The graphics card scales the picture; where the renderer is a software rasterizer, the
// export's sharp scaler draws it into the window surface instead (host/live/cpu_presenter.h;
// QUOB_PRESENTATION=cpu or gpu forces either way).
//
// QUOB_EVENT_LOG=FILE, a diagnostic for tests, writes the platform-visible events to FILE as
// quob-capture --events does ("RETRACE TEXT" lines).

#include <SDL_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace quob {

class Pc;
struct DisplayFrame;

struct LiveOptions {
  // Offers the sound device to the program (intro); without it the program has no audio output.
  bool audio = false;
  // The program's current directory, where it finds its files.
  std::string data_dir = ".";
};

// Runs the program in a window; returns the process's exit code. Without a display it writes one
// line naming the cause to standard error and returns 1.
int RunLive(const Program& program, const LiveOptions& options);

// Starts SDL's video for a live window and installs the break signals (host/break_signals.h);
// false, with one line on standard error naming the cause, when there is no display to show it
// on.
bool StartLiveVideo(const char* program_name);

// Keys as a host built on the live window receives them; the window's own keys (full screen,
// screenshot) never arrive here.
class LiveKeys {
 public:
  virtual ~LiveKeys() = default;
  // pc_code is the key's set-1 press code, 0 for a key the PC keyboard doesn't have.
  virtual void OnKey(const SDL_KeyboardEvent& key, std::uint8_t pc_code) = 0;
};

// An image drawn over the bottom of the picture, at the window's own resolution: premultiplied
// ARGB, width x height.
struct LiveOverlay {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

class LiveHost;

// The live host's window for a host that runs the program its own way (quob-watch): the same
// window, presentation, full-screen and screenshot keys and key mapping; the clock, the sound and
// the run stay with the caller. Needs StartLiveVideo first.
class LiveWindow {
 public:
  explicit LiveWindow(const char* program_name);
  ~LiveWindow();

  bool Open(std::string& error);
  // Scans the display out and draws it into the window, not yet shown.
  void Draw(const Pc& pc);
  // Draws the overlay over the bottom of the picture drawn last.
  void DrawOverlay(const LiveOverlay& overlay);
  void Present();
  // The frame drawn last.
  const DisplayFrame& Frame() const;
  // The picture's width in the window, in pixels.
  int PictureWidth() const;
  // Handles what happened in the window; keys go to `keys`. With a timeout, waits that long for
  // the first event.
  void PumpEvents(LiveKeys& keys, int timeout_ms = 0);
  bool Closed() const;
  // Writes the screenshot of the frame drawn last (as F12 does).
  void Screenshot();

 private:
  std::unique_ptr<LiveHost> host_;
};

}  // namespace quob
