// quob-capture --wav: the music of a capture as 16-bit PCM stereo at 44,100 Hz, 630 sample
// frames per retrace, the same bytes on every run; and the sound never changes a frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/frame_record.h"
#include "host/virtual_clock_audio.h"
#include "player/module_player.h"
#include "show/intro/show_sequence.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::LittleEndian16;
using testing::LittleEndian32;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;

constexpr std::uint32_t kRetraces = 700;
constexpr std::size_t kWavHeaderBytes = 44;
constexpr std::size_t kBytesPerRetrace = 630 * 2 * 2;

std::int16_t Sample(const std::string& wav, std::size_t frame, int channel) {
  return static_cast<std::int16_t>(LittleEndian16(wav, kWavHeaderBytes + frame * 4 + channel * 2));
}

class WavCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::WriteFileBytes(data_ / "quob.1", testing::ShortSong()); }

  std::string Capture(const std::string& wav, const std::string& more = "") {
    const auto r = RunCapture("intro --dir '" + data_.path().string() + "' --to " +
                              std::to_string(kRetraces) + " --wav '" + wav + "' " + more);
    EXPECT_EQ(r.exit_code, 0) << r.err;  // stopped after the last retrace, as asked
    return ReadFileBytes(wav);
  }

  TempDir data_;
  TempDir out_;
};

