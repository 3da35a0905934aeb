// quob-capture end to end: the tool's interface as tests and later tools rely on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "show/intro/show_sequence.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"

namespace quob {
namespace {

using testing::Lines;
using testing::LittleEndian16;
using testing::LittleEndian32;
using testing::OptionsNamed;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;

constexpr std::size_t kHeader = 16 + 768;
constexpr std::size_t kTextRecord = kHeader + 720 * 400 + 4000;

TEST(Capture, PauseIsSixtyTextFramesShowingTheBanner) {
  TempDir dir;
  const auto r =
      RunCapture("intro --to 60 --raw '" + (dir / "f") + "' --events '" + (dir / "e") + "'");
  EXPECT_EQ(r.exit_code, 0);  // stopped after retrace 60, as asked
  EXPECT_EQ(r.out, std::string("\r\n") + kBanner + "\r\n\r\n");

  const std::string raw = ReadFileBytes(dir / "f");
  ASSERT_EQ(raw.size(), 60 * kTextRecord);
  for (std::uint32_t n = 1; n <= 60; ++n) {
    const std::size_t at = (n - 1) * kTextRecord;
    ASSERT_EQ(raw.compare(at, 4, "QFRM"), 0);
    EXPECT_EQ(LittleEndian32(raw, at + 4), n);
    EXPECT_EQ(static_cast<std::uint8_t>(raw[at + 8]), 0x03);
    EXPECT_EQ(raw[at + 9], 0);
    EXPECT_EQ(LittleEndian16(raw, at + 10), 720);
    EXPECT_EQ(LittleEndian16(raw, at + 12), 400);
  }
  // The console lines empty, banner, empty; the banner's row in the cells of the last frame.
  const std::string cells = raw.substr(59 * kTextRecord + kHeader + 720 * 400, 4000);
  std::string row1;
  for (int c = 0; c < 29; ++c) row1 += cells[(80 + c) * 2];
  EXPECT_EQ(row1, kBanner);
  EXPECT_EQ(cells[0], ' ');
  EXPECT_EQ(cells[2 * 80 * 2], ' ');
}

TEST(Capture, EventsFollowTheSpinesOrder) {
  TempDir dir;
  const auto r =
      RunCapture("intro --dir '" QUOB_DATA_DIR "' --to 61 --events '" + (dir / "e") + "'");
  EXPECT_EQ(r.exit_code, 0);
  const auto lines = Lines(ReadFileBytes(dir / "e"));
  const std::vector<std::string> expected = {
      "0 PlayerOpen 0 0 0 0", "0 FileOpen quob.1 ok", "0 PlayerLoad quob.1 4", "0 PlayerStart 1",
      "0 PlayerSetVolume 64",
      // The first effect's mode set comes right after the 60-retrace pause.
      "60 SetVideoMode 0x13",
      // Stopped after retrace 61 as by a break: the exit chain closes the player.
      "61 PlayerClose", "61 Exit 255"};
  EXPECT_EQ(lines, expected);
}

TEST(Capture, SameBuildGivesTheSameHashes) {
  TempDir dir;
  const std::string args = " --to 400 --hashes ";
  ASSERT_EQ(RunCapture("intro" + args + "'" + (dir / "a") + "'").exit_code, 0);
  ASSERT_EQ(RunCapture("intro" + args + "'" + (dir / "b") + "'").exit_code, 0);
  const std::string a = ReadFileBytes(dir / "a");
  EXPECT_EQ(Lines(a).size(), 400u);
  EXPECT_EQ(a, ReadFileBytes(dir / "b"));
  EXPECT_EQ(Lines(a)[0].rfind("1 ", 0), 0u);
}

TEST(Capture, FromAndToSelectTheRetracesWritten) {
  TempDir dir;
  RunCapture("intro --from 10 --to 12 --hashes '" + (dir / "h") + "' --png '" +
             dir.path().string() + "'");
  const auto lines = Lines(ReadFileBytes(dir / "h"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 3), "10 ");
  EXPECT_EQ(lines[2].substr(0, 3), "12 ");
  for (const char* png : {"00010.png", "00011.png", "00012.png"}) {
    const std::string bytes = ReadFileBytes(dir / png);
    ASSERT_GT(bytes.size(), 8u) << png;
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "00009.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "00013.png"));
}

TEST(Capture, RawToStandardOutputMovesTheConsoleToStandardError) {
  const auto r = RunCapture("intro --to 1 --raw -");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), kTextRecord);
  EXPECT_EQ(r.out.substr(0, 4), "QFRM");
  EXPECT_EQ(r.err, std::string("\r\n") + kBanner + "\r\n\r\n");
  // So does an output on standard output under another of its names.
  const auto hashes = RunCapture("intro --to 2 --hashes /dev/stdout");
  EXPECT_EQ(hashes.exit_code, 0);
  EXPECT_EQ(Lines(hashes.out).size(), 2u) << hashes.out;
  EXPECT_EQ(hashes.out.substr(0, 2), "1 ");
  EXPECT_EQ(hashes.err, r.err);
}

// Every refusal comes before the program starts and before any output is opened: a line naming
// what was wrong (then the usage line when it was the command line), exit code 2, no banner, and
// no file made or truncated.
TEST(Capture, BadUsageFailsBeforeTheProgramStarts) {
  TempDir dir;
  const std::string kept = dir / "kept";
  testing::WriteFileBytes(kept, "left alone");
  const std::string h = " --hashes '" + kept + "'";
  struct Case {
    std::string args;
    std::string names;
    bool usage_line = true;  // a refused command line ends in the short usage line
  };
  const Case cases[] = {
      {"", "usage: quob-capture PROGRAM"},
      {"intro --bogus", "--bogus"},
      {"intro --to", "--to needs a value (--to M)"},
      {"intro --from x", "--from: a retrace from 1 to 4294967295, not 'x'"},
      {"intro --to 0", "--to: a retrace from 1 to 4294967295, not '0'"},
      {"intro --to=4294967296", "--to: a retrace from 1 to 4294967295, not '4294967296'"},
      {"intro --esc-down -1", "--esc-down: a retrace from 0 to 4294967295, not '-1'"},
      {"intro --key 5:0x80", "--key: N or N:CODE"},
      {"intro --key 5:", "--key: N or N:CODE"},
      {"intro --size 640x", "--size: WIDTHxHEIGHT, each side from 4 to 8192 pixels"},
      {"nosuchprogram", "nosuchprogram"},
      {"--to 5", "no program given (intro or infoview)"},
      {"intro infoview", "one program only: 'infoview' is one too many"},
      {"intro -- --to 5", "one program only: '--to' is one too many"},
      // Never an abbreviation: a new option must not change what an old command line means.
      {"intro --hash -", "unknown option '--hash' (did you mean --hashes?)"},
      {"intro --e 5", "unknown option '--e'"},
      {"intro --help=1", "--help takes no value"},
      {"intro -x", "unknown option '-x'"},
      // infoview looks at Escape only at its logo's steps: without it held at the end, or
      // --to, the capture would write until the disk is full.
      {"infoview" + h, "infoview runs until Escape"},
      {"infoview --esc-down 5 --esc-up 9" + h, "infoview runs until Escape"},
      {"infoview --esc-up 9 --esc-down 5 --esc-up 9" + h, "infoview runs until Escape"},
      {"intro --verify x --to 5", "--verify runs the manifest's own command"},
      // A refused output is named alone: the command line was right.
      {"intro --raw /nonexistent-dir/f", "/nonexistent-dir/f", false},
      {"intro --png /dev/null/frames", "/dev/null/frames", false},
      // The program's directory must be one: a missing or a plain file runs a silent show.
      {"intro --dir /nonexistent-dir" + h, "/nonexistent-dir"},
      {"intro --dir '" + kept + "'" + h, "not a directory"},
      {"intro --dir ''" + h, "--dir"},
      // A repeated option would drop its first value without a word.
      {"intro" + h + " --hashes '" + (dir / "other") + "'", "--hashes is given more than once"},
      {"intro --to 5 --to 6" + h, "--to is given more than once"},
      {"intro --dir . --dir ." + h, "--dir is given more than once"},
      // Below 4 pixels a side the video encoder gives up after the program has started.
      {"intro --video '" + (dir / "v.mkv") + "' --size 3x200" + h, "too small"},
      {"intro --video '" + (dir / "v.mp4") + "' --size 200x2" + h, "too small"},
      // Outputs are checked against each other and the program's own files before any is
      // opened: two in one file would interleave, one on quob.1 would cut the module it reads.
      {"intro --raw '" + kept + "'" + h, "--raw and --hashes name the same file", false},
      {"intro --wav '" + (dir / "w") + "' --events '" + dir.path().string() + "/./w'" + h,
       "--events and --wav name the same file", false},
      {"intro --dir '" + (dir / "data") + "' --events '" + (dir / "data/quob.1") + "'" + h,
       "is the program's data file", false},
      // Standard output under another of its names, and a frame's name in --png: one output
      // would overwrite the other (--to keeps a run that is not refused short).
      {"intro --to 3 --raw - --events /dev/stdout" + h,
       "--raw and --events both name standard output", false},
      {"intro --to 3 --raw - --wav /proc/self/fd/1" + h,
       "--raw and --wav both name standard output", false},
      {"intro --to 3 --events /dev/fd/1 --wav /dev/stdout" + h, "both name standard output", false},
      {"intro --to 3 --png '" + (dir / "png") + "' --events '" + (dir / "png/00005.png") + "'" + h,
       "is a frame's name in --png", false},
      {"intro --to 3 --png '" + (dir / "png") + "' --wav '" + (dir / "data/../png/4294967295.png") +
           "'" + h,
       "is a frame's name in --png", false},
      // A link that leads nowhere is told as what it is.
      {"intro --to 3 --events '" + (dir / "loop") + "'" + h, "Too many levels of symbolic links",
       false},
      {"intro --to 3 --events '" + (dir / "dangling") + "'" + h,
       "dangling (a link to /nonexistent-dir/e): No such file or directory", false},
      // Refused late on the command line, and still before anything was truncated.
      {"intro" + h + " --png /dev/null/frames", "/dev/null/frames: Not a directory", false},
      {"intro" + h + " --wav /nonexistent-dir/w.wav", "/nonexistent-dir/w.wav", false},
  };
  std::filesystem::create_directory(dir / "data");
  testing::WriteFileBytes(dir / "data/quob.1", "a module");
  std::filesystem::create_symlink("loop", dir / "loop");
  std::filesystem::create_symlink("/nonexistent-dir/e", dir / "dangling");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunCapture(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");  // no banner: the program never ran
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    const auto lines = Lines(r.err);
    const bool ends_in_usage = !lines.empty() && lines.back().starts_with("usage: quob-capture ");
    EXPECT_EQ(ends_in_usage, c.usage_line) << r.err;
    EXPECT_EQ(lines.size(), c.usage_line && !c.args.empty() ? 2u : 1u) << r.err;
    EXPECT_EQ(ReadFileBytes(kept), "left alone");
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
    EXPECT_FALSE(std::filesystem::exists(dir / "v.mkv.partial"));
    EXPECT_FALSE(std::filesystem::exists(dir / "w"));
    EXPECT_EQ(ReadFileBytes(dir / "data/quob.1"), "a module");
  }
  // What is allowed more than once, and the smallest video, still run; so does infoview with
  // Escape held at the end of its script.
  const auto keys = RunCapture("intro --to 3 --key 1 --key 2:0x1c --esc-down 1 --esc-down 2");
  EXPECT_EQ(keys.exit_code, 0) << keys.err;
  for (const char* held :
       {"--esc-down 700", "--esc-up 5 --esc-down 700", "--esc-down 5 --esc-up 5 --esc-down 700"}) {
    const auto r = RunCapture(std::string("infoview ") + held);
    EXPECT_EQ(r.exit_code, 0) << held << ": " << r.err;
  }
  const auto smallest = RunCapture("intro --to 3 --video '" + (dir / "v.mkv") + "' --size 4x4");
  EXPECT_EQ(smallest.exit_code, 0) << smallest.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "v.mkv"));
  // Names in the frame directory that no frame takes, and a link to a file yet to be made,
  // which is made where the link points and the link kept.
  std::filesystem::create_symlink("made", dir / "link");
  std::filesystem::create_directory(dir / "png");
  const auto beside = RunCapture("intro --to 3 --png '" + (dir / "png") + "' --hashes '" +
                                 (dir / "png/000050.png") + "' --events '" + (dir / "png/1.png") +
                                 "' --wav '" + (dir / "link") + "'");
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  EXPECT_EQ(Lines(ReadFileBytes(dir / "png/000050.png")).size(), 3u);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(ReadFileBytes(dir / "made").substr(0, 4), "RIFF");
}

