#include "host/capture/capture_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "host/capture/video_export.h"
#include "host/capture/video_writer.h"
#include "host/command_line.h"
#include "host/crt_look.h"
#include "host/programs/programs.h"
#include "infoview/infoview.h"

namespace quob {

namespace {

constexpr std::uint32_t kMaxRetrace = 4294967295u;

using Request = CaptureRequest;
using Row = OptionRow<Request>;

bool Retrace(const std::string& value, std::uint32_t min, std::uint32_t& out, std::string& error) {
  if (ParseWholeNumber(value, min, kMaxRetrace, out)) return true;
  error = "a retrace from " + std::to_string(min) + " to " + std::to_string(kMaxRetrace) +
          ", not '" + value + "'";
  return false;
}

bool Output(std::string& out, Request& r, const std::string& value, std::string& error) {
  if (value.empty()) {
    error = "an empty name is no file";
    return false;
  }
  out = value;
  r.outputs_given = true;
  return true;
}

bool Key(Request& r, KeyScript::Kind kind, const std::string& value, std::string& error) {
  KeyScript key{0, kind};
  r.keys_given = true;
  if (!Retrace(value, 0, key.retrace, error)) return false;
  r.capture.keys.push_back(key);
  return true;
}

// A set-1 press code, in decimal or as 0x hex.
bool ScanCode(const std::string& text, std::uint32_t& out) {
  if (!text.starts_with("0x")) return ParseWholeNumber(text, 1, 127, out);
  const std::string digits = text.substr(2);
  if (digits.empty() || digits.size() > 2 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  out = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
  return out >= 1 && out <= 127;
}

// "N" or "N:CODE".
bool OtherKey(Request& r, const std::string& value, std::string& error) {
  const std::size_t colon = value.find(':');
  KeyScript key{0, KeyScript::Kind::kKey};
  r.keys_given = true;
  std::uint32_t code = key.code;
  if (!ParseWholeNumber(value.substr(0, colon), 0, kMaxRetrace, key.retrace) ||
      (colon != std::string::npos && !ScanCode(value.substr(colon + 1), code))) {
    error = "N or N:CODE, a retrace from 0 to " + std::to_string(kMaxRetrace) +
            " and a key's scan code from 1 to 127 (0x01 to 0x7f); not '" + value + "'";
    return false;
  }
  key.code = static_cast<std::uint8_t>(code);
  r.capture.keys.push_back(key);
  return true;
}

// "WxH"; the sides' limits are checked with the video's other conditions, to name them.
bool Size(Request& r, const std::string& value, std::string& error) {
  const std::size_t x = value.find('x');
  std::uint32_t w = 0, h = 0;
  r.video_option = "--size";
  if (x == std::string::npos || !ParseWholeNumber(value.substr(0, x), 0, kVideoMaxSide, w) ||
      !ParseWholeNumber(value.substr(x + 1), 0, kVideoMaxSide, h)) {
    error = "WIDTHxHEIGHT, each side from " + std::to_string(kVideoMinSide) + " to " +
            std::to_string(kVideoMaxSide) + " pixels; not '" + value + "'";
    return false;
  }
  if (w < kVideoMinSide || h < kVideoMinSide) {
    // FFV1 cuts the picture into slices of at least 4 x 4 pixels.
    error = value + " is too small: the video encoder needs " + std::to_string(kVideoMinSide) +
            " pixels or more a side";
    return false;
  }
  r.capture.video_width = static_cast<int>(w);
  r.capture.video_height = static_cast<int>(h);
  return true;
}

bool Fps(Request& r, const std::string& value, std::string& error) {
  r.video_option = "--fps";
  std::uint32_t fps = 0;
  if (!ParseWholeNumber(value, 1, kRetracesPerSecond, fps)) {
    error = "a whole number of frames a second from 1 to " + std::to_string(kRetracesPerSecond) +
            ", not '" + value + "'";
    return false;
  }
  r.capture.video_style.fps = static_cast<int>(fps);
  return true;
}

bool VideoLook(Request& r, const std::string& value, std::string& error) {
  r.video_option = "--look";
  const std::optional<Look> look = ParseLook(value);
  if (!look) {
    error = "sharp or crt, not '" + value + "'";
    return false;
  }
  r.capture.video_style.look = *look;
  return true;
}

// The options, in the order the help lists them. A new option is a new row.
// clang-format off
const Row kOptions[] = {
    {{"dir", "DIR", "the program's current directory (default: the current\n"
                    "directory if it holds quob.1, else the installed data\n"
                    "directory)"},
     [](Request& r, const std::string& v, std::string& e) {
       r.dir_given = true;
       r.capture.dir = v;
       return IsDirectory(v, e);
     }},
    {{"from", "N", "the first retrace written (default 1)"},
     [](Request& r, const std::string& v, std::string& e) {
       r.range_given = true;
       return Retrace(v, 1, r.capture.from, e);
     }},
    {{"to", "M", "the last retrace written; the program is stopped after\n"
                 "it (default: its end)"},
     [](Request& r, const std::string& v, std::string& e) {
       r.range_given = true;
       return Retrace(v, 1, r.capture.to, e);
     }},
    {{"raw", "FILE", "frame records (- for standard output)"},
     [](Request& r, const std::string& v, std::string& e) { return Output(r.capture.raw, r, v, e); }},
    {{"png", "DIR", "DIR/NNNNN.png per retrace, indexed, at native size"},
     [](Request& r, const std::string& v, std::string& e) {
       return Output(r.capture.png_dir, r, v, e);
     }},
    {{"hashes", "FILE", "a line \"N HEX\" per retrace (- for standard output)"},
     [](Request& r, const std::string& v, std::string& e) {
       return Output(r.capture.hashes, r, v, e);
     }},
    {{"events", "FILE", "a line \"RETRACE NAME ARGS...\" per platform-visible\n"
                        "event (- for standard output)"},
     [](Request& r, const std::string& v, std::string& e) {
       return Output(r.capture.events, r, v, e);
     }},
    {{"wav", "FILE", "the music, 16-bit stereo at 44,100 Hz"},
     [](Request& r, const std::string& v, std::string& e) { return Output(r.capture.wav, r, v, e); }},
    {{"video", "FILE", "FILE.mkv (lossless) or FILE.mp4, with the music,\n"
                       "through ffmpeg"},
     [](Request& r, const std::string& v, std::string& e) {
       return Output(r.capture.video, r, v, e);
     }},
    {{"size", "WxH", "the video's frame size (default 1440x1080)"},
     [](Request& r, const std::string& v, std::string& e) { return Size(r, v, e); }},
    {{"fps", "F", "the video's frames a second, 1 to 70 (default 70: one a\n"
                  "retrace); frame k shows retrace N + floor(70 k / F)"},
     [](Request& r, const std::string& v, std::string& e) { return Fps(r, v, e); }},
    {{"blend", "", "each video frame mixes the retraces it covers"},
     [](Request& r, const std::string&, std::string&) {
       r.video_option = "--blend";
       return r.capture.video_style.blend = true;
     }},
    {{"look", "LOOK", "sharp (the default) or crt: the video in the CRT look,\n"
                      "scan lines and a soft glow"},
     [](Request& r, const std::string& v, std::string& e) { return VideoLook(r, v, e); }},
    {{"flashes", "FILE", "the flash map: a line \"FIRST LAST KIND FLASHES AREA\"\n"
                         "per stretch over the general or red flash threshold,\n"
                         "or \"none\""},
     [](Request& r, const std::string& v, std::string& e) {
       return Output(r.capture.flashes, r, v, e);
     }},
    {{"safe", "", "--png (then 24-bit RGB), --video and --flashes take the\n"
                  "picture as the reduce-flashing mode shows it"},
     [](Request& r, const std::string&, std::string&) { return r.capture.safe = true; }},
    {{"captions", "FILE", "the captions as WebVTT, timed from --from; with --video\n"
                          "also its subtitle stream"},
     [](Request& r, const std::string& v, std::string& e) {
       return Output(r.capture.captions, r, v, e);
     }},
    {{"text", "FILE", "infoview: the notes' text box as UTF-8, a block headed\n"
                      "\"RETRACE N\" whenever its text changes"},
     [](Request& r, const std::string& v, std::string& e) { return Output(r.capture.text, r, v, e); }},
    {{"esc-down", "N", "press Escape at the start of retrace N (0: before the\n"
                         "program starts)",
      /*repeatable=*/true},
     [](Request& r, const std::string& v, std::string& e) {
       return Key(r, KeyScript::Kind::kEscDown, v, e);
     }},
    {{"esc-up", "N", "release Escape at the start of retrace N", /*repeatable=*/true},
     [](Request& r, const std::string& v, std::string& e) {
       return Key(r, KeyScript::Kind::kEscUp, v, e);
     }},
    {{"key", "N[:CODE]", "press and release Space, or the key of scan code CODE,\n"
                           "at the start of retrace N",
      /*repeatable=*/true},
     [](Request& r, const std::string& v, std::string& e) { return OtherKey(r, v, e); }},
    {{"verify", "MANIFEST", "run as the manifest says and compare every retrace and\n"
                                "the music with it"},
     [](Request& r, const std::string& v, std::string&) {
       r.verify = v;
       return true;
     }},
    {{"help", "", "this text", false, 'h'},
     [](Request& r, const std::string&, std::string&) { return r.help = true; }},
    {{"version", "", "the version and the licence"},
     [](Request& r, const std::string&, std::string&) { return r.version = true; }},
};
// clang-format on

}  // namespace

std::string CaptureUsageLine(const std::string& command) {
  return "usage: " + command + " PROGRAM [OPTION]...   (" + command +
         " --help lists the options)\n";
}

std::string CaptureHelp(const std::string& command) {
  return "usage: " + command +
         " PROGRAM [OPTION]...\n"
         "Runs PROGRAM (intro or infoview) headless on the virtual clock and writes what\n"
         "the display showed at every retrace. Options go before or after PROGRAM, and --\n"
         "ends them.\n"
         "\n" +
         OptionsHelp(InfosOf<Request>(kOptions)) +
         "\n"
         "infoview runs until Escape: give it --to, or --esc-down and no later --esc-up.\n"
         "The exit code is 0 at the program's end or at --to, 255 after a break (Ctrl+C,\n"
         "SIGTERM), or a runtime error's number; 2 when an option or an output is refused,\n"
         "an output fails while it is written, or memory, threads or file descriptors run\n"
         "short at the start; with --verify, 1 when the run differs from the manifest.\n"
         "Files are replaced whole when the capture ends; until then each name holds what\n"
         "it held before.\n";
}

namespace {

// Whether Escape is down once every scripted key has been pressed: the last Escape of the
// script, by retrace and then as given, is a press.
bool EscapeLeftDown(const std::vector<KeyScript>& keys) {
  const KeyScript* last = nullptr;
  for (const KeyScript& k : keys) {
    if (k.kind == KeyScript::Kind::kKey) continue;
    if (!last || k.retrace >= last->retrace) last = &k;
  }
  return last && last->kind == KeyScript::Kind::kEscDown;
}

// The manifest's run: its first line is the command line, and only keys may follow the program.
bool ReadManifest(const std::string& path, const std::string& program, Manifest& manifest,
                  std::vector<KeyScript>& keys, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    error = "cannot open the manifest " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read the manifest " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string why;
  if (!ParseManifest(text, manifest, why)) {
    error = path + " is no manifest: " + why;
    return false;
  }
  std::vector<std::string> words;
  std::istringstream line(manifest.command);
  for (std::string w; line >> w;) words.push_back(w);
  if (words.size() < 2 || words[0] != "quob-capture") {
    error = path + ": its first line is not a quob-capture command line";
    return false;
  }
  if (words[1] != program) {
    error = path + " is a manifest of " + words[1] + ", not of " + program;
    return false;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Request run;
  std::vector<std::string> operands;
  if (!TakeCommandLine<Request>(static_cast<int>(words.size()), argv.data(), kOptions, run,
                                operands, why) ||
      operands.size() != 1 || run.outputs_given || run.range_given || run.dir_given ||
      !run.verify.empty() || run.help || run.version || !run.video_option.empty()) {
    error = path + ": its command line may name only the program and its keys" +
            (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  keys = run.capture.keys;
  return true;
}

}  // namespace

CaptureCommand ReadCaptureCommand(int argc, char* const* argv, CaptureRequest& request,
                                  std::string& error) {
  auto refused = [&error](const std::string& message) {
    error = message;
    return CaptureCommand::kRefused;
  };
  std::vector<std::string> operands;
  if (!TakeCommandLine<Request>(argc, argv, kOptions, request, operands, error))
    return CaptureCommand::kRefused;
  if (request.help) return CaptureCommand::kHelp;
  if (request.version) return CaptureCommand::kVersion;
  CaptureOptions& options = request.capture;
  if (operands.empty()) return refused("no program given (intro or infoview)");
  if (operands.size() > 1)
    return refused("one program only: '" + operands[1] + "' is one too many");
  options.program = operands[0];
  const Program* program = FindProgram(options.program);
  if (!program) return refused("unknown program '" + options.program + "' (intro or infoview)");
  if (options.to != 0 && options.to < options.from) return refused("--to is before --from");
  if (!request.video_option.empty() && options.video.empty())
    return refused(request.video_option + " needs --video");
  if (!options.text.empty() && program != &kInfoviewProgram)
    return refused("--text writes infoview's notes: it needs infoview");
  if (options.safe && options.png_dir.empty() && options.video.empty() && options.flashes.empty())
    return refused("--safe needs --png, --video or --flashes");
  if (!options.video.empty()) {
    const VideoContainer container = VideoContainerOf(options.video);
    if (container == VideoContainer::kNone)
      return refused("--video FILE needs a name ending in .mkv or .mp4");
    // 4:2:0 colour needs whole pairs of pixels.
    if (container == VideoContainer::kMp4 &&
        (options.video_width % 2 != 0 || options.video_height % 2 != 0)) {
      return refused("an .mp4 video needs an even width and height");
    }
  }
  if (!request.verify.empty()) {
    if (request.outputs_given || request.keys_given || request.range_given)
      return refused("--verify runs the manifest's own command: only --dir may go with it");
    if (!ReadManifest(request.verify, options.program, request.manifest, options.keys, error))
      return CaptureCommand::kBadManifest;
  }
  // infoview looks at Escape only at its logo's steps: without Escape held at the end of the
  // script it may never end, and the capture would write until the disk is full.
  if (program == &kInfoviewProgram && options.to == 0 && !EscapeLeftDown(options.keys))
    return refused(
        "infoview runs until Escape: give --to, or an --esc-down with no later --esc-up");
  return CaptureCommand::kRun;
}

}  // namespace quob
