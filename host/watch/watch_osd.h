#pragma once

#include <cstdint>
#include <string_view>

#include "host/live/live_window.h"
#include "host/transport/timeline.h"

namespace quob {

// What the bar over the picture shows.
struct OsdState {
  std::uint32_t retrace = 0;
  std::uint32_t length_retraces = 0;  // the program's length as far as known; 0: unknown
  bool paused = false;
  int volume_percent = 100;
  bool muted = false;
  bool blend = false;  // blend mode
  bool crt = false;    // the CRT look
  const Timeline* timeline = nullptr;
  bool reduce_flashing = false;
  // With captions, a line above the bar holds the caption now (UTF-8, lines joined), or none.
  bool captions = false;
  std::string_view caption;
};

// Draws the bar for a picture `width` pixels wide: the state, the time, the retrace and the
// part's name on one line, and under it the progress with the parts' starts marked. Built in
// the window's own pixels with the adapter's 8 x 16 font; it never touches video memory.
void DrawOsd(const OsdState& state, int width, LiveOverlay& out);

}  // namespace quob
