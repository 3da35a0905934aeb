// The installed tree as a user meets it: the commands on PATH run the programs kept in their own
// directory, and every program finds the installed data from any current directory, wherever
// the tree was installed or later moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/png_reader.h"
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
    // The desktop entries, named after the commands, start them and know their windows.
    const std::string desktop =
        ReadFileBytes(prefix() / ("share/applications/" + std::string(c.command) + ".desktop"));
    EXPECT_TRUE(HasLine(desktop, std::string("Exec=") + c.command)) << desktop;
    EXPECT_TRUE(HasLine(desktop, std::string("StartupWMClass=") + c.command)) << desktop;
    // They answer by the name they were started by, without a display.
    const auto version = RunTool("/usr/bin/env", "-u DISPLAY '" + link.string() + "' --version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(Lines(version.out).at(0), c.command == std::string("quob")
                                            ? "quob " QUOB_VERSION
                                            : std::string(c.command) + " (quob) " QUOB_VERSION);
    const auto refused = RunTool("/usr/bin/env", "-u DISPLAY '" + link.string() + "' --bogus");
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err.rfind(std::string(c.command) + ": unknown option '--bogus'", 0), 0u)
        << refused.err;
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

// The installed release checks itself: its capture against its own manifests.
TEST_F(InstallTest, TheInstalledShowVerifiesAgainstTheInstalledManifests) {
  for (const char* run : {"intro intro-escape-held", "infoview infoview-escape-600"}) {
    const std::string program = std::string(run).substr(0, std::string(run).find(' '));
    const std::string manifest = std::string(run).substr(program.size() + 1) + ".manifest";
    const auto r =
        RunIn(elsewhere_.path(), "'" + (prefix() / "bin/quob-capture").string() + "' " + program +
                                     " --verify '" +
                                     (prefix() / "share/quob/manifests" / manifest).string() + "'");
    EXPECT_EQ(r.exit_code, 0) << run << ": " << r.err;
    EXPECT_TRUE(r.out.starts_with("verified: ")) << r.out;
  }
  EXPECT_TRUE(fs::exists(prefix() / "share/quob/manifests/intro.manifest"));
  for (const char* tool : {"quob-capture", "quob-watch"})
    EXPECT_TRUE(fs::exists(prefix() / "share/bash-completion/completions" / tool)) << tool;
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
  const std::string desktop = ReadFileBytes(prefix() / "share/applications/quob-watch.desktop");
  EXPECT_TRUE(HasLine(desktop, "Exec=quob-watch")) << desktop;
  EXPECT_TRUE(HasLine(desktop, "StartupWMClass=quob-watch")) << desktop;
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
    // The smallest sizes are drawn square, edge to edge, where the wide plaque scaled down
    // would leave a blurred strip.
    if (size != 16 && size != 24) continue;
    const testing::DecodedPng decoded = testing::DecodePng(png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    auto opaque = [&](int x, int y) {
      return decoded.pixels[(static_cast<std::size_t>(y) * size + x) * 4 + 3] == 255;
    };
    for (int i = 2; i < size - 2; ++i) {  // the corners are rounded
      EXPECT_TRUE(opaque(i, 0) && opaque(i, size - 1) && opaque(0, i) && opaque(size - 1, i))
          << side << ": the edges at " << i;
    }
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
