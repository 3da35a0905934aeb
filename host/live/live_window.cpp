#include "host/live/live_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <string_view>

#include "host/access/flash_limiter.h"
#include "host/break_signals.h"
#include "host/frame_words.h"
#include "host/live/cpu_presenter.h"
#include "host/live/pc_scan_codes.h"
#include "host/live/quiet_stderr.h"
#include "host/live/screenshot.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"
#include "runtime/runtime.h"
#include "tools/icon/window_icon.h"

namespace quob {

namespace {

constexpr int kInitialWindowWidth = 960;
constexpr int kInitialWindowHeight = 720;

// The command's name, for the window class and the lines the window writes.
std::string g_command;

// Xlib's own handler writes its message and then ends the process through the exit handler.
int QuietDisplayError(Display*) { return 0; }

// The X server has gone (killed, or the session ended): Xlib ends the process once this
// returns, from inside whatever call of the program's found the connection dead. The program
// is ended here as by a break, exit chain first, so the sound device is closed.
[[noreturn]] void OnDisplayLost(Display*, void*) {
  RunExitPath(kExitCodeBreak);
  std::fprintf(stderr, "%s: lost the connection to the display\n", g_command.c_str());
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

std::string NoDisplayCause(const std::string& detail) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland))
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return "no display (" + detail + ")";
}

// The display's refresh period as QUOB_REFRESH_HZ (for a display that names no rate, or a wrong
// one; 0 turns vsync off) or the window's display mode gives it, in nanoseconds; 0 for none.
std::int64_t DisplayRefreshPeriod(SDL_Window* window) {
  if (const char* asked = std::getenv("QUOB_REFRESH_HZ"); asked && *asked) {
    char* end = nullptr;
    const double hz = std::strtod(asked, &end);
    if (end != asked && *end == 0 && hz >= 0 && hz <= 1000) {
      return hz > 0 ? static_cast<std::int64_t>(1e9 / hz + 0.5) : 0;
    }
  }
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0)
    return 0;
  return 1'000'000'000 / mode.refresh_rate;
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

bool StartLiveVideo(const std::string& command) {
  g_command = command;
  InstallBreakSignals();
  // SDL names the window class after the program's file (intro, under a command linked to it)
  // unless told otherwise, and reads these when the video starts.
  ::setenv("SDL_VIDEO_X11_WMCLASS", command.c_str(), 1);
  ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", command.c_str(), 1);
  SDL_SetHint(SDL_HINT_APP_NAME, command.c_str());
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
    std::fprintf(stderr, "%s: cannot open a window: %s\n", command.c_str(),
                 NoDisplayCause(detail).c_str());
    return false;
  }
  return true;
}

void TellNoSoundDevice(const std::string& cause) {
  static bool told = false;
  if (told) return;
  told = true;
  std::fprintf(stderr, "%s: no sound device (%s); running silent\n",
               g_command.empty() ? "quob" : g_command.c_str(),
               cause.empty() ? "none found" : cause.c_str());
}

LiveWindow::LiveWindow(std::string title, std::string screenshot_name)
    : title_(std::move(title)), screenshot_name_(std::move(screenshot_name)), look_(LookAsked()) {}

LiveWindow::~LiveWindow() {
  if (overlay_) SDL_DestroyTexture(overlay_);
  if (levels_) SDL_DestroyTexture(levels_);
  if (glow_) SDL_DestroyTexture(glow_);
  for (Screen& s : screens_) {
    if (s.target) SDL_DestroyTexture(s.target);
    if (s.source) SDL_DestroyTexture(s.source);
    for (SDL_Texture* t : s.kept)
      if (t) SDL_DestroyTexture(t);
  }
  if (renderer_) SDL_DestroyRenderer(renderer_);
  cpu_.reset();
  if (window_) SDL_DestroyWindow(window_);
}

bool LiveWindow::Open(std::string& error) {
  if (const char* safe = std::getenv("QUOB_SAFE"); safe && std::string_view(safe) == "1")
    SetReduceFlashing(true);
  window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kInitialWindowWidth, kInitialWindowHeight,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  SetIcon();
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
    for (SDL_Texture*& t : s.kept) {
      t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            s.width, s.height);
      if (!t) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
      }
      SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    }
  }
  pixels_.assign(std::size_t{DisplayFrame::kMaxWidth} * DisplayFrame::kMaxHeight, 0);
  WatchDisplayConnection(window_);
  FollowDisplayRate();
  // Shown only now: a renderer may have had to create the window anew.
  SDL_ShowWindow(window_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
  return true;
}

