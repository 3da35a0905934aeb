// quob-music-hash: the music line of a --wav, the line the web page's capture mode ends with.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/frame_record.h"
#include "support/run_tool.h"

namespace quob {
namespace {

using testing::ReadFileBytes;
using testing::RunCapture;
using testing::RunTool;
using testing::TempDir;

constexpr std::size_t kHeaderBytes = 44;

std::string MusicLine(const std::string& samples) {
  char line[32];
  std::snprintf(line, sizeof line, "music %016llx\n",
                static_cast<unsigned long long>(HashBytes(
                    reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size())));
  return line;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(MusicHash, IsTheHashOfTheSamplesOfACapturesWav) {
  TempDir dir;
  const auto capture =
      RunCapture("intro --dir '" QUOB_DATA_DIR "' --to 300 --wav '" + (dir / "w.wav") + "'");
  ASSERT_EQ(capture.exit_code, 0) << capture.err;
  const std::string wav = ReadFileBytes(dir / "w.wav");
  ASSERT_EQ(wav.size(), kHeaderBytes + 300u * 630u * 4u);
  const std::string samples = wav.substr(kHeaderBytes);
  ASSERT_NE(samples.find_first_not_of('\0'), std::string::npos) << "the stretch is silent";

  const auto r = RunTool(QUOB_MUSIC_HASH_BIN, "'" + (dir / "w.wav") + "'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, MusicLine(samples));
}

TEST(MusicHash, RefusesWhatIsNotAWholeCaptureWav) {
  TempDir dir;
  ASSERT_EQ(RunCapture("intro --dir '" QUOB_DATA_DIR "' --to 2 --wav '" + (dir / "w.wav") + "'")
                .exit_code,
            0);
  const std::string wav = ReadFileBytes(dir / "w.wav");
  std::string mono = wav;
  mono[22] = 1;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header only, cut", wav.substr(0, 40)},
      {"last sample frame cut", wav.substr(0, wav.size() - 4)},
      {"one channel", mono},
      {"not a WAV", std::string(wav.size(), 'x')},
  };
  for (const auto& c : cases) {
    Write(dir / "bad.wav", c.bytes);
    const auto r = RunTool(QUOB_MUSIC_HASH_BIN, "'" + (dir / "bad.wav") + "'");
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find("bad.wav"), std::string::npos) << c.name << ": " << r.err;
  }
  const auto missing = RunTool(QUOB_MUSIC_HASH_BIN, "'" + (dir / "none.wav") + "'");
  EXPECT_EQ(missing.exit_code, 1);
}

}  // namespace
}  // namespace quob