TEST_F(WavCaptureTest, HeaderAndLengthAreThoseOf630SampleFramesPerRetrace) {
  const std::string wav = Capture(out_ / "w.wav");
  ASSERT_EQ(wav.size(), kWavHeaderBytes + kRetraces * kBytesPerRetrace);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(LittleEndian32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(LittleEndian32(wav, 16), 16u);
  EXPECT_EQ(LittleEndian16(wav, 20), 1);  // PCM
  EXPECT_EQ(LittleEndian16(wav, 22), 2);
  EXPECT_EQ(LittleEndian32(wav, 24), 44100u);
  EXPECT_EQ(LittleEndian32(wav, 28), 44100u * 4);
  EXPECT_EQ(LittleEndian16(wav, 32), 4);
  EXPECT_EQ(LittleEndian16(wav, 34), 16);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(LittleEndian32(wav, 40), kRetraces * kBytesPerRetrace);

  // The music starts with the program: the first retrace's frames already carry it, and it
  // is still there at the end.
  int peak_first = 0, peak_last = 0;
  for (std::size_t f = 0; f < 630; ++f) {
    peak_first = std::max<int>(peak_first, std::abs(Sample(wav, f, 0)));
    peak_last = std::max<int>(peak_last, std::abs(Sample(wav, (kRetraces - 1) * 630 + f, 1)));
  }
  EXPECT_GT(peak_first, 1000);
  EXPECT_GT(peak_last, 1000);
}

TEST_F(WavCaptureTest, TwoCapturesWriteTheSameBytes) {
  const std::string first = Capture(out_ / "a.wav");
  const std::string second = Capture(out_ / "b.wav");
  ASSERT_EQ(first.size(), kWavHeaderBytes + kRetraces * kBytesPerRetrace);
  EXPECT_TRUE(first == second);
}

TEST_F(WavCaptureTest, WithoutTheModuleTheWavIsSilenceOfTheSameLength) {
  std::filesystem::remove(data_ / "quob.1");
  const std::string wav = Capture(out_ / "w.wav");
  ASSERT_EQ(wav.size(), kWavHeaderBytes + kRetraces * kBytesPerRetrace);
  EXPECT_EQ(wav.find_first_not_of('\0', kWavHeaderBytes), std::string::npos);
}

// The fade's volume steps, one a retrace, are each heard in the sound of the frame in which they
// were set: its two final zeros make the show's last two retraces silent.
TEST_F(WavCaptureTest, TheFadesStepsAreHeardRetraceByRetraceDownToSilence) {
  const auto r = RunCapture("intro --esc-down 0 --dir '" + data_.path().string() + "' --wav '" +
                            (out_ / "w.wav") + "' --events '" + (out_ / "e") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string wav = ReadFileBytes(out_ / "w.wav");
  std::vector<std::pair<std::size_t, int>> steps;  // (retrace, volume)
  for (const std::string& line : testing::Lines(ReadFileBytes(out_ / "e"))) {
    const std::size_t at = line.find(" PlayerSetVolume ");
    if (at != std::string::npos)
      steps.push_back({std::stoul(line.substr(0, at)), std::stoi(line.substr(at + 17))});
  }
  ASSERT_EQ(steps.size(), 130u);  // the show's 64 at the start, then the fade's 129
  const std::size_t retraces = (wav.size() - kWavHeaderBytes) / kBytesPerRetrace;
  auto peak = [&](std::size_t retrace) {
    int p = 0;
    for (std::size_t f = retrace * 630; f < (retrace + 1) * 630; ++f)
      p = std::max({p, std::abs(Sample(wav, f, 0)), std::abs(Sample(wav, f, 1))});
    return p;
  };
  // The loudest the music is at full volume bounds every frame of it at a lower one. A step set
  // after retrace R is heard in the frame that follows it, sample frames 630 R on.
  int loudest = 0;
  for (std::size_t k = 0; k < steps[1].first; ++k) loudest = std::max(loudest, peak(k));
  ASSERT_GT(loudest, 1000);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const auto [retrace, volume] = steps[i];
    SCOPED_TRACE(retrace);
    EXPECT_LE(peak(retrace), loudest * volume / 64 + 64);
  }
  EXPECT_EQ(steps.back().second, 0);
  EXPECT_EQ(steps.back().first + 1, retraces) << "the last step is the show's last retrace";
  for (std::size_t k : {retraces - 2, retraces - 1}) EXPECT_EQ(peak(k), 0) << k;
}

TEST_F(WavCaptureTest, WriteErrorsEndTheCaptureWithAnError) {
  const auto unwritable = RunCapture("intro --to 10 --wav '" + (out_ / "no/such/dir/w.wav") + "'");
  EXPECT_EQ(unwritable.exit_code, 2);
  EXPECT_NE(unwritable.err.find("w.wav"), std::string::npos) << unwritable.err;

  const auto full =
      RunCapture("intro --dir '" + data_.path().string() + "' --to 200 --wav /dev/full");
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_NE(full.err.find("/dev/full"), std::string::npos) << full.err;
}

// --- The frames do not depend on the sound ---------------------------------------------------

class MixingHost : public testing::TestHost {
 public:
  VirtualClockAudio audio;
  AudioOutput* Audio() override { return &audio; }
  void OnRetrace(Pc& pc) override {
    std::array<std::int16_t, kSampleFramesPerRetrace * 2> block;
    audio.RenderRetrace(block.data());
    TestHost::OnRetrace(pc);
  }
};

std::vector<std::uint64_t> FrameHashes(testing::TestHost& host, const std::string& dir,
                                       bool& player_open) {
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint8_t> record(kFrameRecordMaxBytes);
  DisplayFrame frame;
  host.on_retrace = [&](Pc& pc) {
    if (pc.Retraces() == 1) player_open = PlayerCardInUse() != 0;
    RenderDisplay(pc, frame);
    const std::size_t size = EncodeFrameRecord(frame, record.data());
    FrameHasher h;
    h.Update(record.data(), size);
    hashes.push_back(h.Final());
  };
  EXPECT_EQ(RunProgram(host, kIntroProgram, dir), 0);
  return hashes;
}

TEST_F(WavCaptureTest, TheFramesOfTheWholeShowAreTheSameWithAndWithoutSound) {
  bool open_with_sound = false, open_without = true;
  MixingHost with_sound;
  testing::TestHost without_output;
  const auto with = FrameHashes(with_sound, data_.path().string(), open_with_sound);
  const auto without = FrameHashes(without_output, data_.path().string(), open_without);
  EXPECT_TRUE(open_with_sound);
  EXPECT_FALSE(open_without);
  EXPECT_EQ(with.size(), 9377u) << "the whole show";
  EXPECT_TRUE(with == without);
}

TEST_F(WavCaptureTest, TheShippedModuleIsAFourChannelMod) {
  if (!std::filesystem::exists(std::filesystem::path(QUOB_DATA_DIR) / "quob.1")) {
    GTEST_SKIP() << "quob.1 is not built";
  }
  TempDir out;
  const auto r =
      RunCapture("intro --dir '" QUOB_DATA_DIR "' --to 10 --events '" + (out / "e") + "'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(ReadFileBytes(out / "e").find("0 PlayerLoad quob.1 4\n"), std::string::npos);
}

}  // namespace
}  // namespace quob
