// quob-capture --video: the retraces written as a 70 frames-a-second video with its sound,
// presented as the live window shows it, through ffmpeg; and nothing left behind that looks like
// a finished video when anything goes wrong.

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/video_export.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"
#include "support/run_tool.h"

namespace quob {
namespace {

using testing::ReadFileBytes;
using testing::RunCapture;
using testing::RunTool;
using testing::TempDir;

constexpr int kWidth = 1440;
constexpr int kHeight = 1080;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;
constexpr std::size_t kSoundBytesPerRetrace = 630 * 4;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string DataDir() { return Quoted(QUOB_DATA_DIR); }

// ffprobe's key=value lines for the given entries, one map per stream.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& file,
                                                             const std::string& entries,
                                                             bool count = false) {
  const auto r = RunTool("ffprobe", std::string("-v error ") + (count ? "-count_frames " : "") +
                                        "-show_entries stream=" + entries + " -of default=nw=0 " +
                                        Quoted(file));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line == "[STREAM]") {
      streams.emplace_back();
    } else if (const auto eq = line.find('='); eq != std::string::npos && !streams.empty()) {
      streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return streams;
}

// The frames of the raw records, in order.
std::vector<DisplayFrame> ReadRecords(const std::string& path) {
  const std::string raw = ReadFileBytes(path);
  std::vector<DisplayFrame> frames;
  std::size_t at = 0;
  auto u16 = [&](std::size_t p) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(raw[p]) |
                                      static_cast<std::uint8_t>(raw[p + 1]) << 8);
  };
  while (at + 16 + 768 <= raw.size()) {
    EXPECT_EQ(raw.compare(at, 4, "QFRM"), 0);
    DisplayFrame& f = frames.emplace_back();
    f.width = u16(at + 10);
    f.height = u16(at + 12);
    f.text = f.width == 720;
    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at + 16), 768, f.dac.begin());
    const std::size_t pixels = std::size_t{f.width} * f.height;
    std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(at + 16 + 768), pixels, f.pixels.begin());
    at += 16 + 768 + pixels + (f.text ? 4000 : 0);
  }
  return frames;
}

// Frames n of the video (0-based), decoded to packed RGB.
std::string DecodeFrames(const std::string& video, const std::vector<int>& frames,
                         const TempDir& dir) {
  std::string select;
  for (int n : frames)
    select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  const std::string out = dir / "decoded.rgb";
  const auto r = RunTool("ffmpeg", "-v error -i " + Quoted(video) + " -vf \"select=" + select +
                                       "\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y " +
                                       Quoted(out));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ReadFileBytes(out);
}

std::string DecodeSound(const std::string& video, const TempDir& dir) {
  const std::string out = dir / "decoded.pcm";
  const auto r =
      RunTool("ffmpeg", "-v error -i " + Quoted(video) + " -map 0:a -f s16le -y " + Quoted(out));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return ReadFileBytes(out);
}

std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Retraces 1..140: the 60 text-mode retraces of the pause, then the first effect in 320 x 200.
class VideoExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    // The references: the frames as records, and the sound from program start on, one retrace
    // longer since the sound of retrace N is mixed at N + 1.
    reference_ = RunCapture("intro --dir " + DataDir() + " --to 141 --raw " + Quoted(*dir_ / "f") +
                            " --wav " + Quoted(*dir_ / "w.wav"));
    frames_ = new std::vector<DisplayFrame>(ReadRecords(*dir_ / "f"));
    video_ = RunCapture("intro --dir " + DataDir() + " --from 1 --to 140 --video " +
                        Quoted(*dir_ / "v.mkv"));
  }
  static void TearDownTestSuite() {
    delete frames_;
    delete dir_;
  }

  static TempDir* dir_;
  static testing::ToolResult reference_;
  static testing::ToolResult video_;
  static std::vector<DisplayFrame>* frames_;
};

TempDir* VideoExport::dir_ = nullptr;
testing::ToolResult VideoExport::reference_;
testing::ToolResult VideoExport::video_;
std::vector<DisplayFrame>* VideoExport::frames_ = nullptr;

