// What the page offers viewers who cannot see or hear all of the show, or whom its flashing may
// harm: the reduce-flashing setting, the captions and the notes as text for screen readers.

#include "host/web/web_access.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <string>
#include <string_view>

#include "host/access/flash_limiter.h"
#include "host/access/text_screen_text.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

namespace quob {

namespace {

std::unique_ptr<FlashLimiter> g_limiter;  // while the setting is on

}  // namespace

const RgbFrame* WebShownPicture(const DisplayFrame& frame) {
  return g_limiter ? &g_limiter->Apply(frame) : nullptr;
}

}  // namespace quob

extern "C" {

// The reduce-flashing setting, from the next picture drawn on (the page turns it on where the
// browser reports prefers-reduced-motion).
EMSCRIPTEN_KEEPALIVE void quob_web_set_safe(int on) {
  using namespace quob;
  if (on && !g_limiter) g_limiter = std::make_unique<FlashLimiter>();
  if (!on) g_limiter.reset();
}

EMSCRIPTEN_KEEPALIVE int quob_web_safe() { return quob::g_limiter != nullptr; }

// The notes' text box as the screen shows it now, as UTF-8 text (empty outside text modes), for
// the region screen readers read: the page puts it there when it differs from what is there, so
// the region changes with the text and not with the logo. Valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* quob_web_notes_text() {
  using namespace quob;
  static std::string text;
  static auto frame = std::make_unique<DisplayFrame>();
  RenderDisplay(g_pc, *frame);
  text = TextScreenText(*frame);
  return text.c_str();
}

}  // extern "C"
