// quob-watch: intro or infoview in the live window with a player's controls: pause, step, seek,
// screenshots.

#include <SDL.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/command_line.h"
#include "host/installed_data.h"
#include "host/live/live_window.h"
#include "host/programs/programs.h"
#include "host/transport/control_keys.h"
#include "host/watch/watch_host.h"
#include "host/transport/watch_time.h"
#include "show/intro/show_sequence.h"

namespace {

// For a refused command line, apart from the 1 that means no display or window.
constexpr int kExitUsage = 2;

// What the command line asks for.
struct Request {
  // Filled in by the rows of kOptions while the command line is taken. dir_given is kept because
  // the default directory "." looks the same as an explicit --dir of ".", and main looks for the
  // installed data only when none was given.
  quob::WatchOptions watch;
  bool dir_given = false;
  bool help = false;
  bool version = false;
};

using Row = quob::OptionRow<Request>;

// The options, in the order the help lists them. A new option is a new row.
// clang-format off
const Row kOptions[] = {
    {{"dir", "DIR", "the program's current directory (where intro finds quob.1 and\n"
                    "quob.2; default: the current directory if it holds quob.1, else\n"
                    "the installed data directory)"},
     [](Request& r, const std::string& v, std::string& e) {
       r.dir_given = true;
       r.watch.dir = v;
       // On failure v is already stored, but the false returned here refuses the whole command
       // line, with the reason in e.
       return quob::IsDirectory(v, e);
     }},
    {{"at", "TIME", "start at a retrace number (5812) or a time as m:ss.s (1:23.4)"},
     [](Request& r, const std::string& v, std::string& e) {
       // A bare number is a retrace, one with a colon or a point is a time: 83 starts at retrace
       // 83, 83.0 at retrace 5810.
       const auto at = quob::ParseWatchTime(v);
       if (at) {
         r.watch.at = *at;
         return true;
       }
       e = "a retrace number (5812) or a time as m:ss.s (1:23.4), not '" + v + "'";
       return false;
     }},
    {{"no-osd", "", "no bar over the picture"},
     [](Request& r, const std::string&, std::string&) {
       r.watch.osd = false;
       return true;
     }},
    {{"help", "", "this text", false, 'h'},
     [](Request& r, const std::string&, std::string&) { return r.help = true; }},
    {{"version", "", "the version and the licence"},
     [](Request& r, const std::string&, std::string&) { return r.version = true; }},
};
// clang-format on

std::string UsageLine(const std::string& command) {
  // The short form, printed to stderr under the reason for a refusal.
  return "usage: " + command + " [intro|infoview] [OPTION]...   (" + command +
         " --help lists the options)\n";
}

// The option and control lists are built from the same tables that drive the parsing and the keys,
// so a new row appears here by itself. The texts on environment variables and exit codes are
// written out by hand and have to be kept in step with the code.
std::string Help(const std::string& command) {
  return "usage: " + command +
         " [intro|infoview] [OPTION]...\n"
         "Plays intro (the default) or infoview in a window, with a player's controls.\n"
         "Options go before or after the program, and -- ends them.\n"
         "\n" +
         quob::OptionsHelp(quob::InfosOf<Request>(kOptions)) + "\nControls:\n" +
         quob::ControlKeysHelp(quob::kWatchKeys) +
         "Every other key, Escape among them, goes to the program.\n"
         "\n"
         "QUOB_LOOK=crt and QUOB_BLEND=1 start in the CRT look and in blend mode;\n"
         "QUOB_REFRESH_HZ=RATE names the display's refresh rate where it names none\n"
         "(0: presents never wait for the display's refresh).\n"
         "\n"
         "The exit code is 0 after q or at the program's end, 255 after a break (the close\n"
         "button, Ctrl+C, SIGTERM), 1 without a display, 2 for a refused command line.\n";
}

}  // namespace

// Settles everything that can be refused before video starts, so that a bad command line, --help
// and --version work without a display. After that it opens the window, runs the host in it and
// passes on the host's exit code.
int main(int argc, char** argv) {
  const std::string command = quob::CommandName(argc > 0 ? argv[0] : nullptr, "quob-watch");
  // Returns the exit code as well as printing, so a caller can refuse and leave main in one
  // statement.
  auto refuse = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", command.c_str(), message.c_str(),
                 UsageLine(command).c_str());
    return kExitUsage;
  };
  Request request;
  std::vector<std::string> operands;
  std::string error;
  if (!quob::TakeCommandLine<Request>(argc, argv, kOptions, request, operands, error))
    return refuse(error);
  // Answered before the operands are checked, so --help works beside an unknown program name.
  if (request.help) {
    std::fputs(Help(command).c_str(), stdout);
    return 0;
  }
  if (request.version) {
    std::fputs(quob::VersionText(command).c_str(), stdout);
    return 0;
  }
  // The second operand is the first one too many, so that is the one named.
  if (operands.size() > 1) return refuse("one program only: '" + operands[1] + "' is one too many");
  const quob::Program* program = quob::FindProgram(operands.empty() ? "intro" : operands[0]);
  if (!program) return refuse("unknown program '" + operands[0] + "' (intro or infoview)");
  quob::WatchOptions& options = request.watch;
  // Without --dir, intro's files are found as the installed intro finds them.
  if (!request.dir_given && program == &quob::kIntroProgram)
    options.dir = quob::DataDirectory(QUOB_DATA_FROM_PROGRAM_DIR, quob::kModuleFileName);

  if (!quob::StartLiveVideo(command)) return 1;
  // Stays 1 if the window cannot be opened; otherwise the host's own code replaces it.
  int exit_code = 1;
  {
    // The window is the watch's, and its screenshots are of the program it plays.
    quob::LiveWindow window(command + ": " + program->name, program->name);
    std::string error;
    if (window.Open(error)) {
      // Declared after the window it holds a reference to, so it is destroyed first.
      quob::WatchHost host(*program, options, window);
      exit_code = host.Run();
    } else {
      std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
    }
  }
  // The block has ended by now, so the host and the window are destroyed while SDL is still
  // running; their cleanup must not come after this call.
  SDL_Quit();
  return exit_code;
}
