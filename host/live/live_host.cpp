#include "host/live/live_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/break_signals.h"
#include "host/event_line.h"
#include "host/live/cpu_presenter.h"
#include "host/live/pc_scan_codes.h"
#include "host/live/quiet_stderr.h"
#include "host/live/screenshot.h"
#include "host/live/sdl_audio_output.h"
#include "host/live/show_clock.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/timing.h"

namespace quob {

namespace {

constexpr int kInitialWindowWidth = 960;
constexpr int kInitialWindowHeight = 720;

const char* g_program_name = "";

// Xlib's own handler writes its message and then ends the process through the exit handler.
int QuietDisplayError(Display*) { return 0; }

// The X server has gone (killed, or the session ended): Xlib ends the process once this
// returns, from inside whatever call of the program's found the connection dead. The program
// is ended here as by a break, exit chain first, so the sound device is closed.
[[noreturn]] void OnDisplayLost(Display*, void*) {
  RunExitPath(kExitCodeBreak);
  std::fprintf(stderr, "%s: lost the connection to the display\n", g_program_name);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(kExitCodeBreak);
}

void WatchDisplayConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(QuietDisplayError);
  XSetIOErrorExitHandler(info.info.x11.display, OnDisplayLost, nullptr);
}

void SleepUntil(std::int64_t deadline) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
  ts.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
         !BreakSignalled()) {
  }
}

}  // namespace

class LiveHost : public Host {
 public:
  LiveHost(const char* name, bool audio) : name_(name), audio_enabled_(audio) {
    if (const char* log = std::getenv("QUOB_EVENT_LOG"); log && *log)
      event_log_ = std::fopen(log, "w");
  }

  ~LiveHost() override {
    audio_.Close();
    if (overlay_) SDL_DestroyTexture(overlay_);
    for (Screen& s : screens_) {
      if (s.target) SDL_DestroyTexture(s.target);
      if (s.source) SDL_DestroyTexture(s.source);
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (event_log_) std::fclose(event_log_);
  }

  bool OpenWindow(std::string& error) {
    window_ = SDL_CreateWindow(name_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kInitialWindowWidth, kInitialWindowHeight,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_, 320, 240);
    renderer_ = CreateRenderer();
    if (!renderer_) {
      error = std::string("cannot draw in the window: ") + SDL_GetError();
      return false;
    }
    const Presentation asked = PresentationAsked();
    if (asked == Presentation::kCpu ||
        (asked == Presentation::kAuto && IsSoftwareRenderer(renderer_))) {
      if (OpenCpuPresenter()) return true;
      // The window system has no surface of its own to offer: the renderer after all.
      renderer_ = CreateRenderer();
      if (!renderer_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
      }
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    max_texture_ = std::min(info.max_texture_width > 0 ? info.max_texture_width : 4096,
                            info.max_texture_height > 0 ? info.max_texture_height : 4096);
    screens_[0].width = 320;
    screens_[0].height = 200;
    screens_[1].width = DisplayFrame::kMaxWidth;
    screens_[1].height = DisplayFrame::kMaxHeight;
    for (Screen& s : screens_) {
      s.source = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   s.width, s.height);
      if (!s.source) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
      }
      SDL_SetTextureScaleMode(s.source, SDL_ScaleModeNearest);
    }
    frame_ = std::make_unique<DisplayFrame>();
    pixels_.assign(std::size_t{DisplayFrame::kMaxWidth} * DisplayFrame::kMaxHeight, 0);
    WatchDisplayConnection(window_);
    // Shown only now: a renderer may have had to create the window anew.
    SDL_ShowWindow(window_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
  }

  // Presentation never waits for the display's refresh: every retrace is shown when it is due.
  SDL_Renderer* CreateRenderer() {
    SDL_Renderer* r =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!r) r = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    return r;
  }