TEST_F(VideoExport, MkvHoldsEveryRetraceAt70FramesASecondWithItsSound) {
  ASSERT_EQ(video_.exit_code, 0) << video_.err;  // stopped after --to, as asked
  EXPECT_EQ(video_.err, "") << "no progress line when standard error is not a terminal";
  const std::string video = *dir_ / "v.mkv";
  ASSERT_TRUE(std::filesystem::exists(video));
  EXPECT_FALSE(std::filesystem::exists(video + ".partial"));

  const auto streams = ProbeStreams(video,
                                    "codec_type,codec_name,width,height,pix_fmt,r_frame_rate,"
                                    "sample_rate,channels,nb_read_frames",
                                    true);
  ASSERT_EQ(streams.size(), 2u);
  const auto& v = streams[0];
  EXPECT_EQ(v.at("codec_type"), "video");
  EXPECT_EQ(v.at("codec_name"), "ffv1");
  EXPECT_EQ(v.at("width"), "1440");
  EXPECT_EQ(v.at("height"), "1080");
  EXPECT_EQ(v.at("r_frame_rate"), "70/1");
  EXPECT_EQ(v.at("nb_read_frames"), "140");
  const auto& a = streams[1];
  EXPECT_EQ(a.at("codec_type"), "audio");
  EXPECT_EQ(a.at("sample_rate"), "44100");
  EXPECT_EQ(a.at("channels"), "2");

  // 2.0 s of sound, and it is the sound of retraces 1..140: retrace N starts at sample frame
  // 630 N, so the video's sound begins one retrace into the program's.
  const std::string sound = DecodeSound(video, *dir_);
  ASSERT_EQ(sound.size(), 140 * kSoundBytesPerRetrace);
  ASSERT_EQ(reference_.exit_code, 0) << reference_.err;
  const std::string wav = ReadFileBytes(*dir_ / "w.wav");
  ASSERT_EQ(wav.size(), 44 + 141 * kSoundBytesPerRetrace);
  EXPECT_TRUE(sound == wav.substr(44 + kSoundBytesPerRetrace))
      << "the sound differs from the mixer's";
}

TEST_F(VideoExport, MkvFramesAreTheRetracesScaledExactly) {
  ASSERT_GE(frames_->size(), 140u);
  // The first frames, the change from text mode to 320 x 200 after retrace 60, and the last.
  const std::vector<int> picked = {0, 1, 2, 3, 58, 59, 60, 61, 100, 139};
  const std::string decoded = DecodeFrames(*dir_ / "v.mkv", picked, *dir_);
  ASSERT_EQ(decoded.size(), picked.size() * kFrameBytes);
  SharpScaler scaler(kWidth, kHeight);
  for (std::size_t i = 0; i < picked.size(); ++i) {
    const DisplayFrame& frame = (*frames_)[static_cast<std::size_t>(picked[i])];
    const std::uint8_t* expected = scaler.Scale(frame);
    const auto* got = reinterpret_cast<const std::uint8_t*>(decoded.data() + i * kFrameBytes);
    std::size_t differ = 0;
    for (std::size_t b = 0; b < kFrameBytes; ++b) differ += expected[b] != got[b];
    EXPECT_EQ(differ, 0u) << "frame " << picked[i] << " (" << frame.width << " x " << frame.height
                          << ")";
  }
}

// A video made again of the same stretch is the same file: nothing in it tells when or by which
// build of ffmpeg it was made, so a release's video can be checked by its checksum.
TEST_F(VideoExport, TheSameStretchExportedAgainIsTheSameFileByteForByte) {
  ASSERT_EQ(video_.exit_code, 0) << video_.err;
  const auto again = RunCapture("intro --dir " + DataDir() + " --from 1 --to 140 --video " +
                                Quoted(*dir_ / "again.mkv"));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  const std::string first = ReadFileBytes(*dir_ / "v.mkv");
  ASSERT_GT(first.size(), 100000u);
  EXPECT_TRUE(first == ReadFileBytes(*dir_ / "again.mkv")) << "the two exports differ";
  std::filesystem::remove(*dir_ / "again.mkv");
}

