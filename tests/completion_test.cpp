// The tools' bash completion: run in bash as bash-completion runs it, on command lines being
// typed in a directory of known files; and its options are the tools' own.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/mod_fixture.h"
#include "support/run_tool.h"

namespace quob {
namespace {

using testing::Lines;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TempDir;

const std::string kCompletions = QUOB_SOURCE_DIR "/package/completion/";

// What completing the last word of `words` offers, run in `dir`.
std::set<std::string> Offered(const std::string& tool, const std::vector<std::string>& words,
                              const std::string& dir) {
  std::string array;
  for (const std::string& w : words) array += " '" + w + "'";
  const std::string function = tool == "quob-capture" ? "_quob_capture" : "_quob_watch";
  TempDir script;
  testing::WriteFileBytes(script / "complete",
                          "cd '" + dir + "' && source '" + kCompletions + tool +
                              "' && COMP_WORDS=(" + array +
                              ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && " +
                              function + " && printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  const auto r = RunTool("/bin/bash", "'" + (script / "complete") + "'");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> offered;
  for (const std::string& line : Lines(r.out))
    if (!line.empty()) offered.insert(line);
  return offered;
}

TEST(Completion, OffersOptionsProgramsAndNamesWhereEachFits) {
  TempDir dir;
  std::filesystem::create_directory(dir / "frames");
  testing::WriteFileBytes(dir / "show.mkv", "");
  using Set = std::set<std::string>;
  struct Case {
    const char* tool;
    std::vector<std::string> words;
    Set offered;
  };
  const Case cases[] = {
      {"quob-capture", {"quob-capture", ""}, {"intro", "infoview"}},
      {"quob-capture", {"quob-capture", "int"}, {"intro"}},
      {"quob-capture", {"quob-capture", "--h"}, {"--hashes", "--help"}},
      {"quob-capture", {"quob-capture", "intro", "--e"}, {"--esc-down", "--esc-up", "--events"}},
      // Once the program is there, the options.
      {"quob-capture",
       {"quob-capture", "intro", "--to", "5", "--v"},
       {"--verify", "--version", "--video"}},
      {"quob-capture", {"quob-capture", "intro", "--dir", ""}, {"frames"}},
      {"quob-capture", {"quob-capture", "intro", "--png", "f"}, {"frames"}},
      {"quob-capture", {"quob-capture", "intro", "--video", ""}, {"frames", "show.mkv"}},
      {"quob-capture", {"quob-capture", "intro", "--hashes", "s"}, {"show.mkv"}},
      // After "=", split off by bash or not.
      {"quob-capture", {"quob-capture", "intro", "--dir", "=", ""}, {"frames"}},
      {"quob-capture", {"quob-capture", "intro", "--video=s"}, {"show.mkv"}},
      {"quob-capture", {"quob-capture", "intro", "--to", ""}, {}},
      {"quob-watch", {"quob-watch", ""}, {"intro", "infoview"}},
      {"quob-watch", {"quob-watch", "--"}, {"--dir", "--at", "--no-osd", "--help", "--version"}},
      {"quob-watch", {"quob-watch", "infoview", "--n"}, {"--no-osd"}},
      {"quob-watch", {"quob-watch", "--dir", ""}, {"frames"}},
      {"quob-watch", {"quob-watch", "--at", ""}, {}},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& w : c.words) typed += w + " ";
    SCOPED_TRACE(typed);
    EXPECT_EQ(Offered(c.tool, c.words, dir.path().string()), c.offered);
  }
}

TEST(Completion, KnowsEveryOptionOfTheToolsAndNoOther) {
  struct Case {
    const char* tool;
    const char* binary;
  };
  for (const Case c :
       {Case{"quob-capture", QUOB_CAPTURE_BIN}, Case{"quob-watch", QUOB_WATCH_BIN}}) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(testing::OptionsNamed(ReadFileBytes(kCompletions + c.tool)),
              testing::OptionsNamed(RunTool(c.binary, "--help").out));
  }
}

}  // namespace
}  // namespace quob
