// The live host end to end: intro in a window of a real X server of the test's own (Xvfb), keys
// sent with xdotool, the sound on SDL's dummy device, the events through QUOB_EVENT_LOG.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/crt_look.h"
#include "host/live/live_refreshes.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"
#include "show/intro/show_sequence.h"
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
using testing::Texts;
using testing::XServer;

// How far a run of the live show keeps to 70 retraces a second from its first effect on.
struct PacedRun {
  double seconds = 0;         // from the first effect's mode set (retrace 60) to the break
  std::uint32_t retrace = 0;  // the break's
};

class LiveHostTest : public ::testing::Test {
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

  std::unique_ptr<Process> StartIntro(
      const std::string& audio_driver = "dummy", const std::string& presentation = "",
      const std::string& program = QUOB_INTRO_BIN,
      const std::vector<std::pair<std::string, std::string>>& more_env = {}) {
    std::vector<std::pair<std::string, std::string>> env = {{"DISPLAY", server_.name()},
                                                            {"SDL_VIDEODRIVER", "x11"},
                                                            {"SDL_AUDIODRIVER", audio_driver},
                                                            {"QUOB_EVENT_LOG", out_ / "events"}};
    env.insert(env.end(), more_env.begin(), more_env.end());
    std::vector<std::string> unset = {"WAYLAND_DISPLAY", "QUOB_REFRESH_HZ", "QUOB_LOOK",
                                      "QUOB_BLEND", "QUOB_REFRESH_LOG"};
    if (presentation.empty()) {
      unset.push_back("QUOB_PRESENTATION");
    } else {
      env.push_back({"QUOB_PRESENTATION", presentation});
    }
    return std::make_unique<Process>(std::vector<std::string>{program}, env, unset,
                                     data_.path().string(), out_ / "out", out_ / "err");
  }

  bool SendKeys(Window window, const std::string& keys) {
    const std::string cmd = "DISPLAY=" + server_.name() + " xdotool windowfocus --sync " +
                            std::to_string(window) + " " + keys + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  // Waits until the show has reached its first effect.
  bool WaitForEvent(const std::string& text, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (Count(ReadEvents(out_ / "events"), text) > 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The show with Escape held from the start, as the capture plays it.
  std::vector<Event> CapturedEscapeShow() {
    const auto r = testing::RunCapture("intro --dir '" + data_.path().string() +
                                       "' --esc-down 0 --events '" + (out_ / "captured") + "'");
    EXPECT_EQ(r.exit_code, 0);
    return ReadEvents(out_ / "captured");
  }

  // intro with these settings for about `seconds` after its first effect begins, then a break.
  PacedRun Run(const std::string& presentation,
               const std::vector<std::pair<std::string, std::string>>& env, double seconds,
               const std::string& keys = "") {
    std::filesystem::remove(out_ / "events");
    auto more = env;
    more.push_back({"QUOB_REFRESH_LOG", out_ / "refreshes"});
    auto intro = StartIntro("dummy", presentation, QUOB_INTRO_BIN, more);
    const Window window = FindWindow(display_, intro->pid(), 60s);
    EXPECT_NE(window, 0u);
    EXPECT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s));
    const auto at_60 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (!keys.empty()) SendKeys(window, keys);
    PacedRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - at_60).count();
    ::kill(intro->pid(), SIGTERM);
    EXPECT_EQ(intro->Wait(60s), 255);
    const std::vector<Event> live = ReadEvents(out_ / "events");
    if (!live.empty()) run.retrace = live.back().retrace;
    return run;
  }

  TempDir data_;
  TempDir out_;
  XServer server_;
  Display* display_ = nullptr;
};