TEST(VideoExportMp4, IsH264InYuv420WithAacSound) {
  TempDir dir;
  const std::string video = dir / "v.mp4";
  const auto r =
      RunCapture("intro --dir " + DataDir() + " --from 101 --to 135 --video " + Quoted(video));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"v.mp4"});
  const auto streams = ProbeStreams(
      video, "codec_type,codec_name,width,height,pix_fmt,r_frame_rate,nb_frames,duration");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].at("codec_name"), "h264");
  EXPECT_EQ(streams[0].at("pix_fmt"), "yuv420p");
  EXPECT_EQ(streams[0].at("width"), "1440");
  EXPECT_EQ(streams[0].at("height"), "1080");
  EXPECT_EQ(streams[0].at("r_frame_rate"), "70/1");
  EXPECT_EQ(streams[0].at("nb_frames"), "35");
  EXPECT_EQ(streams[1].at("codec_name"), "aac");
  EXPECT_NEAR(std::stod(streams[1].at("duration")), 0.5, 0.03);

  // Lossy, but the colours stay where they were: the first frame against the exact picture.
  const auto reference =
      RunCapture("intro --dir " + DataDir() + " --from 101 --to 101 --raw " + Quoted(dir / "f"));
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  const auto frames = ReadRecords(dir / "f");
  ASSERT_EQ(frames.size(), 1u);
  SharpScaler scaler(kWidth, kHeight);
  const std::uint8_t* expected = scaler.Scale(frames[0]);
  const std::string decoded = DecodeFrames(video, {0}, dir);
  ASSERT_EQ(decoded.size(), kFrameBytes);
  double total = 0;
  for (std::size_t b = 0; b < kFrameBytes; ++b) {
    total += std::abs(int{expected[b]} - int{static_cast<std::uint8_t>(decoded[b])});
  }
  EXPECT_LT(total / kFrameBytes, 2.0) << "mean difference per colour component";
}

// Every frame of a video, decoded to packed RGB of `bytes` each.
std::vector<std::string> DecodeAll(const std::string& video, std::size_t bytes,
                                   const TempDir& dir) {
  const std::string out = dir / "all.rgb";
  const auto r =
      RunTool("ffmpeg", "-v error -i " + Quoted(video) +
                            " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y " + Quoted(out));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string all = ReadFileBytes(out);
  std::vector<std::string> frames;
  for (std::size_t at = 0; at + bytes <= all.size(); at += bytes)
    frames.push_back(all.substr(at, bytes));
  return frames;
}

// Retraces 1..700 (the pause's 60 text retraces, then the first effect) at 70 and at 60 frames
// a second, plain and blended, small: what is compared is which retraces each frame shows.
TEST(VideoExportRate, SixtyFramesASecondShowTheRetracesTheRuleGivesWithTheSameSound) {
  constexpr int kW = 160, kH = 120;
  constexpr std::size_t kBytes = std::size_t{kW} * kH * 3;
  TempDir dir;
  const std::string size = " --size " + std::to_string(kW) + "x" + std::to_string(kH);
  for (const char* run : {"70.mkv", "60.mkv --fps 60", "b60.mkv --fps 60 --blend"}) {
    const auto r = RunCapture("intro --dir " + DataDir() + " --to 700" + size + " --video " +
                              Quoted(dir / "") + run);
    ASSERT_EQ(r.exit_code, 0) << run << ": " << r.err;
  }
  for (const char* video : {"60.mkv", "b60.mkv"}) {
    SCOPED_TRACE(video);
    const auto streams = ProbeStreams(dir / video, "r_frame_rate,nb_read_frames", true);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("r_frame_rate"), "60/1");
    EXPECT_EQ(streams[0].at("nb_read_frames"), "600");
    EXPECT_TRUE(DecodeSound(dir / video, dir) == DecodeSound(dir / "70.mkv", dir))
        << "the sound is not the 70 frames-a-second video's";
  }
  const auto at70 = DecodeAll(dir / "70.mkv", kBytes, dir);
  const auto at60 = DecodeAll(dir / "60.mkv", kBytes, dir);
  const auto blended = DecodeAll(dir / "b60.mkv", kBytes, dir);
  ASSERT_EQ(at70.size(), 700u);
  ASSERT_EQ(at60.size(), 600u);
  ASSERT_EQ(blended.size(), 600u);
  for (std::size_t k = 0; k < 600; ++k) {
    ASSERT_TRUE(at60[k] == at70[70 * k / 60]) << "frame " << k;
  }
  // Blended, frame k covers [70 k, 70 k + 70) in 1/4200 s, the stretch's retrace r (from 0)
  // [60 r, 60 r + 60): each retrace by the share it covers. The pause's text retraces (r < 60)
  // are not mixed into the effect's: that frame is the effect's retrace alone.
  int mixed = 0;
  for (std::size_t k = 0; k < 600; ++k) {
    const std::size_t first = 70 * k / 60, last = (70 * k + 69) / 60;
    if (first < 60 && last >= 60) {
      EXPECT_TRUE(blended[k] == at70[last]) << "frame " << k << " mixes across the mode change";
      continue;
    }
    int worst = 0;
    for (std::size_t b = 0; b < kBytes; ++b) {
      double expected = 0;
      for (std::size_t r = first; r <= last; ++r) {
        const double covered = static_cast<double>(std::min(70 * k + 70, 60 * r + 60)) -
                               static_cast<double>(std::max(70 * k, 60 * r));
        expected += covered / 70 * static_cast<std::uint8_t>(at70[r][b]);
      }
      worst = std::max(
          worst,
          static_cast<int>(std::abs(expected - static_cast<std::uint8_t>(blended[k][b])) + 0.5));
    }
    ASSERT_LE(worst, 2) << "frame " << k;
    mixed += last > first && at70[first] != at70[last];
  }
  EXPECT_GT(mixed, 100) << "hardly a frame mixes two different retraces";
}

