// quob-capture: runs intro or infoview headless on the virtual clock and writes what the display
// showed at every retrace.

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

#include "host/break_signals.h"
#include "host/capture/capture_host.h"
#include "host/capture/video_export.h"
#include "host/capture/video_writer.h"
#include "host/installed_data.h"
#include "host/programs/programs.h"
#include "runtime/runtime.h"
#include "show/intro/show_sequence.h"

namespace {

constexpr int kExitUsage = 2;

constexpr char kUsageLine[] =
    "usage: quob-capture PROGRAM [OPTION]...   (quob-capture --help lists the options)\n";

constexpr char kHelp[] =
    "usage: quob-capture PROGRAM [OPTION]...\n"
    "Runs PROGRAM (intro or infoview) headless on the virtual clock and writes what the display\n"
    "showed at every retrace.\n"
    "\n"
    "  --dir DIR             the program's current directory (default: the current directory if\n"
    "                        it holds quob.1, else the installed data directory)\n"
    "  --from N, --to M      the retraces written; --to stops the program after retrace M\n"
    "  --raw FILE|-          frame records (- for standard output)\n"
    "  --png DIR             DIR/NNNNN.png per retrace, indexed, at native size\n"
    "  --hashes FILE         a line \"N HEX\" per retrace\n"
    "  --events FILE         a line \"RETRACE NAME ARGS...\" per platform-visible event\n"
    "  --wav FILE            the music, 16-bit stereo at 44,100 Hz\n"
    "  --video FILE.mkv|FILE.mp4 [--size WxH]\n"
    "                        a video with its music, through ffmpeg (default size 1440x1080)\n"
    "  --esc-down N, --esc-up N, --key N\n"
    "                        press or release Escape, or press key N, at retrace N\n"
    "  -h, --help            this text\n"
    "  --version             the version\n"
    "\n"
    "The exit code is the program's own (0, 255 after a break or --to, or a runtime error\n"
    "number); 2 when an option or an output is refused, an output fails while it is written, or\n"
    "memory, threads or file descriptors run short at the start. Files are replaced whole when\n"
    "the capture ends; until then each name holds what it held before.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "quob-capture: %s\n%s", message.c_str(), kUsageLine);
  return kExitUsage;
}

bool ParseCount(std::string_view text, std::uint32_t& out) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && !text.empty();
}