// Created without vsync (StartLiveVideo): it is turned on once the display's rate is known.
SDL_Renderer* LiveWindow::CreateRenderer() {
  SDL_Renderer* r =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!r) r = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  return r;
}

// The renderer's window surface is SDL's own texture unless framebuffer acceleration is off;
// off, it is the window system's shared memory, written once per frame by the scaler.
bool LiveWindow::OpenCpuPresenter() {
  SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (!SDL_GetWindowSurface(window_)) return false;
  cpu_ = std::make_unique<CpuPresenter>(window_);
  WatchDisplayConnection(window_);
  SDL_ShowWindow(window_);
  return true;
}

bool LiveWindow::Sized(SDL_Texture*& texture, int& width, int& height, int new_width,
                       int new_height) {
  if (texture && width == new_width && height == new_height) return false;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              new_width, new_height);
  width = new_width;
  height = new_height;
  return true;
}

void LiveWindow::FollowDisplayRate() {
  display_index_ = SDL_GetWindowDisplayIndex(window_);
  vsync_period_ = 0;
  // The processor's path has no vsync to wait with.
  if (cpu_ || !renderer_) return;
  const std::int64_t period = DisplayRefreshPeriod(window_);
  if (period > 0 && SDL_RenderSetVSync(renderer_, 1) == 0) {
    vsync_period_ = period;
  } else {
    SDL_RenderSetVSync(renderer_, 0);
  }
}

void LiveWindow::StopVsync() {
  if (renderer_ && !cpu_) SDL_RenderSetVSync(renderer_, 0);
  vsync_period_ = 0;
}

bool LiveWindow::TakeDisplayChange() {
  const bool changed = display_changed_;
  display_changed_ = false;
  return changed;
}

void LiveWindow::Present() {
  if (cpu_) {
    cpu_->Present();
  } else {
    SDL_RenderPresent(renderer_);
  }
}

void LiveWindow::SetReduceFlashing(bool on) {
  if (on && !limiter_) limiter_ = std::make_unique<FlashLimiter>();
  if (!on) limiter_.reset();
  shown_ = nullptr;
}

const RgbFrame& LiveWindow::Limited(void* window, const DisplayFrame& frame) {
  return static_cast<LiveWindow*>(window)->limiter_->Apply(frame);
}

const RgbFrame* LiveWindow::ShownPicture() {
  if (!drawn_plan_) return shown_;
  return drawn_plan_->PartCount() > 1 || drawn_plan_->Staged() ? &drawn_plan_->Shown() : nullptr;
}

void LiveWindow::SetLook(Look look) {
  look_ = look;
  if (look_ != Look::kCrt || !drawn_ || cpu_) return;
  // The glow of the picture drawn last, for a Redraw.
  if (const RgbFrame* shown = ShownPicture()) {
    crt_.MakeGlow(*shown);
  } else {
    crt_.MakeGlow(*drawn_);
  }
  const CrtLook::Picture glow = crt_.Glow();
  if (Sized(glow_, glow_width_, glow_height_, glow.width, glow.height)) {
    if (!glow_) return;
    SDL_SetTextureScaleMode(glow_, SDL_ScaleModeLinear);
    SDL_SetTextureBlendMode(glow_, SDL_BLENDMODE_ADD);
    SDL_SetTextureColorMod(glow_, static_cast<Uint8>(CrtLook::kGlowStrength * 255 / 256),
                           static_cast<Uint8>(CrtLook::kGlowStrength * 255 / 256),
                           static_cast<Uint8>(CrtLook::kGlowStrength * 255 / 256));
  }
  SDL_UpdateTexture(glow_, nullptr, glow.words, glow.width * 4);
}

void LiveWindow::Draw(const DisplayFrame& frame) {
  drawn_ = &frame;
  drawn_plan_ = nullptr;
  // The limited picture comes first; whatever presents it comes after.
  shown_ = limiter_ ? &limiter_->Apply(frame) : nullptr;
  if (cpu_) {
    Redraw();
    return;
  }
  Screen& screen = ScreenFor(frame.width, frame.height);
  if (shown_) {
    FrameWords(*shown_, WordOrder::kArgb, pixels_.data());
  } else {
    FrameWords(frame, WordOrder::kArgb, pixels_.data());
  }
  SDL_UpdateTexture(screen.source, nullptr, pixels_.data(), frame.width * 4);
  uploaded_ = &screen;
  layers_[0] = Layer{screen.source, 255};
  layer_count_ = 1;
  SetLook(look_);
  Compose();
}