TEST(VideoExportLook, TheCrtLookIsInAVideoOnlyWhenAskedForAndNeverInACapture) {
  constexpr int kW = 1280, kH = 960;  // a picture row over 4.8 rows of the frame
  constexpr std::size_t kBytes = std::size_t{kW} * kH * 3;
  TempDir dir;
  const std::string stretch = "intro --dir " + DataDir() + " --from 101 --to 106";
  // The capture with QUOB_LOOK=crt in its environment, as the window takes it.
  const auto with_crt_env = [](const std::string& args) {
    return RunTool("/usr/bin/env", "QUOB_LOOK=crt " + Quoted(QUOB_CAPTURE_BIN) + " " + args);
  };
  const std::string size = " --size " + std::to_string(kW) + "x" + std::to_string(kH);
  ASSERT_EQ(with_crt_env(stretch + size + " --video " + Quoted(dir / "env.mkv")).exit_code, 0);
  ASSERT_EQ(RunCapture(stretch + size + " --look crt --video " + Quoted(dir / "crt.mkv")).exit_code,
            0);
  ASSERT_EQ(RunCapture(stretch + " --raw " + Quoted(dir / "f")).exit_code, 0);
  const auto frames = ReadRecords(dir / "f");
  ASSERT_EQ(frames.size(), 6u);
  const auto plain = DecodeAll(dir / "env.mkv", kBytes, dir);
  const auto crt = DecodeAll(dir / "crt.mkv", kBytes, dir);
  ASSERT_EQ(plain.size(), 6u);
  ASSERT_EQ(crt.size(), 6u);
  SharpScaler scaler(kW, kH);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::uint8_t* sharp = scaler.Scale(frames[i]);
    EXPECT_TRUE(
        std::equal(sharp, sharp + kBytes, reinterpret_cast<const std::uint8_t*>(plain[i].data())))
        << "QUOB_LOOK=crt reached the video";
    // Scan lines: the frame's rows at a picture row's edge darker than those at its middle,
    // and the picture as bright as without them.
    double edges = 0, middles = 0, total_crt = 0, total_sharp = 0;
    for (int y = 0; y < kH; ++y) {
      double row = 0;
      for (int x = 0; x < kW * 3; ++x)
        row += static_cast<std::uint8_t>(crt[i][static_cast<std::size_t>(y) * kW * 3 + x]);
      const double into = std::fmod((y + 0.5) * 200 / kH, 1.0);
      if (into < 0.15 || into > 0.85) edges += row;
      if (into > 0.35 && into < 0.65) middles += row;
      total_crt += row;
    }
    for (std::size_t b = 0; b < kBytes; ++b) total_sharp += sharp[b];
    EXPECT_LT(edges * 1.2, middles);
    EXPECT_NEAR(total_crt / total_sharp, 1.0, 0.12);
  }
  // The capture itself never has the look.
  ASSERT_EQ(
      RunCapture("intro --dir " + DataDir() + " --to 300 --hashes " + Quoted(dir / "h")).exit_code,
      0);
  ASSERT_EQ(with_crt_env("intro --dir " + DataDir() + " --to 300 --hashes " + Quoted(dir / "hc"))
                .exit_code,
            0);
  const std::string hashes = ReadFileBytes(dir / "h");
  EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), 300);
  EXPECT_EQ(ReadFileBytes(dir / "hc"), hashes);
}

// A directory holding only a stand-in ffmpeg, with the shell tools it uses.
class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::string& script) {
    const std::string path = dir_ / "ffmpeg";
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "#!/bin/sh\n%s\n", script.c_str());
    std::fclose(f);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string Path() const { return dir_.path().string() + ":/usr/bin:/bin"; }

 private:
  TempDir dir_;
};

