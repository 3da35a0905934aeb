#include "host/live/cpu_presenter.h"

#include <SDL_opengl.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace quob {

Presentation PresentationAsked() {
  const char* asked = std::getenv("QUOB_PRESENTATION");
  if (!asked) return Presentation::kAuto;
  if (std::strcmp(asked, "cpu") == 0) return Presentation::kCpu;
  if (std::strcmp(asked, "gpu") == 0) return Presentation::kGpu;
  return Presentation::kAuto;
}

bool IsSoftwareRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  const std::string name = info.name ? info.name : "";
  if (name.rfind("opengl", 0) != 0) return false;
  // The OpenGL renderers leave their context current.
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string || !SDL_GL_GetCurrentContext()) return false;
  const auto* text = reinterpret_cast<const char*>(get_string(GL_RENDERER));
  if (!text) return false;
  const std::string gl_renderer = text;
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl_renderer.find(software) != std::string::npos) return true;
  }
  return false;
}

bool CpuPresenter::Draw(const DisplayFrame& frame, Look look, const RgbFrame* shown) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  drawn_ = false;
  if (!surface || surface->w <= 0 || surface->h <= 0) return false;
  if (!scaler_ || scaler_->Width() != surface->w || scaler_->Height() != surface->h)
    scaler_ = std::make_unique<SharpScaler>(surface->w, surface->h);
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  // XRGB in a little-endian word is B, G, R, X in memory: the scaler writes that directly.
  const bool direct =
      SDL_BYTEORDER == SDL_LIL_ENDIAN && (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                                          surface->format->format == SDL_PIXELFORMAT_ARGB8888);
  const auto scale = [&](std::uint8_t* out, std::size_t pitch, SharpScaler::Layout layout) {
    if (shown) {
      scaler_->ScaleInto(*shown, out, pitch, layout);
    } else {
      scaler_->ScaleInto(frame, out, pitch, layout);
    }
    if (look != Look::kCrt) return;
    if (shown) {
      crt_.MakeGlow(*shown);
    } else {
      crt_.MakeGlow(frame);
    }
    crt_.Spread(surface->w, surface->h, layout);
    crt_.Apply(out, pitch, 0, crt_.BoxRows());
  };
  if (direct) {
    scale(static_cast<std::uint8_t*>(surface->pixels), static_cast<std::size_t>(surface->pitch),
          SharpScaler::Layout::kBgrx);
  } else {
    const std::size_t pitch = static_cast<std::size_t>(surface->w) * 3;
    staging_.resize(pitch * static_cast<std::size_t>(surface->h));
    scale(staging_.data(), pitch, SharpScaler::Layout::kRgb);
    SDL_ConvertPixels(surface->w, surface->h, SDL_PIXELFORMAT_RGB24, staging_.data(),
                      static_cast<int>(pitch), surface->format->format, surface->pixels,
                      surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  drawn_ = true;
  return true;
}

void CpuPresenter::Present() {
  if (drawn_) SDL_UpdateWindowSurface(window_);
}

}  // namespace quob