TEST_F(LiveHostTest, EscapeHeldFromTheStartEndsEachEffectEarlyAndIntroExitsZero) {
  const std::vector<Event> captured = CapturedEscapeShow();
  const auto start = Clock::now();
  auto intro = StartIntro();
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(SendKeys(window, "keydown Escape"));
  const std::optional<int> exit_code = intro->Wait(60s);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  SendKeys(window, "keyup Escape");

  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ReadFileBytes(out_ / "out"), std::string("\r\n") + kBanner + "\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(out_ / "err"), "");
  const std::vector<Event> live = ReadEvents(out_ / "events");
  ASSERT_FALSE(live.empty());
  // The same show as the capture's with Escape down before the first retrace; only a key that
  // came a little late may have let the first effect run a few frames longer.
  EXPECT_EQ(Texts(live), Texts(captured));
  EXPECT_GE(live.back().retrace, captured.back().retrace);
  EXPECT_LE(live.back().retrace, captured.back().retrace + 70);
  EXPECT_EQ(Count(live, "PlayerClose"), 1);
  // Paced at 70 retraces a second, never faster.
  EXPECT_GE(seconds, live.back().retrace / 70.0);
}

TEST_F(LiveHostTest, ClosingTheWindowMidShowExits255WithThePlayerClosed) {
  auto intro = StartIntro();
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s));
  RequestClose(display_, window);
  EXPECT_EQ(intro->Wait(60s), 255);
  const std::vector<Event> live = ReadEvents(out_ / "events");
  ASSERT_GE(live.size(), 2u);
  EXPECT_EQ(Count(live, "PlayerOpen 0 0 0 0"), 1);
  EXPECT_EQ(Count(live, "PlayerLoad quob.1 4"), 1);
  EXPECT_EQ(live[live.size() - 2].text, "PlayerClose");
  EXPECT_EQ(live.back().text, "Exit 255");
  EXPECT_EQ(Count(live, "PlayerStop"), 0) << "the show did not reach its end";
  EXPECT_EQ(ReadFileBytes(out_ / "err"), "");
}

TEST_F(LiveHostTest, LosingTheXServerEndsThroughTheExitChainWith255AndOurOwnMessage) {
  auto intro = StartIntro();
  ASSERT_NE(FindWindow(display_, intro->pid(), 60s), 0u);
  ASSERT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s));
  // This process's own connection goes first, so that only intro finds the server gone.
  XCloseDisplay(display_);
  display_ = nullptr;
  server_.Stop(SIGKILL);
  EXPECT_EQ(intro->Wait(60s), 255);
  const std::vector<Event> live = ReadEvents(out_ / "events");
  ASSERT_GE(live.size(), 2u);
  EXPECT_EQ(Count(live, "PlayerClose"), 1);
  EXPECT_EQ(live[live.size() - 2].text, "PlayerClose");
  EXPECT_EQ(live.back().text, "Exit 255");
  EXPECT_EQ(ReadFileBytes(out_ / "err"), "intro: lost the connection to the display\n");
}

// Each full-screen toggle holds the program thread inside SDL for a while. A burst of them must
// neither leave the picture behind the music for good nor keep a break waiting: afterwards the
// retrace count is where the clock says, and SIGTERM ends the show at once.
TEST_F(LiveHostTest, ABurstOfFullScreenTogglesLeavesTheRetracesOnTheClock) {
  auto intro = StartIntro();
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s));
  // The first effect's mode set comes at retrace 60.
  const auto at_60 = Clock::now();
  std::string burst = "key --delay 5";
  for (int i = 0; i < 95; ++i) burst += " F11";
  ASSERT_TRUE(SendKeys(window, burst));
  std::this_thread::sleep_for(1500ms);
  const double seconds = std::chrono::duration<double>(Clock::now() - at_60).count();
  ::kill(intro->pid(), SIGTERM);
  const auto signalled = Clock::now();
  EXPECT_EQ(intro->Wait(60s), 255);
  EXPECT_LT(Clock::now() - signalled, 2s) << "the break waited";
  const std::vector<Event> live = ReadEvents(out_ / "events");
  ASSERT_FALSE(live.empty());
  ASSERT_EQ(live.back().text, "Exit 255");
  // Within half a second of where 70 retraces a second put it (the event was seen late by up to
  // the poll's 10 ms, the break is taken at the next retrace).
  const double expected = 60 + seconds * 70;
  EXPECT_NEAR(live.back().retrace, expected, 35) << "after " << seconds << " s";
}