// "WxH"; the sides' limits are checked on their own, to name them.
bool ParseSize(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  std::uint32_t w = 0, h = 0;
  if (!ParseCount(text.substr(0, x), w) || !ParseCount(text.substr(x + 1), h)) return false;
  if (w > quob::kVideoMaxSide || h > quob::kVideoMaxSide) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Options that name one value: given twice, the first would be dropped without a word.
bool TakesOneValue(std::string_view opt) {
  return opt != "--esc-down" && opt != "--esc-up" && opt != "--key";
}

// Opens the outputs, runs the program and finishes them; the exit code.
int Capture(const quob::CaptureOptions& options, const quob::Program& program) {
  quob::CaptureHost host(options);
  std::string error;
  if (!host.OpenOutputs(error)) {
    std::fprintf(stderr, "quob-capture: %s\n", error.c_str());
    return kExitUsage;
  }
  quob::InstallBreakSignals();
  // A reader that goes away (| head) is a write error on standard output like any other, told
  // and handled as one, not the end of the process with every other output left unfinished.
  // So is a file that reaches the file-size limit (ulimit -f): EFBIG, as a full disk gives
  // ENOSPC. ffmpeg, started by now, keeps both signals as they were.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);

  const int exit_code = quob::RunProgram(host, program, options.dir);
  const bool finished = host.Finish(error);
  for (const std::string& note : host.Notes())
    std::fprintf(stderr, "quob-capture: %s\n", note.c_str());
  if (!finished) {
    std::fprintf(stderr, "quob-capture: writing failed: %s\n", error.c_str());
    return kExitUsage;
  }
  // A break after the program's end still is one; the outputs it came too late to stop are whole.
  // A runtime error's number says more, and stands.
  if (exit_code == 0 && quob::BreakSignalled()) return quob::kExitCodeBreak;
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  using quob::KeyScript;
  quob::CaptureOptions options;
  if (argc < 2) {
    std::fputs(kUsageLine, stderr);
    return kExitUsage;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("quob-capture " QUOB_VERSION);
      return 0;
    }
  }
  options.program = argv[1];
  const quob::Program* program = quob::FindProgram(options.program);
  if (!program) return Usage("unknown program '" + options.program + "' (intro or infoview)");

  bool size_given = false;
  std::set<std::string_view> given;
  for (int i = 2; i < argc; ++i) {
    const std::string_view opt = argv[i];
    if (opt.rfind("--", 0) == 0 && TakesOneValue(opt) && !given.insert(opt).second)
      return Usage("option " + std::string(opt) + " is given more than once");
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto count = [&](std::uint32_t& out) {
      std::string text;
      return value(text) && ParseCount(text, out);
    };
    std::uint32_t n = 0;
    bool ok = true;
    if (opt == "--dir") {
      ok = value(options.dir);
    } else if (opt == "--from") {
      ok = count(options.from) && options.from >= 1;
    } else if (opt == "--to") {
      ok = count(options.to) && options.to >= 1;
    } else if (opt == "--raw") {
      ok = value(options.raw);
    } else if (opt == "--png") {
      ok = value(options.png_dir);
    } else if (opt == "--hashes") {
      ok = value(options.hashes);
    } else if (opt == "--events") {
      ok = value(options.events);
    } else if (opt == "--wav") {
      ok = value(options.wav);
    } else if (opt == "--video") {
      ok = value(options.video) && !options.video.empty();
    } else if (opt == "--size") {
      std::string text;
      ok = value(text) && ParseSize(text, options.video_width, options.video_height);
      size_given = true;
    } else if (opt == "--esc-down" || opt == "--esc-up" || opt == "--key") {
      ok = count(n);
      const auto kind = opt == "--esc-down" ? KeyScript::Kind::kEscDown
                        : opt == "--esc-up" ? KeyScript::Kind::kEscUp
                                            : KeyScript::Kind::kKey;
      options.keys.push_back({n, kind});
    } else {
      return Usage("unknown option '" + std::string(opt) + "'");
    }
    if (!ok) return Usage("option " + std::string(opt) + " needs a valid value");
  }
  if (options.to != 0 && options.to < options.from) return Usage("--to is before --from");
  if (size_given && options.video.empty()) return Usage("--size needs --video");
  if (size_given &&
      (options.video_width < quob::kVideoMinSide || options.video_height < quob::kVideoMinSide)) {
    // FFV1 cuts the picture into slices of at least 4 x 4 pixels.
    return Usage("--size " + std::to_string(options.video_width) + "x" +
                 std::to_string(options.video_height) + " is too small: the video encoder needs " +
                 std::to_string(quob::kVideoMinSide) + " pixels or more a side");
  }
  // The program's current directory: a name that is no directory would run a silent show.
  struct stat dir_stat {};
  if (::stat(options.dir.c_str(), &dir_stat) != 0)
    return Usage("--dir " + options.dir + ": " + std::strerror(errno));
  if (!S_ISDIR(dir_stat.st_mode)) return Usage("--dir " + options.dir + ": not a directory");
  if (!options.video.empty()) {
    const quob::VideoContainer container = quob::VideoContainerOf(options.video);
    if (container == quob::VideoContainer::kNone)
      return Usage("--video FILE needs a name ending in .mkv or .mp4");
    // 4:2:0 colour needs whole pairs of pixels.
    if (container == quob::VideoContainer::kMp4 &&
        (options.video_width % 2 != 0 || options.video_height % 2 != 0)) {
      return Usage("an .mp4 video needs an even width and height");
    }
  }

  // QUOB_DATA_FROM_PROGRAM_DIR: share/quob as seen from where quob-capture is installed.
  if (!given.contains("--dir"))
    options.dir = quob::DataDirectory(QUOB_DATA_FROM_PROGRAM_DIR, quob::kModuleFileName);

  // Memory, threads and ffmpeg are had before the program starts, and nothing is allocated
  // while it runs: short of them, the capture says so and has put nothing in place.
  try {
    return Capture(options, *program);
  } catch (const std::bad_alloc&) {
    std::fputs("quob-capture: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    // What the standard library throws when a thread can't be had.
    std::fprintf(stderr, "quob-capture: cannot start a thread: %s\n", e.code().message().c_str());
  }
  return kExitUsage;
}
