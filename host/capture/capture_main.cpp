// quob-capture: runs intro or infoview headless on the virtual clock and writes what the display
// showed at every retrace.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "host/break_signals.h"
#include "host/capture/capture_host.h"
#include "host/capture/video_export.h"
#include "host/capture/video_writer.h"
#include "host/programs/programs.h"
#include "runtime/runtime.h"

namespace {

constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: quob-capture PROGRAM [--dir DIR] [--from N] [--to M] [--raw FILE|-] [--png DIR]\n"
    "                    [--hashes FILE] [--events FILE] [--wav FILE] [--esc-down N] [--esc-up N]\n"
    "                    [--key N] [--video FILE.mkv|FILE.mp4 [--size WxH]]\n"
    "PROGRAM is intro or infoview.\n";

int Usage(const std::string& message) {
  std::fprintf(stderr, "quob-capture: %s\n", message.c_str());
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

}  // namespace

int main(int argc, char** argv) {
  using quob::KeyScript;
  quob::CaptureOptions options;
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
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

  quob::CaptureHost host(options);
  std::string error;
  if (!host.OpenOutputs(error)) return Usage("cannot write " + error);
  quob::InstallBreakSignals();

  const int exit_code = quob::RunProgram(host, *program, options.dir);
  if (!host.Finish(error)) {
    std::fprintf(stderr, "quob-capture: writing failed: %s\n", error.c_str());
    return kExitUsage;
  }
  return exit_code;
}