void LiveWindow::DrawPlanned(RefreshPlan& plan) {
  drawn_ = &plan.Newest();
  drawn_plan_ = &plan;
  shown_ = nullptr;
  // The reduce-flashing mode is the plan's stage over each retrace, before any mix.
  if (plan.SetStage(limiter_ ? &LiveWindow::Limited : nullptr, this)) {
    for (Screen& s : screens_) s.stamps.fill(0);
  }
  if (cpu_) {
    Redraw();
    return;
  }
  uploaded_ = &ScreenFor(drawn_->width, drawn_->height);
  // Each part over the ones before it, by its share of what has been laid so far: the card
  // mixes them as MixWords does, to its own rounding.
  std::uint32_t so_far = 0;
  layer_count_ = 0;
  for (int k = 0; k < plan.PartCount(); ++k) {
    const RefreshPlan::Part part = plan.PartAt(k);
    so_far += part.weight;
    SDL_Texture* texture = Kept(plan, k);
    if (!texture || so_far == 0) continue;
    const std::uint32_t alpha = layer_count_ == 0 ? 255 : (part.weight * 255 + so_far / 2) / so_far;
    layers_[static_cast<std::size_t>(layer_count_++)] =
        Layer{texture, static_cast<std::uint8_t>(alpha)};
  }
  SetLook(look_);
  Compose();
}

SDL_Texture* LiveWindow::Kept(RefreshPlan& plan, int part) {
  const RefreshPlan::Part p = plan.PartAt(part);
  Screen& screen = ScreenFor(p.frame->width, p.frame->height);
  for (std::size_t i = 0; i < screen.kept.size(); ++i) {
    if (screen.stamps[i] == p.stamp) return screen.kept[i];
  }
  // In place of the retrace kept longest that this picture does not show.
  const auto in_use = [&](std::uint64_t stamp) {
    for (int k = 0; k < plan.PartCount(); ++k)
      if (plan.PartAt(k).stamp == stamp) return true;
    return false;
  };
  std::size_t oldest = screen.kept.size();
  for (std::size_t i = 0; i < screen.kept.size(); ++i) {
    if (in_use(screen.stamps[i])) continue;
    if (oldest == screen.kept.size() || screen.stamps[i] < screen.stamps[oldest]) oldest = i;
  }
  if (oldest == screen.kept.size()) return nullptr;
  SDL_Texture* texture = screen.kept[oldest];
  if (!texture) return nullptr;
  SDL_UpdateTexture(texture, nullptr, plan.PartWords(part), p.frame->width * 4);
  screen.stamps[oldest] = p.stamp;
  return texture;
}

void LiveWindow::Redraw() {
  if (!drawn_) return;
  if (cpu_) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
      const Letterbox letterbox = LetterboxIn(surface->w, surface->h);
      box_ = SDL_Rect{letterbox.x, letterbox.y, letterbox.width, letterbox.height};
    }
    cpu_->Draw(*drawn_, look_, ShownPicture());
    return;
  }
  Compose();
}

LiveWindow::Screen& LiveWindow::ScreenFor(int width, int height) {
  return width == screens_[0].width && height == screens_[0].height ? screens_[0] : screens_[1];
}

void LiveWindow::Compose() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Letterbox letterbox = LetterboxIn(out_w, out_h);
  const SDL_Rect box{letterbox.x, letterbox.y, letterbox.width, letterbox.height};
  box_ = box;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (box.w <= 0 || box.h <= 0 || !uploaded_) return;
  Screen& screen = *uploaded_;
  SDL_Texture* scaled = Scaled(screen, box);
  if (scaled) SDL_SetRenderTarget(renderer_, scaled);
  for (int k = 0; k < layer_count_; ++k) {
    const Layer& layer = layers_[static_cast<std::size_t>(k)];
    SDL_SetTextureBlendMode(layer.texture, k == 0 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(layer.texture, layer.alpha);
    SDL_RenderCopy(renderer_, layer.texture, nullptr, scaled ? nullptr : &box);
  }
  if (scaled) {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, scaled, nullptr, &box);
  }
  if (look_ == Look::kCrt) ComposeLook(box);
}

