#pragma once

// The live host: the program in an SDL2 window at 70 retraces a second, paced by the monotonic
// clock, with the host's keyboard on port 0x60 and, for intro, the music on the sound device.
//
// The window shows 320 x 200 and 720 x 400 alike at 4:3, letterboxed: each frame is scaled up
// by whole pixels, then smoothly to the window, so pixels stay sharp at any size. Alt+Enter and
// F11 toggle full screen. Closing the window, SIGINT and SIGTERM are break requests.
//
// QUOB_EVENT_LOG=FILE, a diagnostic for tests, writes the platform-visible events to FILE as
// quob-capture --events does ("RETRACE TEXT" lines).

#include <string>

#include "runtime/runtime.h"

namespace quob {

struct LiveOptions {
  // Offers the sound device to the program (intro); without it the program has no audio output.
  bool audio = false;
  // The program's current directory, where it finds its files.
  std::string data_dir = ".";
};

// Runs the program in a window; returns the process's exit code. Without a display it writes one
// line naming the cause to standard error and returns 1.
int RunLive(const Program& program, const LiveOptions& options);

}  // namespace quob
