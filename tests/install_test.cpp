// The installed tree as a user meets it: the commands on PATH run the programs kept in their own
// directory, and every program finds the installed data from any current directory, wherever
// the tree was installed or later moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/run_tool.h"

namespace quob {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;

bool HasLine(const std::string& text, const std::string& line) {
  const auto lines = Lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A line "RETRACE TEXT" for any retrace.
bool HasEvent(const std::string& text, const std::string& event) {
  const auto lines = Lines(text);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    const std::size_t space = line.find(' ');
    return space != std::string::npos && line.substr(space + 1) == event;
  });
}

// Runs a shell command line in `dir`.
testing::ToolResult RunIn(const fs::path& dir, const std::string& command) {
  return RunTool("/bin/sh", "-c \"cd '" + dir.string() + "' && " + command + "\"");
}

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new TempDir;
    const std::string first = *tree_ / "first";
    const auto r = RunTool(QUOB_CMAKE, "--install '" QUOB_BUILD_DIR "' --prefix '" + first + "'");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Nothing in the tree may name the prefix it was installed to.
    fs::rename(first, prefix());
  }
  static void TearDownTestSuite() { delete tree_; }
  static fs::path prefix() { return tree_->path() / "moved"; }

  static TempDir* tree_;
  TempDir elsewhere_;
};
TempDir* InstallTest::tree_ = nullptr;

TEST_F(InstallTest, CommandsOnThePathAreRelativeLinksToThePrograms) {
  struct Case {
    const char* command;
    const char* program;
  };
  for (const Case c : {Case{"quob", "intro"}, Case{"quob-infoview", "infoview"}}) {
    const fs::path link = prefix() / "games" / c.command;
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_TRUE(fs::read_symlink(link).is_relative()) << fs::read_symlink(link);
    EXPECT_TRUE(fs::equivalent(link, prefix() / "libexec/quob" / c.program)) << link;
    // The desktop entries start the same commands.
    const std::string entry = std::string(c.program) == "intro" ? "" : "-infoview";
    const std::string desktop =
        ReadFileBytes(prefix() / ("share/applications/example.quob.quob" + entry + ".desktop"));
    EXPECT_TRUE(HasLine(desktop, std::string("Exec=") + c.command)) << desktop;
  }
  EXPECT_FALSE(fs::exists(prefix() / "bin/intro"));
  EXPECT_FALSE(fs::exists(prefix() / "bin/infoview"));
}

TEST_F(InstallTest, CaptureFindsTheInstalledDataFromAnyDirectory) {
  const auto r = RunIn(elsewhere_.path(), "'" + (prefix() / "bin/quob-capture").string() +
                                              "' intro --to 6000 --events e");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string events = ReadFileBytes(elsewhere_ / "e");
  EXPECT_TRUE(HasLine(events, "0 FileOpen quob.1 ok")) << events;
  EXPECT_TRUE(HasEvent(events, "FileOpen quob.2 ok")) << events;
}

TEST_F(InstallTest, TheShowFindsTheInstalledDataFromAnyDirectory) {
  // SDL's dummy drivers, asked for by name, run the show without a display or a sound device.
  const auto r = RunIn(elsewhere_.path(),
                       "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy QUOB_EVENT_LOG=log "
                       "timeout -s TERM 3 '" +
                           (prefix() / "games/quob").string() + "'");
  const std::string events = ReadFileBytes(elsewhere_ / "log");
  EXPECT_TRUE(HasLine(events, "0 FileOpen quob.1 ok")) << events << r.err;
}

TEST_F(InstallTest, TheWatchFindsTheInstalledDataFromAnyDirectory) {
  const auto r = RunIn(elsewhere_.path(),
                       "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy QUOB_EVENT_LOG=log "
                       "timeout -s TERM 3 '" +
                           (prefix() / "bin/quob-watch").string() + "'");
  const std::string events = ReadFileBytes(elsewhere_ / "log");
  EXPECT_TRUE(HasLine(events, "0 FileOpen quob.1 ok")) << events << r.err;
  const std::string desktop =
      ReadFileBytes(prefix() / "share/applications/example.quob.quob-watch.desktop");
  EXPECT_TRUE(HasLine(desktop, "Exec=quob-watch")) << desktop;
}

TEST_F(InstallTest, TheIconIsInEveryThemeSizeWithTransparency) {
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string side = std::to_string(size);
    const std::string png =
        ReadFileBytes(prefix() / "share/icons/hicolor" / (side + "x" + side) / "apps/quob.png");
    ASSERT_GT(png.size(), 26u) << side;
    EXPECT_EQ(png.substr(1, 3), "PNG") << side;
    auto big_endian32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    EXPECT_EQ(big_endian32(16), static_cast<std::uint32_t>(size));  // IHDR width
    EXPECT_EQ(big_endian32(20), static_cast<std::uint32_t>(size));  // and height
    EXPECT_EQ(png[25], 6) << side << ": colour type RGBA";
  }
}

TEST_F(InstallTest, ManualPagesAreCompressedWithoutNameOrTime) {
  for (const char* page : {"man6/quob.6.gz", "man6/quob-infoview.6.gz", "man1/quob-capture.1.gz",
                           "man1/quob-watch.1.gz"}) {
    const std::string gz = ReadFileBytes(prefix() / "share/man" / page);
    ASSERT_GT(gz.size(), 10u) << page;
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b") << page;
    const int flags = static_cast<unsigned char>(gz[3]);
    EXPECT_EQ(flags & 0x08, 0) << page << ": a file name is stored";
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << page << ": a time is stored";
  }
}

}  // namespace
}  // namespace quob