  // The renderer's window surface is SDL's own texture unless framebuffer acceleration is off;
  // off, it is the window system's shared memory, written once per frame by the scaler.
  bool OpenCpuPresenter() {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(window_)) return false;
    cpu_ = std::make_unique<CpuPresenter>(window_);
    frame_ = std::make_unique<DisplayFrame>();
    WatchDisplayConnection(window_);
    SDL_ShowWindow(window_);
    return true;
  }

  void OnProgramStart(Pc& pc) override {
    clock_.Start(MonotonicNanoseconds());
    PumpEvents(pc);
  }

  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    const std::int64_t now = MonotonicNanoseconds();
    const std::int64_t show = clock_.At(now, MusicPosition(now), n);
    // A retrace whose successor is due already is not shown: after a stall the picture catches
    // up with the music instead of trailing it.
    if (show < ShowClock::Due(n + 1)) {
      Draw(pc);
      WaitUntilDue(pc, n, show);
      Present();
    }
    PumpEvents(pc);
  }

  void OnConsoleOutput(std::string_view bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  }

  void OnEvent(std::uint32_t retraces, std::string_view text) override {
    if (!event_log_) return;
    WriteEventLine(event_log_, retraces, text);
    std::fflush(event_log_);
  }

  bool BreakRequested() override { return window_closed_ || BreakSignalled(); }

  AudioOutput* Audio() override { return audio_enabled_ ? &audio_ : nullptr; }

 private:
  friend class LiveWindow;

  struct Screen {
    int width = 0;
    int height = 0;
    SDL_Texture* source = nullptr;  // the frame at its own size
    SDL_Texture* target = nullptr;  // scaled up by whole pixels
    int target_width = 0;
    int target_height = 0;
  };

  // Sleeps until retrace n is due. A long wait (the music behind the picture, as when the sound
  // device starts late) goes in short steps that look for a break and the window's close button.
  void WaitUntilDue(Pc& pc, std::uint32_t n, std::int64_t show) {
    constexpr std::int64_t kLongWait = kNanosecondsPerSecond / 20;
    const std::int64_t due = ShowClock::Due(n);
    while (show < due && !BreakRequested()) {
      if (due - show <= kLongWait) {
        SleepUntil(clock_.MonotonicAt(due));
        return;
      }
      SleepUntil(MonotonicNanoseconds() + kLongWait);
      PumpEvents(pc);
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

  void Present() {
    if (cpu_) {
      cpu_->Present();
    } else {
      SDL_RenderPresent(renderer_);
    }
  }

  void Draw(const Pc& pc) {
    RenderDisplay(pc, *frame_);
    if (cpu_) {
      if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
        const Letterbox letterbox = LetterboxIn(surface->w, surface->h);
        box_ = SDL_Rect{letterbox.x, letterbox.y, letterbox.width, letterbox.height};
      }
      cpu_->Draw(*frame_);
      return;
    }
    Screen& screen = frame_->width == screens_[0].width && frame_->height == screens_[0].height
                         ? screens_[0]
                         : screens_[1];
    std::array<std::uint32_t, Dac::kEntries> colours;
    for (int i = 0; i < Dac::kEntries; ++i) {
      colours[i] = 0xFF000000u | std::uint32_t{WidenComponent(frame_->dac[i * 3])} << 16 |
                   std::uint32_t{WidenComponent(frame_->dac[i * 3 + 1])} << 8 |
                   WidenComponent(frame_->dac[i * 3 + 2]);
    }
    const std::size_t count = std::size_t{frame_->width} * frame_->height;
    for (std::size_t i = 0; i < count; ++i) pixels_[i] = colours[frame_->pixels[i]];
    SDL_UpdateTexture(screen.source, nullptr, pixels_.data(), frame_->width * 4);

    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    const Letterbox letterbox = LetterboxIn(out_w, out_h);
    const SDL_Rect box{letterbox.x, letterbox.y, letterbox.width, letterbox.height};
    box_ = box;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (box.w <= 0 || box.h <= 0) return;
    if (SDL_Texture* scaled = Scaled(screen, box)) {
      SDL_SetRenderTarget(renderer_, scaled);
      SDL_RenderCopy(renderer_, screen.source, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, scaled, nullptr, &box);
    } else {
      SDL_RenderCopy(renderer_, screen.source, nullptr, &box);
    }
  }

  // The screen enlarged by the sharp scaler's whole factors (within the card's texture limit);
  // the card then smooths it down to the box, as SharpScaler does for the video export.
  SDL_Texture* Scaled(Screen& s, const SDL_Rect& box) {
    const int kx = std::clamp(SharpFactor(s.width, box.w), 1, std::max(1, max_texture_ / s.width));
    const int ky =
        std::clamp(SharpFactor(s.height, box.h), 1, std::max(1, max_texture_ / s.height));
    const int w = s.width * kx;
    const int h = s.height * ky;
    if (s.target && s.target_width == w && s.target_height == h) return s.target;
    if (s.target) SDL_DestroyTexture(s.target);
    s.target =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    s.target_width = w;
    s.target_height = h;
    if (s.target) SDL_SetTextureScaleMode(s.target, SDL_ScaleModeLinear);
    return s.target;
  }

  void DrawOverlay(const LiveOverlay& overlay) {
    if (overlay.width <= 0 || overlay.height <= 0) return;
    if (cpu_) {
      BlendIntoSurface(overlay);
      return;
    }
    if (!overlay_ || overlay_width_ != overlay.width || overlay_height_ != overlay.height) {
      if (overlay_) SDL_DestroyTexture(overlay_);
      overlay_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   overlay.width, overlay.height);
      overlay_width_ = overlay.width;
      overlay_height_ = overlay.height;
      if (!overlay_) return;
      SDL_SetTextureBlendMode(
          overlay_,
          SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                     SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
                                     SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD));
    }
    SDL_UpdateTexture(overlay_, nullptr, overlay.argb.data(), overlay.width * 4);
    const SDL_Rect at{box_.x + (box_.w - overlay.width) / 2, box_.y + box_.h - overlay.height,
                      overlay.width, overlay.height};
    SDL_RenderCopy(renderer_, overlay_, nullptr, &at);
  }

  // The processor's way: the overlay blended into the window's 32-bit surface.
  void BlendIntoSurface(const LiveOverlay& overlay) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const int x0 = box_.x + (box_.w - overlay.width) / 2;
    const int y0 = box_.y + box_.h - overlay.height;
    for (int y = std::max(0, -y0); y < overlay.height && y0 + y < surface->h; ++y) {
      auto* row =
          reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                           static_cast<std::size_t>(y0 + y) * surface->pitch);
      const std::uint32_t* src = &overlay.argb[static_cast<std::size_t>(y) * overlay.width];
      for (int x = std::max(0, -x0); x < overlay.width && x0 + x < surface->w; ++x) {
        const std::uint32_t a = src[x] >> 24, keep = 255 - a;
        const std::uint32_t d = row[x0 + x];
        std::uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const std::uint32_t c = ((src[x] >> shift) & 0xFF) + ((d >> shift) & 0xFF) * keep / 255;
          out |= std::min<std::uint32_t>(c, 255) << shift;
        }
        row[x0 + x] = out | (d & 0xFF000000u);
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }

  void Screenshot() {
    if (frame_->width == 0) return;
    WriteScreenshots(name_, *frame_, box_.w);
  }

  void ToggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  void PumpEvents(Pc& pc) {
    SDL_Event e;
    bool toggle = false;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          window_closed_ = true;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) window_closed_ = true;
          break;
        case SDL_KEYDOWN: {
          const SDL_Keysym k = e.key.keysym;
          if (!e.key.repeat && (k.scancode == SDL_SCANCODE_F11 ||
                                (k.scancode == SDL_SCANCODE_RETURN && (k.mod & KMOD_ALT) != 0))) {
            toggle = !toggle;
          }
          if (k.scancode == SDL_SCANCODE_F12) {
            if (!e.key.repeat) Screenshot();
            break;
          }
          if (keys_) {
            keys_->OnKey(e.key, PcScanCode(k.scancode));
          } else if (const std::uint8_t code = PcScanCode(k.scancode)) {
            pc.keyboard.Press(code);
          }
          break;
        }
        case SDL_KEYUP:
          if (e.key.keysym.scancode == SDL_SCANCODE_F12) break;
          if (keys_) {
            keys_->OnKey(e.key, PcScanCode(e.key.keysym.scancode));
          } else if (const std::uint8_t code = PcScanCode(e.key.keysym.scancode)) {
            pc.keyboard.Release(code);
          }
          break;
        default:
          break;
      }
    }
    // A toggle keeps the program thread inside SDL until the window has changed (about a tenth
    // of a second without a window manager). The presses queued meanwhile count as one toggle
    // or none, so a burst of them costs one such wait a retrace at most, and none once a break
    // is asked for.
    if (toggle && !BreakRequested()) ToggleFullScreen();
  }

  const char* name_;
  bool audio_enabled_;
  SdlAudioOutput audio_;
  std::FILE* event_log_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<CpuPresenter> cpu_;  // set when the processor draws the window
  int max_texture_ = 4096;
  std::array<Screen, 2> screens_{};
  std::unique_ptr<DisplayFrame> frame_;
  std::vector<std::uint32_t> pixels_;
  ShowClock clock_;
  bool window_closed_ = false;
  SDL_Rect box_{};
  LiveKeys* keys_ = nullptr;
  SDL_Texture* overlay_ = nullptr;
  int overlay_width_ = 0;
  int overlay_height_ = 0;
};

