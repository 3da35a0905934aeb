// quob-watch end to end: in an X server of the test's own (Xvfb), keys sent with xdotool, what
// it shows checked through its screenshots against quob-capture's PNGs, the sound through SDL's
// disk driver, its runs and landings through QUOB_EVENT_LOG.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/access/flash_warning.h"
#include "host/crt_look.h"
#include "host/live/live_window.h"
#include "host/sharp_scaler.h"
#include "host/transport/control_keys.h"
#include "host/watch/watch_host.h"
#include "platform/display_frame.h"
#include "show/display.h"
#include "support/frame_records.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"
#include "support/x_session.h"

namespace quob {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::Count;
using testing::Event;
using testing::FindWindow;
using testing::Process;
using testing::ReadEvents;
using testing::ReadFileBytes;
using testing::RequestClose;
using testing::TempDir;
using testing::XServer;

constexpr std::uint32_t kFiveSeconds = 5 * 70;

std::string Padded(std::uint32_t retrace) {
  char n[16];
  std::snprintf(n, sizeof n, "%05u", retrace);
  return n;
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFileBytes(data_ / "quob.1", testing::ShortSong());
    ASSERT_FALSE(server_.name().empty()) << "Xvfb did not start";
    XSetErrorHandler(testing::IgnoreXErrors);
    display_ = XOpenDisplay(server_.name().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // Starts quob-watch intro in the data directory and waits for its window.
  void Start(const std::vector<std::string>& args, const std::string& audio_driver = "dummy",
             const std::string& presentation = "") {
    // A run before this one left its lines.
    std::filesystem::remove(out_ / "events");
    std::vector<std::string> argv = {QUOB_WATCH_BIN, "intro"};
    argv.insert(argv.end(), args.begin(), args.end());
    watch_ = std::make_unique<Process>(
        argv,
        std::vector<std::pair<std::string, std::string>>{{"DISPLAY", server_.name()},
                                                         {"SDL_VIDEODRIVER", "x11"},
                                                         {"SDL_AUDIODRIVER", audio_driver},
                                                         {"SDL_DISKAUDIOFILE", out_ / "sound"},
                                                         {"QUOB_EVENT_LOG", out_ / "events"},
                                                         {"QUOB_PRESENTATION", presentation}},
        std::vector<std::string>{"WAYLAND_DISPLAY"}, data_.path().string(), out_ / "out",
        out_ / "err");
    window_ = FindWindow(display_, watch_->pid(), 60s);
    ASSERT_NE(window_, 0u);
  }

  bool Keys(const std::string& keys) {
    const std::string cmd = "DISPLAY=" + server_.name() + " xdotool windowfocus --sync " +
                            std::to_string(window_) + " " + keys + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  std::vector<Event> Events() { return ReadEvents(out_ / "events"); }

  // The retrace of the count-th line with this text (1 = the first), once it is there.
  std::optional<std::uint32_t> WaitForLine(const std::string& text, int count = 1,
                                           std::chrono::milliseconds timeout = 60s) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      int seen = 0;
      for (const Event& e : Events()) {
        if (e.text == text && ++seen == count) return e.retrace;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // Sends keys that land somewhere (a seek, a step) and returns the retrace they landed on.
  std::optional<std::uint32_t> Land(const std::string& keys) {
    const int landed = Count(Events(), "WatchShown");
    if (!Keys(keys)) return std::nullopt;
    return WaitForLine("WatchShown", landed + 1);
  }

  // Takes a screenshot; the native PNG's retrace, once its line is on standard error.
  std::optional<std::uint32_t> Screenshot() {
    const std::size_t before = Screenshots().size();
    if (!Keys("key s")) return std::nullopt;
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end) {
      const std::vector<std::uint32_t> shots = Screenshots();
      if (shots.size() > before) return shots.back();
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // The retraces named by the "screenshot intro-NNNNN.png and ..." lines so far.
  std::vector<std::uint32_t> Screenshots() {
    std::vector<std::uint32_t> out;
    for (const std::string& line : testing::Lines(ReadFileBytes(out_ / "err"))) {
      const std::size_t at = line.find("screenshot intro-");
      if (at != std::string::npos) out.push_back(std::stoul(line.substr(at + 17, 5)));
    }
    return out;
  }

  std::string Shot(std::uint32_t retrace) {
    return ReadFileBytes(data_.path() / ("intro-" + Padded(retrace) + ".png"));
  }

  // quob-capture's PNG of one retrace, with scripted keys.
  std::string Captured(std::uint32_t retrace, const std::string& keys = "") {
    TempDir png;
    const std::string n = std::to_string(retrace);
    const auto r =
        testing::RunCapture("intro --dir '" + data_.path().string() + "' --from " + n + " --to " +
                            n + " " + keys + " --png '" + png.path().string() + "'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return ReadFileBytes(png.path() / (Padded(retrace) + ".png"));
  }

  // The capture's music from program start to retrace `to`, as 32-bit sample frames.
  std::vector<std::uint32_t> CapturedSound(std::uint32_t to) {
    const auto r = testing::RunCapture("intro --dir '" + data_.path().string() + "' --to " +
                                       std::to_string(to) + " --wav '" + (out_ / "wav") + "'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Frames(ReadFileBytes(out_ / "wav").substr(44));
  }

  static std::vector<std::uint32_t> Frames(const std::string& bytes) {
    std::vector<std::uint32_t> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = testing::LittleEndian32(bytes, i * 4);
    return out;
  }

  TempDir data_;
  TempDir out_;
  XServer server_;
  Display* display_ = nullptr;
  std::unique_ptr<Process> watch_;
  Window window_ = 0;
};

TEST_F(WatchTest, EverySeekAndStepLandsOnTheCapturesFrame) {
  Start({"--at", "700"});
  // The window is the watch's; its screenshots are named after the program it plays.
  const testing::WindowIdentity id = testing::IdentityOf(display_, window_);
  EXPECT_EQ(id.title, "quob-watch: intro");
  EXPECT_EQ(id.klass, "quob-watch");
  EXPECT_EQ(id.icon_width, 64u);
  ASSERT_EQ(WaitForLine("WatchShown"), 700u);
  ASSERT_TRUE(Keys("key space"));
  const std::optional<std::uint32_t> paused = WaitForLine("WatchPause");
  ASSERT_TRUE(paused);
  const std::uint32_t m = *paused;
  ASSERT_EQ(Screenshot(), m);
  EXPECT_EQ(Shot(m), Captured(m));

  // Paused, each key lands on one retrace and stays there.
  struct Step {
    const char* keys;
    std::uint32_t lands_on;
  };
  // Page Down first runs ahead to a start this run has not reached, later jumps to a known one;
  // Page Up within 5 s of a start goes to the one before.
  // clang-format off
  const Step steps[] = {
      {"key period", m + 1},
      {"key period", m + 2},
      {"key comma", m + 1},
      {"key Left", m + 1 - kFiveSeconds},
      {"key Right", m + 1},
      {"key Next", 3720},
      {"key Prior", 61},
      {"key Next", 3720},
      {"key Next", 5753},
      {"key Next", 7814},
      {"key Next", 9249},
      {"key Prior", 7814},
      {"key Home", 1},
      {"key Up", 1 + 60 * 70},
      {"key Down", 1},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.keys);
    ASSERT_EQ(Land(s.keys), s.lands_on);
    ASSERT_EQ(Screenshot(), s.lands_on);
    EXPECT_EQ(Shot(s.lands_on), Captured(s.lands_on));
  }

  ASSERT_TRUE(Keys("key q"));
  EXPECT_EQ(watch_->Wait(60s), 0);
  const std::vector<Event> events = Events();
  // Every run but the first was one seek back; none of them went through its exit path.
  EXPECT_EQ(Count(events, "WatchRun"), 7);
  EXPECT_EQ(Count(events, "PlayerClose"), 0);
  EXPECT_EQ(Count(events, "PlayerOpen 0 0 0 0"), 7);
  EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                           [](const Event& e) { return e.text.rfind("Exit", 0) == 0; }));
  // The banner once, however often the program ran.
  EXPECT_EQ(ReadFileBytes(out_ / "out"), "\r\nQuob by the Quob Crew in 1996\r\n\r\n");
}

TEST_F(WatchTest, ASeekBackOverAnEscapePressLandsOnWhatWasShownAndClosingIsABreak) {
  Start({});
  ASSERT_TRUE(WaitForLine("SetVideoMode 0x13"));
  ASSERT_TRUE(Keys("keydown Escape"));
  // Held, Escape cuts the first two effects short; the third opens the picture file.
  const auto end = Clock::now() + 60s;
  auto third = [&] {
    for (const Event& e : Events())
      if (e.text.rfind("FileOpen quob.2", 0) == 0) return true;
    return false;
  };
  while (!third() && Clock::now() < end) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(third());
  ASSERT_TRUE(Keys("keyup Escape"));
  ASSERT_TRUE(WaitForLine("WatchKey 0x81"));
  ASSERT_TRUE(Keys("key space"));
  const std::optional<std::uint32_t> paused = WaitForLine("WatchPause");
  ASSERT_TRUE(paused);
  // On past the keys, far enough for a seek five seconds back to land after them: this run goes
  // on there unseen.
  ASSERT_EQ(Land("key Right"), *paused + kFiveSeconds);
  ASSERT_EQ(Land("key Right"), *paused + 2 * kFiveSeconds);

  const std::optional<std::uint32_t> press = WaitForLine("WatchKey 0x01");
  const std::optional<std::uint32_t> release = WaitForLine("WatchKey 0x81");
  ASSERT_TRUE(press && release);
  ASSERT_LT(*release, *paused);
  const std::string keys =
      "--esc-down " + std::to_string(*press) + " --esc-up " + std::to_string(*release);

  // Back one retrace, then five seconds: both run the program again over the press.
  for (const std::string step : {"key comma", "key Left"}) {
    SCOPED_TRACE(step);
    const std::optional<std::uint32_t> landed = Land(step);
    ASSERT_TRUE(landed);
    ASSERT_GT(*landed, *release);
    ASSERT_EQ(Screenshot(), *landed);
    EXPECT_EQ(Shot(*landed), Captured(*landed, keys));
    EXPECT_NE(Shot(*landed), Captured(*landed)) << "without the keys the show is elsewhere";
  }

  RequestClose(display_, window_);
  EXPECT_EQ(watch_->Wait(60s), 255);
  const std::vector<Event> events = Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(Count(events, "WatchRun"), 3) << "the seek forward went on in the same run";
  // Only the last run ends, through its exit path.
  EXPECT_EQ(Count(events, "PlayerClose"), 1);
  EXPECT_EQ(events[events.size() - 2].text, "PlayerClose");
  EXPECT_EQ(events.back().text, "Exit 255");
  // Each run met the picture file at the same retrace.
  std::vector<std::uint32_t> opens;
  for (const Event& e : events)
    if (e.text.rfind("FileOpen quob.2", 0) == 0) opens.push_back(e.retrace);
  ASSERT_EQ(opens.size(), 3u);
  EXPECT_EQ(opens[1], opens[0]);
  EXPECT_EQ(opens[2], opens[0]);
}

// The frame of one retrace as quob-capture records it.
std::unique_ptr<DisplayFrame> CapturedFrame(const std::string& dir, std::uint32_t retrace) {
  TempDir out;
  const std::string n = std::to_string(retrace);
  const auto r = testing::RunCapture("intro --dir '" + dir + "' --from " + n + " --to " + n +
                                     " --raw '" + (out / "raw") + "'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string raw = ReadFileBytes(out / "raw");
  auto frame = std::make_unique<DisplayFrame>();
  if (raw.size() < 16 + 768) return frame;
  frame->width = testing::LittleEndian16(raw, 10);
  frame->height = testing::LittleEndian16(raw, 12);
  raw.copy(reinterpret_cast<char*>(frame->dac.data()), frame->dac.size(), 16);
  raw.copy(reinterpret_cast<char*>(frame->pixels.data()), std::size_t{frame->width} * frame->height,
           16 + 768);
  return frame;
}

TEST_F(WatchTest, TheBarIsDrawnOverThePictureInTheWindowOnly) {
  constexpr int kWidth = 960, kHeight = 720;
  for (const bool osd : {true, false}) {
    SCOPED_TRACE(osd ? "with the bar" : "--no-osd");
    std::vector<std::string> args = {"--at", "700"};
    if (!osd) args.push_back("--no-osd");
    // The processor's way: the window's pixels are the sharp scaler's, byte for byte.
    Start(args, "dummy", "cpu");
    ASSERT_EQ(WaitForLine("WatchShown"), 700u);
    ASSERT_TRUE(Keys("key space"));
    const std::optional<std::uint32_t> paused = WaitForLine("WatchPause");
    ASSERT_TRUE(paused);
    std::this_thread::sleep_for(300ms);  // a redraw while paused, bar and all
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window_, &attributes));
    ASSERT_EQ(attributes.width, kWidth);
    ASSERT_EQ(attributes.height, kHeight);
    const std::string shown = testing::WindowPicture(display_, window_, kWidth, kHeight);
    SharpScaler scaler(kWidth, kHeight);
    const std::uint8_t* picture = scaler.Scale(*CapturedFrame(data_.path().string(), *paused));
    const std::string expected(reinterpret_cast<const char*>(picture), scaler.FrameBytes());
    ASSERT_EQ(shown.size(), expected.size());
    // The top of the window is the picture; the bottom holds the bar only when it is on.
    const std::size_t row = std::size_t{kWidth} * 3;
    const std::size_t top = row * (kHeight / 2);
    EXPECT_EQ(shown.compare(0, top, expected, 0, top), 0);
    EXPECT_EQ(shown.compare(top, std::string::npos, expected, top, std::string::npos) != 0, osd);
    ASSERT_TRUE(Keys("key q"));
    EXPECT_EQ(watch_->Wait(60s), 0);
  }
}

// The device's output with the silent stretches taken out (where it waited or was paused), and
// the longest of those in sample frames.
struct Heard {
  std::vector<std::uint32_t> sound;
  std::size_t longest_silence = 0;
};

Heard WithoutSilence(const std::vector<std::uint32_t>& frames) {
  Heard h;
  std::size_t run = 0;
  for (const std::uint32_t f : frames) {
    if (f == 0) {
      h.longest_silence = std::max(h.longest_silence, ++run);
      continue;
    }
    run = 0;
    h.sound.push_back(f);
  }
  return h;
}

std::vector<std::uint32_t> NonZero(const std::vector<std::uint32_t>& frames, std::size_t from) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = from; i < frames.size(); ++i)
    if (frames[i] != 0) out.push_back(frames[i]);
  return out;
}

TEST_F(WatchTest, PauseHoldsTheFrameAndTheMusicStopsAndGoesOnWithNothingSkipped) {
  Start({"--at", "700"}, "disk");
  ASSERT_EQ(WaitForLine("WatchShown"), 700u);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(Keys("key space"));
  const std::optional<std::uint32_t> paused = WaitForLine("WatchPause");
  ASSERT_TRUE(paused);
  // What the device had taken before the pause plays out within one of its periods.
  std::this_thread::sleep_for(200ms);
  const auto sound_at_pause = std::filesystem::file_size(out_ / "sound");
  std::this_thread::sleep_for(2s);
  // Still the same retrace, and the device has played silence only.
  EXPECT_EQ(Screenshot(), *paused);
  EXPECT_EQ(NonZero(Frames(ReadFileBytes(out_ / "sound").substr(sound_at_pause)), 0).size(), 0u);
  ASSERT_TRUE(Keys("key space"));
  EXPECT_EQ(WaitForLine("WatchResume"), *paused);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(Keys("key q"));
  EXPECT_EQ(watch_->Wait(60s), 0);

  const Heard heard = WithoutSilence(Frames(ReadFileBytes(out_ / "sound")));
  EXPECT_GE(heard.longest_silence, 44100u * 3 / 2) << "the pause is heard";
  const std::vector<std::uint32_t> music = NonZero(CapturedSound(*paused + 200), 700 * 630);
  // Before and after the pause, the capture's music from retrace 700 on, without a gap.
  ASSERT_GE(heard.sound.size(), 44100u);
  ASSERT_LE(heard.sound.size(), music.size());
  EXPECT_TRUE(std::equal(heard.sound.begin(), heard.sound.end(), music.begin()));
}

// `l` lays the CRT look over the picture shown and the screenshot of it, and takes it off
// again; the native screenshot stays the capture's frame either way. `b` is taken in its turn.
TEST_F(WatchTest, LTogglesTheCrtLookOfThePictureShownNeverOfTheNativeFrame) {
  Start({"--at", "700"});
  ASSERT_EQ(WaitForLine("WatchShown"), 700u);
  ASSERT_TRUE(Keys("key space"));
  const std::optional<std::uint32_t> paused = WaitForLine("WatchPause");
  ASSERT_TRUE(paused);
  // The paused frame as the capture has it, and at the window's picture width, sharp and in
  // the look.
  const auto raw = testing::RunCapture("intro --dir '" + data_.path().string() + "' --from " +
                                       std::to_string(*paused) + " --to " +
                                       std::to_string(*paused) + " --raw '" + (out_ / "f") + "'");
  ASSERT_EQ(raw.exit_code, 0);
  const auto frames = testing::ReadFrameRecords(out_ / "f");
  ASSERT_EQ(frames.size(), 1u);
  const DisplayFrame* frame = frames[0].get();
  constexpr int kWidth = 960, kHeight = 720;
  const auto picture = [&](Look look) {
    SharpScaler scaler(kWidth, kHeight);
    std::string rgb(std::size_t{kWidth} * kHeight * 3, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(rgb.data());
    scaler.ScaleInto(*frame, out, kWidth * 3, SharpScaler::Layout::kRgb);
    if (look == Look::kCrt) {
      CrtLook crt;
      crt.MakeGlow(*frame);
      crt.Spread(kWidth, kHeight, SharpScaler::Layout::kRgb);
      crt.Apply(out, kWidth * 3, 0, crt.BoxRows());
    }
    return rgb;
  };
  const auto shown = [&](std::uint32_t retrace) {
    const std::string png = (data_.path() / ("intro-" + Padded(retrace) + "-960x720.png")).string();
    const auto r =
        testing::RunTool("ffmpeg", "-v error -i '" + png + "' -f rawvideo -pix_fmt rgb24 -y '" +
                                       (out_ / "shown.rgb") + "'");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return ReadFileBytes(out_ / "shown.rgb");
  };
  const std::string native = Captured(*paused);
  for (const Look look : {Look::kCrt, Look::kSharp}) {
    SCOPED_TRACE(look == Look::kCrt ? "crt" : "sharp");
    ASSERT_TRUE(Keys("key l key b"));
    EXPECT_EQ(Screenshot(), *paused);
    EXPECT_EQ(Shot(*paused), native);
    EXPECT_TRUE(shown(*paused) == picture(look));
  }
  ASSERT_TRUE(Keys("key q"));
  EXPECT_EQ(watch_->Wait(60s), 0);
}

TEST_F(WatchTest, AfterASeekTheMusicGoesOnFromTheTargetsSampleFrame) {
  Start({"--at", "1400"}, "disk");
  ASSERT_EQ(WaitForLine("WatchShown"), 1400u);
  std::this_thread::sleep_for(1s);
  const std::optional<std::uint32_t> target = Land("key Left");
  ASSERT_TRUE(target);
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(Keys("key q"));
  EXPECT_EQ(watch_->Wait(60s), 0);

  // The device played the music from retrace 1400, then from the target: split where the
  // sound stopped for the seek.
  const std::vector<std::uint32_t> music = CapturedSound(1400 + 3 * 70);
  const std::vector<std::uint32_t> device = Frames(ReadFileBytes(out_ / "sound"));
  const std::vector<std::uint32_t> from_start = NonZero(music, 1400 * 630);
  const std::vector<std::uint32_t> from_target = NonZero(music, std::size_t{*target} * 630);
  const std::vector<std::uint32_t> heard = WithoutSilence(device).sound;
  // The first stretch is a prefix of the music from 1400; the rest, of the music from the target.
  std::size_t first = 0;
  while (first < heard.size() && first < from_start.size() && heard[first] == from_start[first])
    ++first;
  ASSERT_GE(first, 10u * 630);
  ASSERT_LT(first, heard.size());
  const std::size_t rest = heard.size() - first;
  ASSERT_GE(rest, 10u * 630);
  ASSERT_LE(rest, from_target.size());
  EXPECT_TRUE(std::equal(heard.begin() + static_cast<std::ptrdiff_t>(first), heard.end(),
                         from_target.begin()));
}

TEST(WatchCommandLine, HelpVersionAndRefusals) {
  TempDir dir;
  testing::WriteFileBytes(dir / "file", "not a directory");
  struct Case {
    std::string args;
    int exit_code;
    std::string said;  // the start of standard output, or what standard error names
  };
  const Case cases[] = {
      {"--help", 0, "usage: quob-watch [intro|infoview] [OPTION]..."},
      {"-h", 0, "usage: quob-watch"},
      {"--version", 0, "quob-watch (quob) " QUOB_VERSION "\nCopyright "},
      {"--bogus", 2, "unknown option '--bogus'"},
      {"intro --at", 2, "--at needs a value (--at TIME)"},
      {"intro --at 1:75", 2,
       "--at: a retrace number (5812) or a time as m:ss.s (1:23.4), not '1:75'"},
      {"intro --at=soon", 2, "--at: a retrace number (5812) or a time as m:ss.s"},
      {"intro --dir", 2, "--dir needs a value (--dir DIR)"},
      // The program's directory must be one: a wrong name would play a silent show.
      {"--dir /nonexistent", 2, "--dir: /nonexistent: No such file or directory"},
      {"--dir '" + (dir / "file") + "'", 2, "--dir: " + (dir / "file") + ": not a directory"},
      {"--dir ''", 2, "--dir: an empty name is no directory"},
      {"--at 5 --at 6", 2, "--at is given more than once"},
      {"--no-osd --no-osd", 2, "--no-osd is given more than once"},
      {"--no-osd=yes", 2, "--no-osd takes no value"},
      {"--no", 2, "unknown option '--no' (did you mean --no-osd?)"},
      {"demo", 2, "unknown program 'demo' (intro or infoview)"},
      {"intro infoview", 2, "one program only: 'infoview' is one too many"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = testing::RunTool(QUOB_WATCH_BIN, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.exit_code == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.out.starts_with(c.said)) << r.out;
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("quob-watch: " + c.said), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("usage: quob-watch"), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
  }
  // The help and the manual page describe the same options, in lines that fit a terminal; the
  // flash warning made from the map names another tool's.
  const std::string help = testing::RunTool(QUOB_WATCH_BIN, "--help").out;
  std::string page = ReadFileBytes(QUOB_SOURCE_DIR "/package/man/quob-watch.1.scd");
  if (const auto warning = WarningIn(page, WarningFormat::kScdoc))
    page.erase(page.find(*warning), warning->size());
  EXPECT_EQ(testing::OptionsNamed(help), testing::OptionsNamed(page));
  EXPECT_TRUE(testing::OptionsNamed(page).contains("--no-osd"));
  for (const std::string& line : testing::Lines(help)) EXPECT_LE(line.size(), 80u) << line;
}

// The GNU forms of one command line start the same watch: at retrace 700 of intro. SDL's dummy
// video driver, asked for by name, stands in for a display.
TEST(WatchCommandLine, OptionsGoBeforeOrAfterTheProgramWithTheirValueAttachedOrApart) {
  TempDir data, out;
  testing::WriteFileBytes(data / "quob.1", testing::ShortSong());
  const std::string watch = "'" QUOB_WATCH_BIN "' ";
  const char* forms[] = {
      "intro --at 700 --dir DATA", "--at=700 --dir=DATA intro",
      "--at 700 intro --dir DATA", "--at 700 --dir DATA -- intro",
      "--dir DATA --at 0:10.0",  // intro is the default; 10 s is retrace 700
  };
  for (const std::string form : forms) {
    SCOPED_TRACE(form);
    std::string args = form;
    args.replace(args.find("DATA"), 4, "'" + data.path().string() + "'");
    std::filesystem::remove(out / "events");
    const auto r = testing::RunTool("/usr/bin/env",
                                    "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy QUOB_EVENT_LOG='" +
                                        (out / "events") + "' timeout -s TERM 3 " + watch + args);
    EXPECT_EQ(r.exit_code, 124) << "still playing when stopped: " << r.err;
    const auto events = testing::ReadEvents(out / "events");
    EXPECT_EQ(Count(events, "WatchShown"), 1) << r.err;
    for (const Event& e : events) {
      if (e.text == "WatchShown") {
        EXPECT_EQ(e.retrace, 700u);
      }
    }
  }
}

// The key lists of the help, the manual page and the README, each a list of keys a line, as the
// control table has them.
using KeyLists = std::vector<std::vector<std::string>>;

// Splits "A, B and C or D" into its keys, without the README's backticks.
std::vector<std::string> KeysOf(std::string text) {
  std::erase(text, '`');
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.size(), next = text.size();
    for (const std::string sep : {", ", " and ", " or "}) {
      const std::size_t found = text.find(sep, at);
      if (found < end) end = found, next = found + sep.size();
    }
    keys.push_back(text.substr(at, end - at));
    at = next;
  }
  return keys;
}

KeyLists HelpKeys(const std::string& help) {
  KeyLists out;
  bool in_keys = false;
  for (const std::string& line : testing::Lines(help)) {
    if (line == "Controls:") {
      in_keys = true;
    } else if (in_keys && line.rfind("  ", 0) == 0) {
      out.push_back(KeysOf(line.substr(2, line.find("  ", 2) - 2)));
    } else {
      in_keys = false;
    }
  }
  return out;
}

// The entries of the KEYS section: the lines that start with a key in asterisks.
KeyLists ManualKeys(const std::string& page) {
  KeyLists out;
  const std::size_t from = page.find("\n# KEYS\n");
  const std::size_t to = page.find("\n# ", from + 1);
  for (const std::string& line : testing::Lines(page.substr(from, to - from))) {
    if (line.empty() || line[0] != '*') continue;
    std::vector<std::string> keys;
    for (std::size_t at = 0; (at = line.find('*', at)) != std::string::npos;) {
      const std::size_t end = line.find('*', at + 1);
      keys.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    out.push_back(keys);
  }
  return out;
}

// The first column of the first key table under a heading of the README (indented or not).
KeyLists ReadmeKeys(const std::string& readme, const std::string& heading) {
  KeyLists out;
  const std::size_t from = readme.find("| key | does |", readme.find(heading));
  for (std::string line : testing::Lines(readme.substr(from))) {
    line.erase(0, line.find_first_not_of(' '));
    if (line.empty() || line[0] != '|') break;
    if (line.rfind("| ", 0) != 0) continue;  // the rule under the heading
    const std::string cell = line.substr(2, line.find(" |", 2) - 2);
    if (cell != "key") out.push_back(KeysOf(cell));
  }
  return out;
}

KeyLists TableKeys(unsigned host) {
  KeyLists table;
  for (const ControlKeys& row : ControlKeyTable()) {
    std::vector<std::string> keys;
    for (const KeyBinding& b : row.bindings)
      if (Offers(row, b, host)) keys.emplace_back(b.key);
    if (!keys.empty()) table.push_back(keys);
  }
  return table;
}

TEST(WatchCommandLine, TheHelpTheManualPageAndTheReadmeListTheKeysOfTheControlTable) {
  const KeyLists table = TableKeys(kWatchKeys);
  ASSERT_GE(table.size(), 9u);
  EXPECT_EQ(HelpKeys(testing::RunTool(QUOB_WATCH_BIN, "--help").out), table);
  EXPECT_EQ(ManualKeys(ReadFileBytes(QUOB_SOURCE_DIR "/package/man/quob-watch.1.scd")), table);
  const std::string readme = ReadFileBytes(QUOB_SOURCE_DIR "/README.md");
  EXPECT_EQ(ReadmeKeys(readme, "## Watch with controls"), table);
  // The web page's keys, from the same table.
  EXPECT_EQ(ReadmeKeys(readme, "## In a web browser"), TableKeys(kPageKeys));
}

// A program slow enough that a run ahead of minutes takes many seconds: each retrace costs half
// a millisecond of work.
void SlowRetraces() {
  for (;;) {
    const auto until = Clock::now() + 500us;
    while (Clock::now() < until) {
    }
    WaitRetrace();
  }
}

// In the window itself: ten presses of Up run the program 42,000 retraces ahead, some 21 s of
// work; `q` or the close button then ends the watch within the next turn of the run ahead.
TEST_F(WatchTest, QOrTheCloseButtonEndsALongRunAheadAtOnce) {
  struct Case {
    const char* name;
    bool close;
    int exit_code;
  };
  const Case cases[] = {{"q", false, 0}, {"the close button", true, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("DISPLAY", server_.name().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("QUOB_EVENT_LOG", (out_ / "events").c_str(), 1);
    ASSERT_TRUE(StartLiveVideo("quob-watch"));
    std::optional<int> exit_code;
    Clock::duration after_key{};
    {
      LiveWindow window("quob-watch: slow", "slow");
      std::string error;
      ASSERT_TRUE(window.Open(error)) << error;
      window_ = FindWindow(display_, ::getpid(), 60s);
      ASSERT_NE(window_, 0u);
      const Program slow{"slow", SlowRetraces, nullptr};
      WatchHost host(slow, WatchOptions{}, window);
      Clock::time_point sent{};
      std::thread keys([&] {
        std::this_thread::sleep_for(300ms);
        Keys("key --delay 5 Up Up Up Up Up Up Up Up Up Up");
        std::this_thread::sleep_for(1s);
        sent = Clock::now();
        if (c.close) {
          RequestClose(display_, window_);
        } else {
          Keys("key q");
        }
      });
      exit_code = host.Run();
      after_key = Clock::now() - sent;
      keys.join();
    }
    SDL_Quit();
    ::unsetenv("QUOB_EVENT_LOG");
    EXPECT_EQ(exit_code, c.exit_code);
    // A turn comes every 1,000 retraces, half a second here.
    EXPECT_LT(after_key, 5s);
    // The run ahead never landed: the start was the only retrace shown by a landing.
    EXPECT_EQ(Count(Events(), "WatchShown"), 1);
  }
}

}  // namespace
}  // namespace quob