TEST(VideoExportErrors, FfmpegMissingFailsBeforeTheProgramStarts) {
  TempDir dir;
  const auto r =
      RunTool("/usr/bin/env", "PATH=" + Quoted(dir.path().string()) + " " +
                                  Quoted(QUOB_CAPTURE_BIN) + " intro --dir " + DataDir() +
                                  " --to 10 --video " + Quoted(dir / "v.mkv"));
  EXPECT_EQ(r.exit_code, 2);
  // One line: what needs ffmpeg, and how to have it.
  EXPECT_EQ(r.err,
            "quob-capture: --video needs ffmpeg, which was not found on PATH; install it with: "
            "sudo apt-get install ffmpeg\n");
  EXPECT_EQ(r.out, "") << "the program never started";
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(VideoExportErrors, FfmpegFailingShowsItsLastLinesAndLeavesNoVideo) {
  struct Case {
    const char* name;
    const char* script;
    const char* said;
  };
  const Case cases[] = {
      {"at once", "echo 'Unknown encoder ffv1' >&2; exit 1", "Unknown encoder ffv1"},
      {"part way",
       "head -c 20000000 >/dev/null; echo 'first line' >&2; echo 'No space left on device' >&2; "
       "exit 1",
       "No space left on device"},
      {"without a word", "head -c 20000000 >/dev/null; exit 0", "ffmpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFfmpeg fake(c.script);
    TempDir dir;
    const auto r =
        RunTool("/usr/bin/env", "PATH=" + Quoted(fake.Path()) + " " + Quoted(QUOB_CAPTURE_BIN) +
                                    " intro --dir " + DataDir() + " --to 140 --video " +
                                    Quoted(dir / "v.mkv"));
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_TRUE(FilesIn(dir.path()).empty())
        << "left behind: " << (FilesIn(dir.path()).empty() ? "" : FilesIn(dir.path())[0]);
  }
}

TEST(VideoExportErrors, AStretchPastTheEndIsAnErrorNotAnEmptyVideo) {
  TempDir dir;
  // The show ends at retrace 9,377.
  const auto r =
      RunCapture("intro --dir " + DataDir() + " --from 9378 --video " + Quoted(dir / "v.mkv"));
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no retrace was written"), std::string::npos) << r.err;
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(VideoExportErrors, BadRequestsAreRefusedWithExitCode2) {
  TempDir dir;
  const std::string mkv = Quoted(dir / "v.mkv");
  const std::string cases[] = {
      "--video " + Quoted("/nonexistent/v.mkv"),
      "--video " + Quoted(dir / "v.avi"),
      "--video " + mkv + " --size 0x10",
      "--video " + mkv + " --size 1440",
      "--video " + mkv + " --size 100000x100",
      "--video " + Quoted(dir / "v.mp4") + " --size 1441x1080",
      "--size 1440x1080",
      "--fps 60",
      "--blend",
      "--look crt",
      "--video " + mkv + " --fps 0",
      "--video " + mkv + " --fps 71",
      "--video " + mkv + " --fps 29.97",
      "--video " + mkv + " --look tv",
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    const auto r = RunCapture("intro --dir " + DataDir() + " --to 10 " + args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.out, "") << "refused before the program started";
  }
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

TEST(VideoExportErrors, BreakThrowsTheVideoAway) {
  TempDir dir;
  const std::string partial = dir / "v.mkv.partial";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    execl(QUOB_CAPTURE_BIN, QUOB_CAPTURE_BIN, "intro", "--dir", QUOB_DATA_DIR, "--video",
          (dir / "v.mkv").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Break once ffmpeg has written part of the video.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (
      std::chrono::steady_clock::now() < deadline &&
      !(std::filesystem::exists(partial, ec) && std::filesystem::file_size(partial, ec) > 100000)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A break while the program runs leaves the video unfinished: it is removed, and the capture
// says so. A break once every retrace asked for has gone to ffmpeg comes after the work: the
// video is finished and kept, and a second break still ends the wait for ffmpeg. Every case is a
// break, exit code 255. The stand-in ffmpeg marks when it has started reading, or when the
// frames have ended, and then takes three seconds to finish.
TEST(VideoExportErrors, ABreakRemovesAnUnfinishedVideoButNotAFinishedOne) {
  struct Case {
    const char* name;
    bool mark_at_start;
    int breaks;
    bool kept;
  };
  const Case cases[] = {
      {"during the program", true, 1, false},
      {"after the last retrace", false, 1, true},
      {"twice after the last retrace", false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string mark = dir / "mark";
    FakeFfmpeg fake(std::string("for a; do out=$a; done\n") + "cat <&3 >/dev/null 2>/dev/null &\n" +
                    (c.mark_at_start ? "head -c 1 >/dev/null; touch '" + mark + "'\n" : "") +
                    "cat >/dev/null; touch '" + mark + "'; sleep 3; echo video >\"$out\"");
    const std::string video = dir / "out/v.mkv";
    std::filesystem::create_directory(dir / "out");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("PATH", fake.Path().c_str(), 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen((dir / "err").c_str(), "w", stderr);
      execl(QUOB_CAPTURE_BIN, QUOB_CAPTURE_BIN, "intro", "--dir", QUOB_DATA_DIR, "--to",
            c.mark_at_start ? "3000" : "50", "--video", video.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !std::filesystem::exists(mark))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < c.breaks; ++i) {
      kill(pid, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto broken = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(pid, &status, 0);
    const auto waited = std::chrono::steady_clock::now() - broken;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string err = ReadFileBytes(dir / "err");
    if (c.kept) {
      EXPECT_EQ(ReadFileBytes(video), "video\n");
      EXPECT_EQ(FilesIn(dir / "out").size(), 1u);
      EXPECT_EQ(err.find("removed"), std::string::npos) << err;
    } else {
      EXPECT_TRUE(FilesIn(dir / "out").empty());
      EXPECT_NE(err.find(video + ": not finished, and removed"), std::string::npos) << err;
      EXPECT_LT(waited, std::chrono::seconds(2)) << "the break ended the wait for ffmpeg";
    }
  }
}

TEST(VideoExportProgress, ATerminalSeesTheLineFromTheFirstRetraceToTheLast) {
  TempDir dir;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(QUOB_CAPTURE_BIN, QUOB_CAPTURE_BIN, "intro", "--dir", QUOB_DATA_DIR, "--from", "61",
          "--to", "200", "--video", (dir / "v.mkv").c_str(), "--size", "320x240",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Drawn from the first frame on.
  EXPECT_NE(seen.find("\rvideo: 1/140 retraces"), std::string::npos) << seen;
  // The last state drawn: all 140 of 140, at some multiple of real time.
  const std::size_t last = seen.rfind("\rvideo: ");
  ASSERT_NE(last, std::string::npos) << seen;
  const std::string line = seen.substr(last + 1, seen.find('\n', last) - last - 1);
  EXPECT_EQ(line.rfind("video: 140/140 retraces, ", 0), 0u) << line;
  EXPECT_NE(line.find("x real time"), std::string::npos) << line;
}

TEST(VideoExportProgress, LineReadsDoneOfTotalSpeedAndTimeLeft) {
  struct Case {
    std::uint32_t done, total;
    double seconds;  // since the first retrace was written
    const char* line;
  };
  const Case cases[] = {
      {1, 9377, 0.0, "video: 1/9377 retraces"},
      {141, 9377, 1.0, "video: 141/9377 retraces, 2.00x real time, 1:06 left"},
      {71, 701, 2.0, "video: 71/701 retraces, 0.50x real time, 0:18 left"},
      {701, 701, 5.0, "video: 701/701 retraces, 2.00x real time"},
      {36, 0, 1.0, "video: 36 retraces, 0.50x real time"},
  };
  for (const Case& c : cases) {
    char line[160];
    const int n = FormatVideoProgress(line, sizeof line, c.done, c.total, c.seconds);
    EXPECT_EQ(std::string(line, static_cast<std::size_t>(std::max(n, 0))), c.line);
  }
  char tiny[8];
  EXPECT_EQ(FormatVideoProgress(tiny, sizeof tiny, 1, 9377, 0.0), -1) << "cut short is no line";
}

// The scaler's promises, on frames where the right answer is plain.
DisplayFrame Frame(int width, int height, auto colour_index_at) {
  DisplayFrame f;
  f.width = static_cast<std::uint16_t>(width);
  f.height = static_cast<std::uint16_t>(height);
  f.dac[3 * 1 + 0] = f.dac[3 * 1 + 1] = f.dac[3 * 1 + 2] = 63;  // 1: white
  f.dac[3 * 2 + 0] = 32;                                        // 2: mid red
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      f.pixels[static_cast<std::size_t>(y * width + x)] = colour_index_at(x, y);
  }
  return f;
}

// Along one row or column of the output: the runs of exact source colours and the blends.
struct Profile {
  int first_lit = -1;  // first component above zero
  int last_lit = -1;
  int blended = 0;  // neither 0 nor 255
};
Profile Along(const std::uint8_t* rgb, int count, std::size_t stride) {
  Profile p;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t v = rgb[static_cast<std::size_t>(i) * stride];
    if (v != 0) {
      if (p.first_lit < 0) p.first_lit = i;
      p.last_lit = i;
    }
    if (v != 0 && v != 255) ++p.blended;
  }
  return p;
}

TEST(SharpScalerTest, EdgesStaySharpAndLandWhereThePixelsDo) {
  struct Case {
    int width, height;  // source
    int out_width, out_height;
    int box_x, box_width;  // where the 4:3 picture lands
    int box_y, box_height;
  };
  const Case cases[] = {
      {320, 200, 1440, 1080, 0, 1440, 0, 1080},   {720, 400, 1440, 1080, 0, 1440, 0, 1080},
      {320, 200, 1920, 1080, 240, 1440, 0, 1080},  // pillarbox
      {320, 200, 800, 800, 0, 800, 100, 600},      // letterbox
      {320, 200, 640, 480, 0, 640, 0, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " +
                 std::to_string(c.out_width) + "x" + std::to_string(c.out_height));
    // A white square over the middle half of the screen, black around it.
    const int x0 = c.width / 4, x1 = c.width * 3 / 4, y0 = c.height / 4, y1 = c.height * 3 / 4;
    const DisplayFrame f = Frame(c.width, c.height, [&](int x, int y) {
      return static_cast<std::uint8_t>(x >= x0 && x < x1 && y >= y0 && y < y1 ? 1 : 0);
    });
    SharpScaler scaler(c.out_width, c.out_height);
    const std::uint8_t* rgb = scaler.Scale(f);
    const std::size_t row_bytes = std::size_t{static_cast<std::size_t>(c.out_width)} * 3;
    const int mid_y = c.box_y + c.box_height / 2, mid_x = c.box_x + c.box_width / 2;
    const Profile row =
        Along(rgb + std::size_t{static_cast<std::size_t>(mid_y)} * row_bytes, c.out_width, 3);
    const Profile column =
        Along(rgb + std::size_t{static_cast<std::size_t>(mid_x)} * 3, c.out_height, row_bytes);
    // At most one output pixel across each edge is a blend.
    EXPECT_LE(row.blended, 2);
    EXPECT_LE(column.blended, 2);
    // The square spans the middle half of the 4:3 box, to within a pixel.
    EXPECT_NEAR(row.first_lit, c.box_x + c.box_width / 4, 1);
    EXPECT_NEAR(row.last_lit, c.box_x + c.box_width * 3 / 4 - 1, 1);
    EXPECT_NEAR(column.first_lit, c.box_y + c.box_height / 4, 1);
    EXPECT_NEAR(column.last_lit, c.box_y + c.box_height * 3 / 4 - 1, 1);
  }
}

TEST(SharpScalerTest, ColoursAreTheTableWidenedAndTheBorderIsBlack) {
  const DisplayFrame f = Frame(320, 200, [](int, int) { return std::uint8_t{2}; });
  SharpScaler scaler(1920, 1080);
  const std::uint8_t* rgb = scaler.Scale(f);
  for (int y : {0, 539, 1079}) {
    for (int x : {0, 239, 240, 960, 1679, 1680, 1919}) {
      const std::uint8_t* p = rgb + (static_cast<std::size_t>(y) * 1920 + x) * 3;
      const bool inside = x >= 240 && x < 1680;
      EXPECT_EQ(p[0], inside ? 130 : 0) << x << "," << y;  // 32 of 63 is 130 of 255
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 0);
    }
  }
}

// Scaled in parts on threads, into a surface with a pitch, or in the window surface's byte
// order, the picture is the same bytes as scaled whole.
TEST(SharpScalerTest, PartsPitchesAndLayoutsGiveTheSamePicture) {
  struct Case {
    int width, height;          // source
    int out_width, out_height;  // square, odd, pillarbox, letterbox
  };
  const Case cases[] = {{320, 200, 1440, 1080},
                        {720, 400, 961, 719},
                        {320, 200, 1920, 1080},
                        {720, 400, 800, 800},
                        {320, 200, 320, 7}};
  std::uint32_t x = 12345;
  auto noise = [&](int, int) {
    x = x * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(x >> 24);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " +
                 std::to_string(c.out_width) + "x" + std::to_string(c.out_height));
    auto f = std::make_unique<DisplayFrame>(Frame(c.width, c.height, noise));
    for (std::size_t i = 0; i < f->dac.size(); ++i) f->dac[i] = static_cast<std::uint8_t>(i % 64);
    auto shown = std::make_unique<RgbFrame>();
    ShownColours(*f, *shown);
    SharpScaler whole(c.out_width, c.out_height);
    const std::uint8_t* expected_rgb = whole.Scale(*f);
    const std::size_t row_bytes = static_cast<std::size_t>(c.out_width) * 3;
    const std::string expected(reinterpret_cast<const char*>(expected_rgb), whole.FrameBytes());

    // The same picture as B, G, R, 0, the border included: what a .mkv export sends.
    std::string expected_bgrx;
    for (std::size_t i = 0; i < expected.size(); i += 3) {
      expected_bgrx += {expected[i + 2], expected[i + 1], expected[i], '\0'};
    }
    for (const auto layout : {SharpScaler::Layout::kRgb, SharpScaler::Layout::kBgrx}) {
      const std::string& want = layout == SharpScaler::Layout::kRgb ? expected : expected_bgrx;
      for (int parts : {3, 8}) {
        SharpScaler split(c.out_width, c.out_height, parts, layout);
        split.Begin(*f);
        std::vector<std::thread> threads;
        for (int k = 0; k < split.Parts(); ++k)
          threads.emplace_back([&, k] { split.ScalePart(k); });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(split.Frame()), split.FrameBytes()),
                  want)
            << parts << " parts, layout " << static_cast<int>(layout);
        // A second frame through the same scaler, so that nothing of the first one carries over.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(split.Scale(*f)), split.FrameBytes()),
                  want)
            << parts << " parts, layout " << static_cast<int>(layout);
        // The frame's colours as a colour frame (the reduce-flashing picture) scale the same.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(split.Scale(*shown)), split.FrameBytes()),
                  want)
            << parts << " parts, layout " << static_cast<int>(layout) << ", from its colours";
      }
    }

    // Into surfaces whose rows are longer than the picture, filled with something else first.
    for (const auto layout : {SharpScaler::Layout::kRgb, SharpScaler::Layout::kBgrx}) {
      const std::size_t bytes = layout == SharpScaler::Layout::kRgb ? 3 : 4;
      const std::size_t pitch = static_cast<std::size_t>(c.out_width) * bytes + 13;
      std::vector<std::uint8_t> surface(pitch * static_cast<std::size_t>(c.out_height), 0xAA);
      SharpScaler into(c.out_width, c.out_height, 2);
      into.ScaleInto(*f, surface.data(), pitch, layout);
      bool same = true, padding_kept = true;
      for (int y = 0; y < c.out_height; ++y) {
        const std::uint8_t* row = &surface[static_cast<std::size_t>(y) * pitch];
        for (int px = 0; px < c.out_width; ++px) {
          const char* want = &expected[static_cast<std::size_t>(y) * row_bytes + px * 3];
          const std::uint8_t* got = row + static_cast<std::size_t>(px) * bytes;
          if (layout == SharpScaler::Layout::kRgb) {
            same = same && got[0] == static_cast<std::uint8_t>(want[0]) &&
                   got[1] == static_cast<std::uint8_t>(want[1]) &&
                   got[2] == static_cast<std::uint8_t>(want[2]);
          } else {
            same = same && got[0] == static_cast<std::uint8_t>(want[2]) &&
                   got[1] == static_cast<std::uint8_t>(want[1]) &&
                   got[2] == static_cast<std::uint8_t>(want[0]) && got[3] == 0;
          }
        }
        for (std::size_t i = static_cast<std::size_t>(c.out_width) * bytes; i < pitch; ++i)
          padding_kept = padding_kept && row[i] == 0xAA;
      }
      EXPECT_TRUE(same) << (bytes == 3 ? "RGB" : "BGRX");
      EXPECT_TRUE(padding_kept) << "wrote past a row's pixels";
    }
  }
}

}  // namespace
}  // namespace quob