// A FIFO as quob.1 is no file to read: the window must not wait for a writer that never comes,
// but show the pause and the first effect silently and still answer its close button.
TEST_F(LiveHostTest, AFifoAsTheModuleIsAMissingFileAndTheWindowStaysResponsive) {
  std::filesystem::remove(data_ / "quob.1");
  ASSERT_EQ(::mkfifo((data_ / "quob.1").c_str(), 0644), 0);
  auto intro = StartIntro();
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s)) << "the show never got past the module";
  RequestClose(display_, window);
  EXPECT_EQ(intro->Wait(60s), 255);
  const std::vector<Event> live = ReadEvents(out_ / "events");
  EXPECT_EQ(Count(live, "FileOpen quob.1 fail"), 1);
  EXPECT_EQ(Count(live, "PlayerLoad quob.1 0"), 1);
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.back().text, "Exit 255");
}

TEST_F(LiveHostTest, SigtermIsABreakRequest) {
  auto intro = StartIntro();
  ASSERT_NE(FindWindow(display_, intro->pid(), 60s), 0u);
  ASSERT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s));
  ::kill(intro->pid(), SIGTERM);
  EXPECT_EQ(intro->Wait(60s), 255);
  const std::vector<Event> live = ReadEvents(out_ / "events");
  ASSERT_GE(live.size(), 2u);
  EXPECT_EQ(live[live.size() - 2].text, "PlayerClose");
  EXPECT_EQ(live.back().text, "Exit 255");
}

TEST_F(LiveHostTest, WithoutASoundDeviceTheShowSaysSoOnceAndRunsSilentWithTheSameTiming) {
  std::vector<Event> captured = CapturedEscapeShow();
  auto intro = StartIntro("no-such-audio-driver");
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(SendKeys(window, "keydown Escape"));
  EXPECT_EQ(intro->Wait(60s), 0);
  SendKeys(window, "keyup Escape");
  const auto err = testing::Lines(ReadFileBytes(out_ / "err"));
  ASSERT_EQ(err.size(), 1u);
  EXPECT_TRUE(err[0].starts_with("intro: no sound device (")) << err[0];
  EXPECT_TRUE(err[0].ends_with("); running silent")) << err[0];
  const std::vector<Event> live = ReadEvents(out_ / "events");
  // The player never opened, so nothing loads and nothing closes; the show is otherwise the same.
  std::vector<std::string> expected;
  for (const std::string& t : Texts(captured)) {
    if (t == "PlayerClose" || t == "FileOpen quob.1 ok") continue;
    expected.push_back(t == "PlayerLoad quob.1 4" ? "PlayerLoad quob.1 0" : t);
  }
  EXPECT_EQ(Texts(live), expected);
}

// Where no graphics card is (as under Xvfb) the window is drawn by the video export's own
// scaler: each shown picture is, byte for byte, the export's frame of some retrace at the
// window's size. Forced, and as chosen for the software rasterizer the server offers.
TEST_F(LiveHostTest, ProcessorPathShowsTheExportScalersPictureOfARetrace) {
  constexpr std::uint32_t kRetraces = 300;
  constexpr int kWidth = 960, kHeight = 720;
  const auto r = testing::RunCapture("intro --dir '" + data_.path().string() + "' --to " +
                                     std::to_string(kRetraces) + " --raw '" + (out_ / "raw") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::size_t> scaled;  // hashes of each retrace's picture as the export scales it
  SharpScaler scaler(kWidth, kHeight);
  for (const auto& frame : testing::ReadFrameRecords(out_ / "raw")) {
    scaled.push_back(std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(scaler.Scale(*frame)), scaler.FrameBytes())));
  }
  ASSERT_EQ(scaled.size(), kRetraces);

  for (const std::string presentation : {"cpu", ""}) {
    SCOPED_TRACE("QUOB_PRESENTATION=" + presentation);
    auto intro = StartIntro("dummy", presentation);
    const Window window = FindWindow(display_, intro->pid(), 60s);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
    ASSERT_EQ(attributes.width, kWidth);
    ASSERT_EQ(attributes.height, kHeight);
    std::this_thread::sleep_for(300ms);  // within the pause's text frames, or soon after
    const std::string shown = testing::WindowPicture(display_, window, kWidth, kHeight);
    ASSERT_EQ(shown.size(), std::size_t{kWidth} * kHeight * 3);
    EXPECT_NE(shown.find_first_not_of('\0'), std::string::npos) << "the window is black";
    EXPECT_NE(std::find(scaled.begin(), scaled.end(), std::hash<std::string_view>{}(shown)),
              scaled.end())
        << "the window shows no retrace's picture as the export scales it";
    ::kill(intro->pid(), SIGTERM);
    EXPECT_EQ(intro->Wait(60s), 255);
  }
}