TEST(Capture, HelpAndVersionGoToStandardOutputAndRunNothing) {
  struct Case {
    const char* args;
    bool help;
  };
  const Case cases[] = {
      {"--help", true},
      {"-h", true},
      {"intro --to 5 --help", true},
      {"--version", false},
      {"infoview --version", false},
  };
  const std::string licence = ReadFileBytes(QUOB_SOURCE_DIR "/LICENSE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = RunCapture(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");  // nor a banner: the program never ran
    if (c.help) {
      EXPECT_TRUE(r.out.starts_with("usage: quob-capture PROGRAM")) << r.out;
      continue;
    }
    // The version, then the copyright as LICENSE has it, then the licence.
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "quob-capture (quob) " QUOB_VERSION);
    EXPECT_NE(licence.find(lines[1] + "\n"), std::string::npos) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("MIT licence")) << lines[2];
  }
  // The help and the manual page describe the same options, in lines that fit a terminal.
  const auto help = RunCapture("--help");
  const std::string page = ReadFileBytes(QUOB_SOURCE_DIR "/package/man/quob-capture.1.scd");
  EXPECT_EQ(OptionsNamed(help.out), OptionsNamed(page));
  EXPECT_TRUE(OptionsNamed(help.out).contains("--video"));
  for (const std::string& line : Lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
}

// The GNU forms of one command line: each gives the same capture.
TEST(Capture, OptionsGoBeforeOrAfterTheProgramWithTheirValueAttachedOrApart) {
  const std::string reference = RunCapture("intro --to 12 --hashes -").out;
  ASSERT_EQ(Lines(reference).size(), 12u);
  const char* forms[] = {
      "intro --to=12 --hashes=-",
      "--to 12 intro --hashes -",
      "--to 12 --hashes - intro",
      "--to=12 --hashes - -- intro",
      // Options after the program whatever the environment says.
      "POSIXLY_CORRECT=1 " QUOB_CAPTURE_BIN " intro --to 12 --hashes -",
  };
  for (const std::string form : forms) {
    SCOPED_TRACE(form);
    const auto r = form.starts_with("POSIXLY_CORRECT") ? testing::RunTool("/usr/bin/env", form)
                                                       : RunCapture(form);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, reference);
    // The console beside the hashes on standard output goes to standard error.
    EXPECT_EQ(r.err, std::string("\r\n") + kBanner + "\r\n\r\n");
  }
}

TEST(Capture, WriteFailureIsAnErrorNotASuccess) {
  const auto r = RunCapture("intro --to 30 --raw /dev/full");
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.exit_code, 255);
  EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quob
