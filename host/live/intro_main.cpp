// intro: the show in a window, with the music on the sound device.

#include "host/command_line.h"
#include "host/installed_data.h"
#include "host/live/live_host.h"
#include "show/intro/show_sequence.h"

namespace {

constexpr char kAbout[] =
    "Plays the quob show in a window: five full-screen effects with music, a little\n"
    "over two minutes. Escape cuts the current effect short, F11 or Alt+Enter toggles\n"
    "full screen, F12 takes a screenshot, and closing the window ends the show.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string command = quob::CommandName(argc > 0 ? argv[0] : nullptr, "intro");
  if (const int code = quob::TakeLiveCommandLine(argc, argv, command, kAbout); code >= 0)
    return code;
  // QUOB_DATA_FROM_PROGRAM_DIR: share/quob as seen from where intro is installed.
  return quob::RunLive(
      quob::kIntroProgram,
      {.command = command,
       .audio = true,
       .data_dir = quob::DataDirectory(QUOB_DATA_FROM_PROGRAM_DIR, quob::kModuleFileName)});
}