// Started as the installed command is, by a link named quob: the window, its class, the lines
// it writes and its screenshots carry that name, and the window has the icon.
TEST_F(LiveHostTest, F12WritesTheFrameAsTheCaptureDoesAndThePictureAsTheWindowShowsIt) {
  const std::filesystem::path command = out_.path() / "quob";
  std::filesystem::create_symlink(QUOB_INTRO_BIN, command);
  auto intro = StartIntro("dummy", "", command.string());
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  const testing::WindowIdentity id = testing::IdentityOf(display_, window);
  EXPECT_EQ(id.title, "quob");
  EXPECT_EQ(id.instance, "quob");
  EXPECT_EQ(id.klass, "quob");
  EXPECT_EQ(id.icon_width, 64u);
  EXPECT_EQ(id.icon_height, 64u);
  ASSERT_TRUE(WaitForEvent("SetVideoMode 0x13", 60s));
  ASSERT_TRUE(SendKeys(window, "key F12"));
  const auto end = Clock::now() + 30s;
  while (ReadFileBytes(out_ / "err").find('\n') == std::string::npos && Clock::now() < end)
    std::this_thread::sleep_for(10ms);
  RequestClose(display_, window);
  EXPECT_EQ(intro->Wait(60s), 255);

  // "quob: screenshot quob-NNNNN.png and quob-NNNNN-WxH.png"
  const std::string err = ReadFileBytes(out_ / "err");
  ASSERT_EQ(err.rfind("quob: screenshot quob-", 0), 0u) << err;
  const std::size_t at = err.find("quob-");
  const std::uint32_t retrace = static_cast<std::uint32_t>(std::stoul(err.substr(at + 5, 5)));
  EXPECT_GT(retrace, 60u);
  const std::string native = err.substr(at, 14);
  const std::size_t window_at = err.find("quob-", at + 14);
  ASSERT_NE(window_at, std::string::npos) << err;
  const std::string shown = err.substr(window_at, err.find('\n', window_at) - window_at);
  EXPECT_EQ(shown.rfind(native.substr(0, 10) + "-", 0), 0u) << shown;
  EXPECT_TRUE(std::filesystem::exists(data_.path() / shown)) << shown;

  char n[16];
  std::snprintf(n, sizeof n, "%05u", retrace);
  const auto r = testing::RunCapture("intro --dir '" + data_.path().string() + "' --from " + n +
                                     " --to " + n + " --png '" + (out_ / "png") + "'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(data_.path() / native),
            ReadFileBytes(out_ / ("png/" + std::string(n) + ".png")));
}

// What QUOB_REFRESH_LOG tells of a run.
struct RefreshLog {
  std::vector<std::pair<std::int64_t, std::int64_t>> presents;  // start, end
  std::int64_t locked_period = 0;                               // 0: never locked
  std::vector<std::pair<std::uint32_t, int>> shown;  // by the rule: newest retrace, mixed
  // The presents that waited for the display: all of them, or those before the search for its
  // beat was given up and vsync turned off.
  std::size_t waited = static_cast<std::size_t>(-1);
};

RefreshLog ReadRefreshLog(const std::string& path) {
  RefreshLog log;
  std::istringstream in(ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "present") {
      std::int64_t start = 0, end = 0;
      words >> start >> end;
      log.presents.push_back({start, end});
    } else if (first == "locked") {
      if (log.locked_period == 0) words >> log.locked_period;
    } else if (first == "vsync") {
      log.waited = log.presents.size();
    } else if (first != "unlocked" && !first.empty()) {
      int count = 0;
      words >> count;
      log.shown.push_back({static_cast<std::uint32_t>(std::stoul(first)), count});
    }
  }
  return log;
}

