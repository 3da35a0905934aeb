// infoview: the release notes in a window.

#include "host/command_line.h"
#include "host/live/live_host.h"
#include "infoview/infoview.h"

namespace {

constexpr char kAbout[] =
    "Shows the release notes of the quob show in a window until Escape is pressed.\n"
    "F11 or Alt+Enter toggles full screen, F12 takes a screenshot, and closing the\n"
    "window ends the notes.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::string command = quob::CommandName(argc > 0 ? argv[0] : nullptr, "infoview");
  if (const int code = quob::TakeLiveCommandLine(argc, argv, command, kAbout); code >= 0)
    return code;
  return quob::RunLive(quob::kInfoviewProgram, {.command = command, .audio = false});
}
