// quob-watch: intro or infoview in the live window with a player's controls: pause, step, seek,
// screenshots.

#include <SDL.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "host/installed_data.h"
#include "host/live/live_window.h"
#include "host/programs/programs.h"
#include "host/transport/control_keys.h"
#include "host/watch/watch_host.h"
#include "host/watch/watch_time.h"
#include "show/intro/show_sequence.h"

namespace {

constexpr int kExitUsage = 2;

constexpr char kUsageLine[] =
    "usage: quob-watch [intro|infoview] [--dir DIR] [--at TIME] [--no-osd]\n";

constexpr char kHelp[] =
    "Plays intro (the default) or infoview in a window, with a player's controls.\n"
    "\n"
    "  --dir DIR   the program's current directory (where intro finds quob.1 and quob.2)\n"
    "  --at TIME   start at a retrace number or a time as m:ss.s\n"
    "  --no-osd    no bar over the picture\n"
    "  --help      this text;  --version  the version\n"
    "\n"
    "Controls:\n";

constexpr char kHelpEnd[] = "Every other key, Escape among them, goes to the program.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "quob-watch: %s\n%s", message.c_str(), kUsageLine);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  quob::WatchOptions options;
  const quob::Program* program = nullptr;
  bool dir_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsageLine, stdout);
      std::fputs(kHelp, stdout);
      std::fputs(quob::ControlKeysHelp(quob::kWatchKeys).c_str(), stdout);
      std::fputs(kHelpEnd, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("quob-watch %s\n", QUOB_VERSION);
      return 0;
    }
    if (arg == "--dir") {
      if (!value(options.dir) || options.dir.empty()) return Usage("--dir needs a directory");
      dir_given = true;
    } else if (arg == "--at") {
      std::string text;
      const auto at = value(text) ? quob::ParseWatchTime(text) : std::nullopt;
      if (!at) return Usage("--at needs a retrace number or a time as m:ss.s");
      options.at = *at;
    } else if (arg == "--no-osd") {
      options.osd = false;
    } else if (!arg.empty() && arg[0] != '-' && !program) {
      program = quob::FindProgram(arg);
      if (!program) return Usage("unknown program '" + std::string(arg) + "' (intro or infoview)");
    } else {
      return Usage("unknown option '" + std::string(arg) + "'");
    }
  }
  if (!program) program = quob::FindProgram("intro");
  // Without --dir, intro's files are found as the installed intro finds them.
  if (!dir_given && program == &quob::kIntroProgram) {
    options.dir = quob::DataDirectory(QUOB_DATA_FROM_PROGRAM_DIR, quob::kModuleFileName);
  }

  if (!quob::StartLiveVideo("quob-watch")) return 1;
  int exit_code = 1;
  {
    quob::LiveWindow window(program->name);
    std::string error;
    if (window.Open(error)) {
      quob::WatchHost host(*program, options, window);
      exit_code = host.Run();
    } else {
      std::fprintf(stderr, "quob-watch: %s\n", error.c_str());
    }
  }
  SDL_Quit();
  return exit_code;
}
