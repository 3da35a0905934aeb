#pragma once

#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

// The page's reduce-flashing setting (quob_web_set_safe): the picture to draw in place of the
// frame's, or nullptr while it is off.
const RgbFrame* WebShownPicture(const DisplayFrame& frame);

}  // namespace quob
