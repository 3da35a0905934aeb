// The warning made from the flash map, the map of the whole show, shown as it is and in the
// reduce-flashing mode, and the files that carry the warning.

#include <gtest/gtest.h>

#include <string>

#include "host/access/flash_warning.h"
#include "tests/support/run_tool.h"

namespace quob {
namespace {

using testing::ReadFileBytes;
using testing::RunCapture;
using testing::TempDir;

TEST(FlashWarning, MapLinesReadBackAsTheyWereWritten) {
  const std::vector<FlashStretch> maps[] = {
      {},
      {{7775, 9268, FlashKind::kGeneral, 14, 77}, {7798, 8002, FlashKind::kRed, 11, 60}},
  };
  for (const auto& map : maps) {
    const auto back = ParseFlashMap(FormatFlashMap(map));
    ASSERT_TRUE(back.has_value()) << FormatFlashMap(map);
    EXPECT_EQ(*back, map);
  }
  for (const char* bad : {"", "1 2 blue 3 4\n", "none\n1 2 red 3 4\n", "1 2 red\n",
                          "1 2 red x 4\n", "1 2 red 3.7 4\n"})
    EXPECT_FALSE(ParseFlashMap(bad).has_value()) << bad;
}

TEST(FlashWarning, NamesEachStretchAsTimesOrSaysTheShowStaysUnder) {
  EXPECT_EQ(ShowTime(1, false), "0:00.0");
  EXPECT_EQ(ShowTime(7775, false), "1:51.0");  // 7774 / 70 = 111.06 s
  EXPECT_EQ(ShowTime(9268, true), "2:12.4");   // 9268 / 70 = 132.4 s
  EXPECT_EQ(ShowTime(71, true), "0:01.1");     // 71 / 70 = 1.014 s, rounded up

  const std::string none = FlashWarning({}, WarningFormat::kMarkdown);
  EXPECT_NE(none.find("stays under"), std::string::npos) << none;
  const std::vector<FlashStretch> map = {{71, 140, FlashKind::kRed, 7, 30},
                                         {281, 420, FlashKind::kRed, 9, 40}};
  const std::string html = FlashWarning(map, WarningFormat::kHtml);
  std::string words;  // the paragraph unwrapped
  for (char c : html) {
    if (c == '\n' || c == ' ') {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  for (const char* part : {"red flash threshold from 0:01.0 to 0:02.0 and 0:04.0 to 0:06.0",
                           "up to 4.5 flashes a second", "40 % of the screen"}) {
    EXPECT_NE(words.find(part), std::string::npos) << part << " in " << words;
  }
  EXPECT_EQ(html.find("general"), std::string::npos) << html;
  for (const std::string& line : testing::Lines(html)) EXPECT_LE(line.size(), 99u) << line;

  const std::string file = "a\n" + WarningBegin(WarningFormat::kHtml) + "\nold\n" +
                           WarningEnd(WarningFormat::kHtml) + "\nb\n";
  const auto updated = WithWarning(file, html, WarningFormat::kHtml);
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(WarningIn(*updated, WarningFormat::kHtml), html);
  EXPECT_FALSE(WithWarning("no markers\n", html, WarningFormat::kHtml).has_value());
}

// The show as it is shown and in the reduce-flashing mode, run once for every test below.
class WholeShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const auto plain = RunCapture("intro --dir " QUOB_DATA_DIR " --flashes '" + *dir_ / "map" +
                                  "' --hashes '" + *dir_ / "hashes" + "'");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const auto safe = RunCapture("intro --dir " QUOB_DATA_DIR " --safe --flashes '" +
                                 *dir_ / "safe-map" + "' --hashes '" + *dir_ / "safe-hashes" + "'");
    ASSERT_EQ(safe.exit_code, 0) << safe.err;
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* WholeShow::dir_ = nullptr;

TEST_F(WholeShow, EveryWarningIsTheOneMadeFromTheMap) {
  const auto map = ParseFlashMap(ReadFileBytes(*dir_ / "map"));
  ASSERT_TRUE(map.has_value()) << ReadFileBytes(*dir_ / "map");
  for (const char* file : {"README.md", "package/man/quob.6.scd", "package/man/quob-watch.1.scd",
                           "package/quob.metainfo.xml.in", "host/web/index.html"}) {
    const auto format = WarningFormatOf(file);
    ASSERT_TRUE(format.has_value()) << file;
    const auto warning = WarningIn(ReadFileBytes(std::string(QUOB_SOURCE_DIR) + "/" + file), *format);
    ASSERT_TRUE(warning.has_value()) << file << " has no warning markers";
    EXPECT_EQ(*warning, FlashWarning(*map, *format))
        << file << " does not say what the map says: run scripts/flash-warning.sh";
  }
}

TEST_F(WholeShow, TheReduceFlashingModeIsUnderEveryThresholdAndChangesNoFrame) {
  EXPECT_EQ(ReadFileBytes(*dir_ / "safe-map"), "none\n");
  EXPECT_NE(ReadFileBytes(*dir_ / "map"), "none\n") << "the show has flashes for the mode to take";
  EXPECT_EQ(ReadFileBytes(*dir_ / "safe-hashes"), ReadFileBytes(*dir_ / "hashes"));
}

}  // namespace
}  // namespace quob
