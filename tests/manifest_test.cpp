// The release manifests and quob-capture --verify: the build shows and plays what the manifests
// in the repository say, and a run that differs is named by its first difference.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/mod_fixture.h"
#include "support/run_tool.h"

namespace quob {
namespace {

using testing::Lines;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;

const std::string kManifests = QUOB_SOURCE_DIR "/package/manifests";

std::string Verify(const std::string& program, const std::string& manifest) {
  return program + " --dir '" QUOB_DATA_DIR "' --verify '" + manifest + "'";
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Manifest, TheBuildShowsAndPlaysWhatEachShippedManifestSays) {
  struct Case {
    const char* file;
    const char* command;
    std::size_t retraces;
  };
  // The whole show, the show with Escape held from the start, the notes with Escape at 600.
  const Case cases[] = {
      {"intro.manifest", "quob-capture intro", 9377},
      {"intro-escape-held.manifest", "quob-capture intro --esc-down 0", 401},
      {"infoview-escape-600.manifest", "quob-capture infoview --esc-down 600", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kManifests + "/" + c.file;
    const auto lines = Lines(ReadFileBytes(path));
    ASSERT_EQ(lines.size(), c.retraces + 2);
    EXPECT_EQ(lines.front(), c.command);
    EXPECT_TRUE(lines.back().starts_with("music ")) << lines.back();
    const std::string program = lines.front().substr(13, lines.front().find(' ', 13) - 13);
    const auto r = RunCapture(Verify(program, path));
    EXPECT_EQ(r.exit_code, 0) << r.err
                              << "\nA change to the show on purpose is a change to the manifests: "
                                 "scripts/make-manifests.sh writes them anew.";
    EXPECT_EQ(r.out, "verified: " + std::to_string(c.retraces) + " retraces and the music\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Manifest, TheFirstDifferenceIsNamedWithExitCodeOne) {
  const auto shipped = Lines(ReadFileBytes(kManifests + "/intro-escape-held.manifest"));
  ASSERT_EQ(shipped.size(), 403u);
  auto changed = [&](std::size_t line, const std::string& text) {
    auto lines = shipped;
    lines[line] = text;
    return lines;
  };
  auto flipped = [&](std::size_t line) {
    std::string text = shipped[line];
    text.back() = text.back() == '0' ? '1' : '0';
    return changed(line, text);
  };
  std::vector<std::string> shorter = shipped, longer = shipped;
  shorter.erase(shorter.end() - 2);  // no retrace 401
  longer.insert(longer.end() - 1, "402 0123456789abcdef");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* said;
  };
  const Case cases[] = {
      {"one retrace", flipped(200), "retrace 200 differs"},
      {"the first", flipped(1), "retrace 1 differs"},
      {"the music", flipped(402), "the music differs"},
      {"a retrace the manifest lacks", shorter, "retrace 401 differs"},
      {"a retrace the run lacks", longer, "retrace 402 differs"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFileBytes(dir / "m", Joined(c.lines));
    const auto r = RunCapture(Verify("intro", dir / "m"));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("quob-capture: ") + c.said + "\n");
  }
}

TEST(Manifest, AManifestThatCannotBeReadOrIsNoneIsRefusedWithExitCodeTwo) {
  const std::string shipped = ReadFileBytes(kManifests + "/intro-escape-held.manifest");
  const std::string body = shipped.substr(shipped.find('\n') + 1);
  struct Case {
    const char* name;
    std::string text;  // empty: no file at all
    const char* said;
  };
  const Case cases[] = {
      {"no file", "", "cannot open the manifest"},
      {"an empty file", "\n", "is no manifest: line 1 is not a command line"},
      {"no line end", "quob-capture intro", "is no manifest: line 1 has no line end"},
      {"no music line", shipped.substr(0, shipped.rfind("music")), "without the music line"},
      {"a line out of order", "quob-capture intro\n2 0123456789abcdef\nmusic 0123456789abcdef\n",
       "line 2 is not '1 HEX'"},
      {"a short hash", "quob-capture intro\n1 0123\nmusic 0123456789abcdef\n",
       "line 2 is not 'N HEX' or 'music HEX'"},
      {"another program's", "quob-capture infoview --esc-down 600\n" + body,
       "is a manifest of infoview, not of intro"},
      {"an output in its command", "quob-capture intro --hashes h\n" + body,
       "may name only the program and its keys"},
      {"another command", "ffmpeg intro\n" + body, "is not a quob-capture command line"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "m";
    std::filesystem::remove(path);
    if (!c.text.empty()) testing::WriteFileBytes(path, c.text);
    const auto r = RunCapture(Verify("intro", path));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "h"));
  }
}

}  // namespace
}  // namespace quob