// The card's share of the look, as CrtLook does it on the processor: the box's rows multiplied
// by their scan-line brightness, then the glow spread over the box and added.
void LiveWindow::ComposeLook(const SDL_Rect& box) {
  const int source_height = uploaded_->height;
  if (!levels_ || levels_height_ != box.h || levels_source_ != source_height) {
    if (levels_) SDL_DestroyTexture(levels_);
    levels_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, box.h);
    levels_height_ = box.h;
    levels_source_ = source_height;
    if (!levels_) return;
    std::vector<std::uint16_t> levels;
    CrtLook::RowLevels(source_height, box.h, levels);
    std::vector<std::uint32_t> column(levels.size());
    for (std::size_t y = 0; y < levels.size(); ++y) {
      const std::uint32_t grey = std::min<std::uint32_t>(255, (levels[y] * 255u + 128) / 256);
      column[y] = 0xFF000000u | grey << 16 | grey << 8 | grey;
    }
    SDL_UpdateTexture(levels_, nullptr, column.data(), 4);
    SDL_SetTextureScaleMode(levels_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(levels_, SDL_BLENDMODE_MOD);
  }
  if (levels_) SDL_RenderCopy(renderer_, levels_, nullptr, &box);
  if (glow_) SDL_RenderCopy(renderer_, glow_, nullptr, &box);
}

// The screen enlarged by the sharp scaler's whole factors (within the card's texture limit);
// the card then smooths it down to the box, as SharpScaler does for the video export.
SDL_Texture* LiveWindow::Scaled(Screen& s, const SDL_Rect& box) {
  const int kx = std::clamp(SharpFactor(s.width, box.w), 1, std::max(1, max_texture_ / s.width));
  const int ky = std::clamp(SharpFactor(s.height, box.h), 1, std::max(1, max_texture_ / s.height));
  const int w = s.width * kx;
  const int h = s.height * ky;
  if (s.target && s.target_width == w && s.target_height == h) return s.target;
  if (s.target) SDL_DestroyTexture(s.target);
  s.target = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
  s.target_width = w;
  s.target_height = h;
  if (s.target) SDL_SetTextureScaleMode(s.target, SDL_ScaleModeLinear);
  return s.target;
}

void LiveWindow::DrawOverlay(const LiveOverlay& overlay) {
  if (overlay.width <= 0 || overlay.height <= 0) return;
  if (cpu_) {
    BlendIntoSurface(overlay);
    return;
  }
  if (Sized(overlay_, overlay_width_, overlay_height_, overlay.width, overlay.height)) {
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
void LiveWindow::BlendIntoSurface(const LiveOverlay& overlay) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || surface->format->BytesPerPixel != 4) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const int x0 = box_.x + (box_.w - overlay.width) / 2;
  const int y0 = box_.y + box_.h - overlay.height;
  for (int y = std::max(0, -y0); y < overlay.height && y0 + y < surface->h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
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

void LiveWindow::Screenshot() {
  if (!drawn_ || drawn_->width == 0) return;
  WriteScreenshots(g_command, screenshot_name_, *drawn_, box_.w, ShownPicture(), look_);
}

// The show's icon, for the window list and the task bar.
void LiveWindow::SetIcon() {
  const std::span<const std::uint8_t> rgba = WindowIconRgba();
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(rgba.data()), kWindowIconSide, kWindowIconSide, 32,
      kWindowIconSide * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window_, icon);
  SDL_FreeSurface(icon);
}

void LiveWindow::ToggleFullScreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void LiveWindow::PumpEvents(LiveKeys& keys, int timeout_ms) {
  if (timeout_ms > 0) SDL_WaitEventTimeout(nullptr, timeout_ms);
  SDL_Event e;
  bool toggle = false;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED &&
            SDL_GetWindowDisplayIndex(window_) != display_index_) {
          FollowDisplayRate();
          display_changed_ = true;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const SDL_Keysym k = e.key.keysym;
        if (e.type == SDL_KEYDOWN && !e.key.repeat &&
            (k.scancode == SDL_SCANCODE_F11 ||
             (k.scancode == SDL_SCANCODE_RETURN && (k.mod & KMOD_ALT) != 0))) {
          toggle = !toggle;
        }
        if (k.scancode == SDL_SCANCODE_F12) {
          if (e.type == SDL_KEYDOWN && !e.key.repeat) Screenshot();
          break;
        }
        keys.OnKey(e.key, PcScanCode(k.scancode));
        break;
      }
      default:
        break;
    }
  }
  // A toggle keeps the program thread inside SDL until the window has changed (about a tenth
  // of a second without a window manager). The presses queued meanwhile count as one toggle
  // or none, so a burst of them costs one such wait a retrace at most, and none once a break
  // is asked for.
  if (toggle && !closed_ && !BreakSignalled()) ToggleFullScreen();
}

}  // namespace quob
