#pragma once

// The live window: a DisplayFrame drawn in an SDL2 window, and an overlay over it, for the hosts
// that show the programs on the screen (intro and infoview, quob-watch). It has no machine, no
// clock, no sound and no log: it draws what it is given and hands on the keys.
//
// The window shows 320 x 200 and 720 x 400 alike at 4:3, letterboxed: each frame is scaled up
// by whole pixels, then smoothly to the window, so pixels stay sharp at any size. The graphics
// card scales the picture; where the renderer is a software rasterizer, the export's sharp
// scaler draws it into the window surface instead (host/live/cpu_presenter.h;
// QUOB_PRESENTATION=cpu or gpu forces either way).
//
// On the graphics card's path, when the display's refresh rate is known (its display mode, or
// QUOB_REFRESH_HZ), presents wait for the display's refresh (vsync), so nothing tears; the
// hosts then choose what each refresh shows (host/live/live_refreshes.h). The processor's path
// and a display of unknown rate present at once, as each retrace is due. The CRT look
// (host/crt_look.h, QUOB_LOOK=crt) is laid over the picture on either path, under the overlay.
//
// Its own keys: Alt+Enter and F11 toggle full screen, F12 writes the screenshots of the frame
// drawn last (host/live/screenshot.h) and never reaches the program. The close button sets
// Closed(). When the X server goes away the process ends through the run's exit path with a line
// naming the lost display, exit code 255.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/crt_look.h"
#include "host/refresh_plan.h"

namespace quob {

struct DisplayFrame;
struct RgbFrame;
class CpuPresenter;
class FlashLimiter;

// Starts SDL's video for a live window and installs the break signals (host/break_signals.h);
// false, with one line on standard error naming the cause, when there is no display to show it
// on. `command`, the name the user started the program by, is the window's class (which desktop
// entries name in StartupWMClass) and begins the lines this window writes: that one, the one of a
// lost display and the screenshots'.
bool StartLiveVideo(const std::string& command);

// Tells on standard error, once in the process, that there is no sound device and the program
// runs silent; `cause` is SDL's reason.
void TellNoSoundDevice(const std::string& cause);

// Keys as the window hands them on; the window's own keys act there too, but F12 never
// arrives here.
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

// Needs StartLiveVideo first.
class LiveWindow {
 public:
  // The window's title, and what its screenshots are named after.
  LiveWindow(std::string title, std::string screenshot_name);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  bool Open(std::string& error);
  // Draws the frame into the window, not yet shown. The frame is the screenshots' until the
  // next Draw: it must stay as it is until then.
  void Draw(const DisplayFrame& frame);
  // Draws the picture a refresh plan has given (host/refresh_plan.h), which must stay as it is
  // until the next Draw: on the graphics card's path each retrace in it is uploaded once and
  // the card mixes them; on the processor's, the plan's mix is scaled. Its newest retrace is
  // the screenshots'.
  void DrawPlanned(RefreshPlan& plan);
  // Draws the picture drawn last again, for another refresh, without making it anew.
  void Redraw();
  // Draws the overlay over the bottom of the picture drawn last.
  void DrawOverlay(const LiveOverlay& overlay);
  void Present();

  // The display's refresh period when presents wait for its refreshes, 0 when they don't (the
  // processor's path, a display of unknown rate).
  std::int64_t VsyncPeriod() const { return vsync_period_; }
  // The window has moved to a display of another rate since the last call.
  bool TakeDisplayChange();
  // Presents no longer wait for the display's refreshes (their beat could not be found): as on
  // a display of unknown rate, until the window moves to another display.
  void StopVsync();

  void SetLook(Look look);
  Look GetLook() const { return look_; }
  // The picture's width in the window, in pixels.
  int PictureWidth() const { return box_.w; }
  // Handles what happened in the window; the keys go on to `keys`. With a timeout, waits that
  // long for the first event.
  void PumpEvents(LiveKeys& keys, int timeout_ms = 0);
  bool Closed() const { return closed_; }
  // The reduce-flashing mode (host/access/flash_limiter.h) for what is drawn from the next Draw
  // on: on from the start with QUOB_SAFE=1. Video memory, the native screenshot and the sound
  // are never touched by it.
  void SetReduceFlashing(bool on);
  bool ReduceFlashing() const { return limiter_ != nullptr; }
  // Writes the screenshots of the frame drawn last (as F12 does).
  void Screenshot();

 private:
  struct Screen {
    int width = 0;
    int height = 0;
    SDL_Texture* source = nullptr;  // the frame at its own size
    SDL_Texture* target = nullptr;  // scaled up by whole pixels
    int target_width = 0;
    int target_height = 0;
    // Retraces of a plan at their own size, by the plan's stamp of each.
    std::array<SDL_Texture*, RefreshPlan::kKept> kept{};
    std::array<std::uint64_t, RefreshPlan::kKept> stamps{};
  };
  // A texture drawn into the picture, over what is there with this opacity (255: in its place).
  struct Layer {
    SDL_Texture* texture = nullptr;
    std::uint8_t alpha = 255;
  };

  SDL_Renderer* CreateRenderer();
  bool OpenCpuPresenter();
  // Presents wait for the display's refreshes when its rate is known.
  void FollowDisplayRate();
  SDL_Texture* Scaled(Screen& s, const SDL_Rect& box);
  Screen& ScreenFor(int width, int height);
  // The reduce-flashing mode as a plan's stage (RefreshPlan::FrameStage).
  static const RgbFrame& Limited(void* window, const DisplayFrame& frame);
  // The colours of the picture drawn last where they are not the frame's own (the
  // reduce-flashing mode's, a blend's mix), or null.
  const RgbFrame* ShownPicture();
  // A streaming texture of the new size in place of `texture`, unless it has that size already;
  // true when it was made anew (or could not be: texture is then null).
  bool Sized(SDL_Texture*& texture, int& width, int& height, int new_width, int new_height);
  // The graphics card's path: the layers into the picture, scaled to the window, then the look.
  void Compose();
  // The texture holding a plan's part, uploaded when it is not yet kept.
  SDL_Texture* Kept(RefreshPlan& plan, int part);
  void ComposeLook(const SDL_Rect& box);
  void BlendIntoSurface(const LiveOverlay& overlay);
  void SetIcon();
  void ToggleFullScreen();

  std::string title_;
  std::string screenshot_name_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<CpuPresenter> cpu_;  // set when the processor draws the window
  int max_texture_ = 4096;
  Screen screens_[2]{};
  std::vector<std::uint32_t> pixels_;
  Screen* uploaded_ = nullptr;  // the screen of the picture drawn last
  std::array<Layer, kMaxMixed> layers_{};
  int layer_count_ = 0;
  const DisplayFrame* drawn_ = nullptr;
  std::unique_ptr<FlashLimiter> limiter_;
  const RgbFrame* shown_ = nullptr;    // what the limiter made of drawn_
  RefreshPlan* drawn_plan_ = nullptr;  // what the picture drawn last is a plan's
  bool closed_ = false;
  std::int64_t vsync_period_ = 0;
  bool display_changed_ = false;
  int display_index_ = -1;

  Look look_ = Look::kSharp;
  CrtLook crt_;
  SDL_Texture* levels_ = nullptr;  // the scan lines: a column of the box's rows' brightness
  int levels_height_ = 0;
  int levels_source_ = 0;
  SDL_Texture* glow_ = nullptr;
  int glow_width_ = 0;
  int glow_height_ = 0;
  SDL_Rect box_{};
  SDL_Texture* overlay_ = nullptr;
  int overlay_width_ = 0;
  int overlay_height_ = 0;
};

}  // namespace quob
