#pragma once

// The live host: the program in a live window (host/live/live_window.h) at 70 retraces a second,
// with the host's keyboard on port 0x60 and, for intro, the music on the sound device. The
// retraces are paced on the music while it plays and on the monotonic clock without it
// (host/live/show_clock.h). Closing the window, SIGINT and SIGTERM are break requests.
//
// QUOB_EVENT_LOG=FILE, a diagnostic for tests, writes the platform-visible events to FILE as
// quob-capture --events does ("RETRACE TEXT" lines).

#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace quob {

struct LiveOptions {
  // The name the user started the program by: the window's title and class, the start of every
  // line it writes to standard error, and the name of its screenshots.
  std::string command;
  // Offers the sound device to the program (intro); without it the program has no audio output.
  bool audio = false;
  // The program's current directory, where it finds its files.
  std::string data_dir = ".";
};

// The command line of a program's command, which the program itself never reads: --help (the
// usage line, then `about`, then the options) and --version print and give 0; anything else is
// refused with a usage line and gives 2. -1: there was nothing, and the program is to run.
int TakeLiveCommandLine(int argc, char** argv, const std::string& command, std::string_view about);

// Runs the program in a window; returns the process's exit code. Without a display it writes one
// line naming the cause to standard error and returns 1.
int RunLive(const Program& program, const LiveOptions& options);

}  // namespace quob