// Under Xvfb the display names no rate; on the processor's path there is no vsync; and a rate
// whose beat the presents do not keep is no rate to follow. In each case every retrace is
// presented as it is due, and the show keeps its pace.
TEST_F(LiveHostTest, WithoutARateToFollowEachRetraceIsPresentedAsItIsDue) {
  struct Case {
    const char* name;
    const char* presentation;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const Case cases[] = {
      {"a display that names no rate", "gpu", {}},
      {"the processor's path", "cpu", {{"QUOB_REFRESH_HZ", "60"}}},
      {"a rate the presents do not keep", "gpu", {{"QUOB_REFRESH_HZ", "100"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PacedRun run = Run(c.presentation, c.env, 1.5);
    const RefreshLog log = ReadRefreshLog(out_ / "refreshes");
    EXPECT_EQ(log.locked_period, 0);
    EXPECT_TRUE(log.shown.empty());
    // Some 160 retraces are due while the window is open; where the machine is slow (a
    // sanitizer's build under load), one whose successor is due already is left out.
    EXPECT_GT(log.presents.size(), 30u);
    if (c.env.empty() || c.presentation == std::string("cpu")) {
      EXPECT_EQ(log.waited, static_cast<std::size_t>(-1)) << "vsync was never on";
    } else if (log.presents.size() > LiveRefreshes::kSeekPresents + 1) {
      // Vsync on, the beat not found: given up after so many presents.
      EXPECT_EQ(log.waited, static_cast<std::size_t>(LiveRefreshes::kSeekPresents + 1));
    }
    EXPECT_NEAR(run.retrace, 60 + run.seconds * 70, 35) << "after " << run.seconds << " s";
  }
}

// Where presents wait for the display's refreshes, the window finds their beat and each refresh
// shows what the presentation rule gives it, plain or blended, at the show's own pace. Xvfb
// names no rate, but its software renderer's presents wait for a beat of their own when vsync
// is on: that beat is measured first, then named with QUOB_REFRESH_HZ.
TEST_F(LiveHostTest, WhereThePresentsKeepABeatEachRefreshShowsWhatTheRuleGivesIt) {
  // The intervals between the returns of presents that waited (the software renderer lets a
  // present go one beat after the one before), and the share of them within a sixth of a beat,
  // the share of its period within which the window's clock takes a present to keep the beat.
  const auto intervals = [](const RefreshLog& log) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 1; i < std::min(log.presents.size(), log.waited); ++i) {
      if (log.presents[i].second - log.presents[i].first < 2'000'000) continue;
      out.push_back(log.presents[i].second - log.presents[i - 1].second);
    }
    return out;
  };
  const auto kept = [&](const RefreshLog& log, std::int64_t beat) {
    const auto all = intervals(log);
    const auto near = std::count_if(all.begin(), all.end(),
                                    [&](std::int64_t d) { return std::abs(d - beat) < beat / 6; });
    return all.empty() ? 0.0 : static_cast<double>(near) / static_cast<double>(all.size());
  };
  Run("gpu", {{"QUOB_REFRESH_HZ", "60"}}, 1.0);
  const RefreshLog probe = ReadRefreshLog(out_ / "refreshes");
  auto sorted = intervals(probe);
  if (sorted.size() < 30) GTEST_SKIP() << "too few presents waited to find a beat";
  std::sort(sorted.begin(), sorted.end());
  const std::int64_t beat = sorted[sorted.size() / 2];
  if (beat < 5'000'000 || beat > 40'000'000 || kept(probe, beat) < 0.8) {
    GTEST_SKIP() << "this X server's presents keep no beat now (median " << beat << " ns, "
                 << kept(probe, beat) << " of them within a sixth of it)";
  }
  const std::string hz = std::to_string(1e9 / static_cast<double>(beat));

  for (const bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "blended" : "plain");
    std::vector<std::pair<std::string, std::string>> env = {{"QUOB_REFRESH_HZ", hz}};
    if (blend) env.push_back({"QUOB_BLEND", "1"});
    const PacedRun run = Run("gpu", env, 2.0, blend ? "key F12" : "");
    const RefreshLog log = ReadRefreshLog(out_ / "refreshes");
    if ((log.locked_period == 0 || log.shown.size() < 30) && kept(log, beat) < 0.8) {
      // The shared machine was too busy for the beat to be kept: nothing to follow.
      GTEST_SKIP() << "the presents lost their beat (" << kept(log, beat)
                   << " within a sixth of it)";
    }
    ASSERT_NE(log.locked_period, 0) << "the beat was never found";
    EXPECT_NEAR(static_cast<double>(log.locked_period), static_cast<double>(beat), beat * 0.03);
    ASSERT_GE(log.shown.size(), 30u);
    // Below 70 refreshes a second, every refresh a later retrace, a retrace left out now and
    // then; a stall of the shared machine may leave out more (seen: 11 % of the steps).
    int even = 0, mixes = 0;
    for (std::size_t i = 1; i < log.shown.size(); ++i) {
      const std::int64_t step =
          std::int64_t{log.shown[i].first} - std::int64_t{log.shown[i - 1].first};
      even += step == 1 || step == 2;
      mixes += log.shown[i].second > 1;
      if (!blend) {
        EXPECT_EQ(log.shown[i].second, 1) << "a mix without blend mode";
      }
    }
    EXPECT_GE(even * 20, static_cast<int>(log.shown.size() - 1) * 17);
    if (blend) {
      EXPECT_GT(mixes * 2, static_cast<int>(log.shown.size()));
    }
    EXPECT_NEAR(run.retrace, 60 + run.seconds * 70, 35) << "after " << run.seconds << " s";
  }
  // The blended run's screenshot: its native frame is the newest retrace in the mix, as the
  // capture writes it.
  const std::string err = ReadFileBytes(out_ / "err");
  const std::size_t at = err.find("intro-");
  ASSERT_NE(at, std::string::npos) << err;
  const std::string n = err.substr(at + 6, 5);
  const auto r = testing::RunCapture("intro --dir '" + data_.path().string() + "' --from " + n +
                                     " --to " + n + " --png '" + (out_ / "png") + "'");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(data_.path() / ("intro-" + n + ".png")),
            ReadFileBytes(out_ / ("png/" + n + ".png")));
}

