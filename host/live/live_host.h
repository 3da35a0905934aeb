#pragma once

// The live host: the program in a live window (host/live/live_window.h) at 70 retraces a second,
// with the host's keyboard on port 0x60 and, for intro, the music on the sound device. The
// retraces are paced on the music while it plays and on the monotonic clock without it
// (host/live/show_clock.h). Closing the window, SIGINT and SIGTERM are break requests.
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