namespace {

std::string NoDisplayCause(const std::string& detail) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland))
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return "no display (" + detail + ")";
}

// SDL falls back to drivers that show nothing; those count only when asked for by name.
bool ShowsNothing(const char* driver) {
  if (!driver) return true;
  const std::string name = driver;
  if (name != "offscreen" && name != "dummy") return false;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return !asked || name != asked;
}

}  // namespace

bool StartLiveVideo(const char* program_name) {
  g_program_name = program_name;
  InstallBreakSignals();
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  bool started = false;
  {
    QuietStderr quiet;  // the display libraries' own complaints; the cause is told below
    started = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  if (!started || ShowsNothing(SDL_GetCurrentVideoDriver())) {
    const std::string detail = started ? "only a video driver that shows nothing" : SDL_GetError();
    if (started) SDL_Quit();
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program_name,
                 NoDisplayCause(detail).c_str());
    return false;
  }
  return true;
}

LiveWindow::LiveWindow(const char* program_name)
    : host_(std::make_unique<LiveHost>(program_name, false)) {}
LiveWindow::~LiveWindow() = default;
bool LiveWindow::Open(std::string& error) { return host_->OpenWindow(error); }
void LiveWindow::Draw(const Pc& pc) { host_->Draw(pc); }
void LiveWindow::DrawOverlay(const LiveOverlay& overlay) { host_->DrawOverlay(overlay); }
void LiveWindow::Present() { host_->Present(); }
const DisplayFrame& LiveWindow::Frame() const { return *host_->frame_; }
int LiveWindow::PictureWidth() const { return host_->box_.w; }
bool LiveWindow::Closed() const { return host_->window_closed_; }
void LiveWindow::Screenshot() { host_->Screenshot(); }

void LiveWindow::PumpEvents(LiveKeys& keys, int timeout_ms) {
  host_->keys_ = &keys;
  if (timeout_ms > 0) SDL_WaitEventTimeout(nullptr, timeout_ms);
  host_->PumpEvents(g_pc);
  host_->keys_ = nullptr;
}

int RunLive(const Program& program, const LiveOptions& options) {
  if (!StartLiveVideo(program.name)) return 1;
  int exit_code = 1;
  {
    LiveHost host(program.name, options.audio);
    std::string error;
    if (host.OpenWindow(error)) {
      exit_code = RunProgram(host, program, options.data_dir);
    } else {
      std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
    }
  }
  SDL_Quit();
  return exit_code;
}

}  // namespace quob
