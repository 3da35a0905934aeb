// quob-capture over whole runs of both programs, checked against the same run in process. The
// sanitizer builds rely on these to take every effect, the mixer and the writers end to end.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/capture_host.h"
#include "host/frame_record.h"
#include "infoview/infoview.h"
#include "show/intro/show_sequence.h"
#include "support/run_tool.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::Lines;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;
using testing::TestHost;

constexpr std::uint8_t kEscapePress = 0x01;

// The --hashes lines the capture should write: the record of every retrace, hashed from byte 8.
std::vector<std::string> InProcessHashLines(const Program& program, const char* dir,
                                            std::vector<TestHost::Key> keys) {
  std::vector<std::string> lines;
  auto frame = std::make_unique<DisplayFrame>();
  std::vector<std::uint8_t> record(kFrameRecordMaxBytes);
  TestHost host;
  host.keys = std::move(keys);
  host.on_retrace = [&](Pc& pc) {
    RenderDisplay(pc, *frame);
    const std::size_t size = EncodeFrameRecord(*frame, record.data());
    char line[40];
    std::snprintf(line, sizeof line, "%u %016llx", pc.Retraces(),
                  static_cast<unsigned long long>(HashBytes(record.data() + 8, size - 8)));
    lines.push_back(line);
  };
  EXPECT_EQ(RunProgram(host, program, dir), 0);
  return lines;
}

struct CaptureFiles {
  int exit_code;
  std::string hashes, events, wav;
};

// One run of quob-capture's host in this process, with --hashes, --events and --wav.
CaptureFiles CaptureInProcess(const TempDir& out, const Program& program, std::uint32_t to) {
  CaptureOptions options;
  options.program = program.name;
  options.dir = QUOB_DATA_DIR;
  options.to = to;
  options.hashes = out / "h";
  options.events = out / "e";
  options.wav = out / "w";
  CaptureHost host(options);
  std::string error;
  EXPECT_TRUE(host.OpenOutputs(error)) << error;
  const int exit_code = RunProgram(host, program, options.dir);
  EXPECT_TRUE(host.Finish(error)) << error;
  return {exit_code, ReadFileBytes(out / "h"), ReadFileBytes(out / "e"), ReadFileBytes(out / "w")};
}

TEST(WholeCapture, IntroRunsAgainInTheSameProcessExactlyAsTheFirstTime) {
  TempDir out;
  const CaptureFiles first = CaptureInProcess(out, kIntroProgram, 0);
  ASSERT_EQ(first.exit_code, 0);
  // A run broken off in the closing fade leaves the picture file in the picture store, the
  // generator advanced and the music half faded: the per-run reset must undo all of it.
  const CaptureFiles broken = CaptureInProcess(out, kIntroProgram, 9300);
  EXPECT_EQ(broken.exit_code, kExitCodeBreak);
  const CaptureFiles again = CaptureInProcess(out, kIntroProgram, 0);
  EXPECT_EQ(again.exit_code, 0);

  EXPECT_EQ(Lines(first.hashes).size(), 9377u);
  EXPECT_TRUE(again.hashes == first.hashes) << "the frames differ";
  EXPECT_EQ(Lines(again.events), Lines(first.events));
  EXPECT_EQ(again.wav.size(), first.wav.size());
  EXPECT_TRUE(again.wav == first.wav) << "the music differs";
}

TEST(WholeCapture, IntroRunsToTheEndWithTheInProcessFramesAndAllItsMusic) {
  TempDir out;
  const auto r = RunCapture("intro --dir '" QUOB_DATA_DIR "' --hashes '" + (out / "h") +
                            "' --events '" + (out / "e") + "' --wav '" + (out / "w") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const auto hashes = Lines(ReadFileBytes(out / "h"));
  ASSERT_EQ(hashes.size(), 9377u);
  const auto expected = InProcessHashLines(kIntroProgram, QUOB_DATA_DIR, {});
  ASSERT_EQ(expected.size(), hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    ASSERT_EQ(hashes[i], expected[i]) << "first difference at line " << i + 1;
  }

  const auto events = Lines(ReadFileBytes(out / "e"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "9377 Exit 0");
  // 630 stereo 16-bit sample frames for every retrace, after the 44-byte header.
  EXPECT_EQ(std::filesystem::file_size(out / "w"), 44u + 9377u * 630u * 4u);
}

TEST(WholeCapture, InfoviewEndsAfterEscapeWithTheInProcessFramesAndItsPictures) {
  TempDir out;
  constexpr std::uint32_t kEscapeAt = 600;
  constexpr std::uint32_t kPngFrom = 590;
  const auto r = RunCapture("infoview --esc-down " + std::to_string(kEscapeAt) + " --hashes '" +
                            (out / "h") + "' --events '" + (out / "e") + "' --from " +
                            std::to_string(kPngFrom) + " --png '" + out.path().string() + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const auto events = Lines(ReadFileBytes(out / "e"));
  ASSERT_FALSE(events.empty());
  const std::string& exit = events.back();
  ASSERT_NE(exit.find(" Exit 0"), std::string::npos) << exit;
  const std::uint32_t last = static_cast<std::uint32_t>(std::stoul(exit.substr(0, exit.find(' '))));
  ASSERT_GE(last, kEscapeAt);

  // --from applies to every output: hashes and pictures from kPngFrom to the end.
  const auto hashes = Lines(ReadFileBytes(out / "h"));
  const auto expected = InProcessHashLines(kInfoviewProgram, ".", {{kEscapeAt, kEscapePress}});
  ASSERT_EQ(expected.size(), last);
  ASSERT_EQ(hashes.size(), last - kPngFrom + 1);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    ASSERT_EQ(hashes[i], expected[kPngFrom - 1 + i]) << "first difference at line " << i + 1;
  }
  for (std::uint32_t n = kPngFrom; n <= last; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%05u.png", n);
    const std::string bytes = ReadFileBytes(out / name);
    ASSERT_GT(bytes.size(), 8u) << name;
    EXPECT_EQ(bytes.substr(1, 3), "PNG") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out / "00589.png"));
}

}  // namespace
}  // namespace quob
