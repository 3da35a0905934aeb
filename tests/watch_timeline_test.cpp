// The watch's own bookkeeping: times on its command line, the parts of a run, the key log it
// replays on a seek, and where and under which names its screenshots go.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "host/live/screenshot.h"
#include "host/watch/key_log.h"
#include "host/watch/watch_timeline.h"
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

TEST(WatchTimeline, NextAndPreviousPartsAsTheRunMarkedThem) {
  Timeline t;
  t.Begin(1, "banner");
  t.Begin(61, "point swarm");
  t.Begin(3720, "zoom trail");
  t.Begin(61, "again");  // a run again marks the same part
  EXPECT_EQ(t.Parts().size(), 3u);
  EXPECT_EQ(t.NameAt(60), "banner");
  EXPECT_EQ(t.NameAt(61), "point swarm");
  EXPECT_EQ(t.NameAt(5000), "zoom trail");

  EXPECT_EQ(t.NextStart(1), 61u);
  EXPECT_EQ(t.NextStart(61), 3720u);
  EXPECT_EQ(t.NextStart(3720), std::nullopt) << "not reached yet";
  // Well into a part: its start; close to its start: the one before.
  EXPECT_EQ(t.PreviousStart(3000), 61u);
  EXPECT_EQ(t.PreviousStart(3720), 61u);
  EXPECT_EQ(t.PreviousStart(3720 + Timeline::kPreviousThresholdRetraces), 3720u);
  EXPECT_EQ(t.PreviousStart(100), 1u);

  t.DropAfter(3000);
  EXPECT_EQ(t.NextStart(61), std::nullopt);
  EXPECT_EQ(t.NameAt(5000), "point swarm");
}

TEST(WatchKeyLog, ReplaysEachRetracesKeysAndForgetsFromASeekOn) {
  KeyLog log;
  log.Record(0, 0x01);
  log.Record(100, 0x81);
  log.Record(100, 0x39);
  log.Record(250, 0xB9);

  KeyboardPort port;
  log.Rewind();
  log.Replay(0, port);
  EXPECT_EQ(port.Data(), 0x01);
  log.Replay(99, port);
  EXPECT_EQ(port.Data(), 0x01);
  log.Replay(100, port);
  EXPECT_EQ(port.Data(), 0x39) << "the last byte of the retrace stays on the port";
  log.Replay(250, port);
  EXPECT_EQ(port.Data(), 0xB9);

  log.DropFrom(100);
  ASSERT_EQ(log.Entries().size(), 1u);
  port.Reset();
  log.Rewind();
  for (std::uint32_t n = 0; n < 300; ++n) log.Replay(n, port);
  EXPECT_EQ(port.Data(), 0x01);
  // A key recorded live is not replayed into the run that saw it.
  log.Record(300, 0x81);
  log.Replay(300, port);
  EXPECT_EQ(port.Data(), 0x01);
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

}  // namespace
}  // namespace quob
