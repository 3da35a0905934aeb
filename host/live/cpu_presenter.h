#pragma once

// The live window's picture drawn on the processor: the video export's sharp scaler straight
// into the window's own surface. Where the graphics card is itself a software rasterizer, its
// path (a texture, a scaled target, a blend to the window) costs several times what this does.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/crt_look.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"

namespace quob {

// Which way the window is drawn: QUOB_PRESENTATION=cpu or gpu forces one (for tests and
// measurements); otherwise the processor's way is taken when the renderer is a software one.
enum class Presentation { kAuto, kGpu, kCpu };
Presentation PresentationAsked();

// True when the renderer draws on the processor: SDL's own software renderer, or OpenGL whose
// renderer string names a software rasterizer.
bool IsSoftwareRenderer(SDL_Renderer* renderer);

class CpuPresenter {
 public:
  // The window must have no renderer; SDL_HINT_FRAMEBUFFER_ACCELERATION must be off before the
  // first Draw, so that the surface is the window system's own shared memory.
  explicit CpuPresenter(SDL_Window* window) : window_(window) {}

  // Scales the frame into the window's surface, border included, in the look asked for; false
  // when the window has no surface to draw in. `shown`, when set, is the picture shown in place
  // of the frame's own colours (the reduce-flashing mode's, a blend's mix).
  bool Draw(const DisplayFrame& frame, Look look = Look::kSharp, const RgbFrame* shown = nullptr);
  // Shows what Draw drew.
  void Present();

 private:
  SDL_Window* window_;
  std::unique_ptr<SharpScaler> scaler_;  // made again when the window's size changes
  std::vector<std::uint8_t> staging_;    // for surfaces in another pixel format
  CrtLook crt_;
  bool drawn_ = false;
};

}  // namespace quob
