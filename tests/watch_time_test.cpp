// The watch's own bookkeeping: times on its command line, and where and under which names its
// screenshots go.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/live/screenshot.h"
#include "host/transport/watch_time.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"

namespace quob {
namespace {

TEST(WatchTime, RetraceNumbersAndClockTimes) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> retrace;
  };
  const Case cases[] = {
      {"5812", 5812},         {"0", 1},
      {"1:00", 4200},         {"1:23.4", 5838},
      {"0:00.1", 7},          {"83.4", 5838},
      {"2:13.957", 9377},     {"0:59.99", 4199},
      {"", std::nullopt},     {"1:5", std::nullopt},
      {"1:75", std::nullopt}, {"1:05.", std::nullopt},
      {"-3", std::nullopt},   {"1:2:03", std::nullopt},
      {"12x", std::nullopt},  {"1.1234567", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseWatchTime(c.text), c.retrace);
  }
  EXPECT_EQ(FormatWatchTime(0), "0:00.0");
  EXPECT_EQ(FormatWatchTime(5838), "1:23.4");
  EXPECT_EQ(FormatWatchTime(9377), "2:13.9");
  EXPECT_EQ(ParseWatchTime(FormatWatchTime(4207)), 4207u);
}

TEST(Screenshots, PicturesDirectoryAsUserDirsNamesIt) {
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/u/Pictures"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"/data/shots/\"\n",
       "/data/shots"},
      {"  XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/u/Bilder"},
      {"XDG_PICTURES_DIR=\"relative\"\n", "/home/u"},
      {"XDG_PICTURES_DIR=$HOME/Pictures\n", "/home/u"},
      {"#XDG_PICTURES_DIR=\"$HOME/Old\"\n", "/home/u"},
      {"", "/home/u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(PicturesDirectoryFrom(c.file, "/home/u"), c.expected);
  }

  // Read from the configuration directory, ~/.config unless XDG_CONFIG_HOME names another.
  testing::TempDir home;
  std::filesystem::create_directories(home.path() / ".config");
  std::filesystem::create_directories(home.path() / "elsewhere");
  testing::WriteFileBytes(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  testing::WriteFileBytes(home / "elsewhere/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
  const std::string h = home.path().string();
  EXPECT_EQ(PicturesDirectory(h.c_str(), nullptr), h + "/Bilder");
  EXPECT_EQ(PicturesDirectory(h.c_str(), ""), h + "/Bilder");
  EXPECT_EQ(PicturesDirectory(h.c_str(), (h + "/elsewhere").c_str()), h + "/Fotos");
  EXPECT_EQ(PicturesDirectory(h.c_str(), (h + "/nothing").c_str()), h);

  EXPECT_EQ(NativeScreenshotName("intro", 812), "intro-00812.png");
  EXPECT_EQ(WindowScreenshotName("infoview", 12345, 960, 720), "infoview-12345-960x720.png");
}

// The line on standard error says what was written: both, the native one alone when the
// window's failed, or neither.
TEST(Screenshots, TheLineNamesWhatWasWritten) {
  struct Case {
    const char* in_the_way;  // a directory where a screenshot would go
    const char* line;
    bool written;
  };
  const Case cases[] = {
      {nullptr, "intro: screenshot intro-00007.png and intro-00007-96x72.png\n", true},
      {"intro-00007-96x72.png",
       "intro: screenshot intro-00007.png, but not intro-00007-96x72.png: Is a directory\n", false},
      {"intro-00007.png", "intro: screenshot not written: intro-00007.png: Is a directory\n",
       false},
  };
  DisplayFrame frame;
  frame.retrace = 7;
  frame.mode = 0x13;
  frame.width = 320;
  frame.height = 200;
  const std::filesystem::path was = std::filesystem::current_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testing::TempDir dir;
    std::filesystem::current_path(dir.path());
    if (c.in_the_way) std::filesystem::create_directory(c.in_the_way);
    ::testing::internal::CaptureStderr();
    const bool written = WriteScreenshots("intro", "intro", frame, 96);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::filesystem::current_path(was);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(err, c.line);
  }
}

}  // namespace
}  // namespace quob