// The CRT look, on the processor's path: the window shows a retrace's picture as the export
// scales it with the look laid over, F12's picture as shown has it too, the native one not.
TEST_F(LiveHostTest, TheCrtLookIsOverThePictureShownAndItsScreenshotButNotTheNativeOne) {
  constexpr std::uint32_t kRetraces = 300;
  constexpr int kWidth = 960, kHeight = 720;
  const auto r = testing::RunCapture("intro --dir '" + data_.path().string() + "' --to " +
                                     std::to_string(kRetraces) + " --raw '" + (out_ / "raw") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto frames = testing::ReadFrameRecords(out_ / "raw");
  ASSERT_EQ(frames.size(), kRetraces);
  // Each retrace's picture at the window's size in the look, as RGB.
  const auto in_the_look = [&](const DisplayFrame& frame) {
    SharpScaler scaler(kWidth, kHeight);
    std::string rgb(std::size_t{kWidth} * kHeight * 3, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(rgb.data());
    scaler.ScaleInto(frame, out, kWidth * 3, SharpScaler::Layout::kRgb);
    CrtLook crt;
    crt.MakeGlow(frame);
    crt.Spread(kWidth, kHeight, SharpScaler::Layout::kRgb);
    crt.Apply(out, kWidth * 3, 0, crt.BoxRows());
    return rgb;
  };
  std::vector<std::size_t> looks;
  for (const auto& f : frames) looks.push_back(std::hash<std::string>{}(in_the_look(*f)));

  auto intro = StartIntro("dummy", "cpu", QUOB_INTRO_BIN, {{"QUOB_LOOK", "crt"}});
  const Window window = FindWindow(display_, intro->pid(), 60s);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(300ms);
  const std::string shown = testing::WindowPicture(display_, window, kWidth, kHeight);
  EXPECT_NE(std::find(looks.begin(), looks.end(), std::hash<std::string>{}(shown)), looks.end())
      << "the window shows no retrace's picture in the CRT look";
  ASSERT_TRUE(SendKeys(window, "key F12"));
  const auto end = Clock::now() + 30s;
  while (ReadFileBytes(out_ / "err").find('\n') == std::string::npos && Clock::now() < end)
    std::this_thread::sleep_for(10ms);
  ::kill(intro->pid(), SIGTERM);
  EXPECT_EQ(intro->Wait(60s), 255);

  const std::string err = ReadFileBytes(out_ / "err");
  const std::size_t at = err.find("intro-");
  ASSERT_NE(at, std::string::npos) << err;
  const std::string n = err.substr(at + 6, 5);
  const auto retrace = static_cast<std::size_t>(std::stoul(n));
  ASSERT_LE(retrace, kRetraces) << "past the retraces compared";
  const auto png = testing::RunCapture("intro --dir '" + data_.path().string() + "' --from " + n +
                                       " --to " + n + " --png '" + (out_ / "png") + "'");
  EXPECT_EQ(ReadFileBytes(data_.path() / ("intro-" + n + ".png")),
            ReadFileBytes(out_ / ("png/" + n + ".png")))
      << "the native screenshot is not the capture's frame";
  const std::string window_png = "intro-" + n + "-960x720.png";
  const auto decoded = testing::RunTool(
      "ffmpeg", "-v error -i '" + (data_.path() / window_png).string() +
                    "' -f rawvideo -pix_fmt rgb24 -y '" + (out_ / "window.rgb") + "'");
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_TRUE(ReadFileBytes(out_ / "window.rgb") == in_the_look(*frames[retrace - 1]))
      << "the screenshot of the picture as shown is not in the CRT look";
}

TEST(LiveHostDisplay, WithoutADisplayOneLineNamesTheCauseAndTheExitCodeIsOne) {
  TempDir out;
  for (const std::string& display : {std::string(), std::string(":987")}) {
    SCOPED_TRACE(display);
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (display.empty()) {
      unset.push_back("DISPLAY");
    } else {
      env.push_back({"DISPLAY", display});
    }
    Process intro({QUOB_INTRO_BIN}, env, unset, out.path().string(), out / "out", out / "err");
    EXPECT_EQ(intro.Wait(30s), 1);
    const std::string err = ReadFileBytes(out / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("intro: ", 0), 0u) << err;
    EXPECT_NE(err.find("display"), std::string::npos) << err;
    EXPECT_EQ(ReadFileBytes(out / "out"), "") << "the program never started";
  }
}

// The commands around the programs answer --help and --version without a display and refuse
// anything else; the programs themselves never see the command line.
TEST(LiveHostCommandLine, HelpAndVersionNeedNoDisplayAndEverythingElseIsRefused) {
  struct Case {
    const char* args;
    int exit_code;
    const char* out;  // how standard output starts
    const char* err;  // standard error, after "NAME: "
  };
  const Case cases[] = {
      {"--help", 0, "usage: NAME [--help | --version]\n", ""},
      {"-h", 0, "usage: NAME [--help | --version]\n", ""},
      {"--version", 0, "NAME (quob) " QUOB_VERSION "\nCopyright ", ""},
      {"--bogus", 2, "", "unknown option '--bogus'\nusage: NAME [--help | --version]\n"},
      {"--vers", 2, "", "unknown option '--vers' (did you mean --version?)\n"},
      {"--help=all", 2, "", "--help takes no value\n"},
      {"now", 2, "", "takes no arguments, not 'now'\n"},
      {"-- --help", 2, "", "takes no arguments, not '--help'\n"},
  };
  auto named = [](std::string text, const std::string& name) {
    for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, name);
    return text;
  };
  for (const std::string program : {QUOB_INTRO_BIN, QUOB_INFOVIEW_BIN}) {
    const std::string name = std::filesystem::path(program).filename().string();
    for (const Case& c : cases) {
      SCOPED_TRACE(name + " " + c.args);
      const auto r =
          testing::RunTool("/usr/bin/env", "-u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" +
                                               program + "' " + c.args);
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      EXPECT_TRUE(r.out.starts_with(named(c.out, name))) << r.out;
      if (c.exit_code == 0) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(name + ": " + named(c.err, name))) << r.err;
        EXPECT_EQ(testing::Lines(r.err).size(), 2u) << r.err;
      }
    }
  }
}

}  // namespace
}  // namespace quob
