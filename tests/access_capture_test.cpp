// The capture's outputs for viewers who cannot see or hear all of the show, and for those the
// flashing may harm: the captions, the notes as text, the reduce-flashing frames.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host/access/text_screen_text.h"
#include "host/frame_record.h"
#include "tests/support/png_reader.h"
#include "tests/support/run_tool.h"

namespace quob {
namespace {

using testing::Lines;
using testing::LittleEndian16;
using testing::LittleEndian32;
using testing::ReadFileBytes;
using testing::RunCapture;
using testing::RunTool;
using testing::TempDir;
using testing::DecodedPng;
using testing::DecodePng;

struct VttCue {
  double start = 0, end = 0;
  std::vector<std::string> lines;
};

// The cues of a WebVTT file; fails the test where it is not one.
std::vector<VttCue> ParseVtt(const std::string& text) {
  std::vector<VttCue> cues;
  const std::vector<std::string> lines = Lines(text);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return cues;
  EXPECT_EQ(lines[0], "WEBVTT");
  // Hours may be left out.
  const std::regex timing(
      R"((?:(\d\d):)?(\d\d):(\d\d)\.(\d\d\d) --> (?:(\d\d):)?(\d\d):(\d\d)\.(\d\d\d))");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(lines[i], m, timing)) << "line " << i << ": " << lines[i];
    if (m.empty()) return cues;
    auto seconds = [&](int at) {
      return (m[at].matched ? std::stoi(m[at]) : 0) * 3600.0 + std::stoi(m[at + 1]) * 60.0 + std::stoi(m[at + 2]) +
             std::stoi(m[at + 3]) / 1000.0;
    };
    VttCue cue{seconds(1), seconds(5), {}};
    for (++i; i < lines.size() && !lines[i].empty(); ++i) cue.lines.push_back(lines[i]);
    EXPECT_FALSE(cue.lines.empty());
    EXPECT_LT(cue.start, cue.end);
    if (!cues.empty()) {
      EXPECT_LE(cues.back().end, cue.start) << "cues overlap";
    }
    cues.push_back(cue);
  }
  return cues;
}

// The first frame of each effect that sets mode 0x13 (the swarm, the plasma, the closing picture):
// the retrace after the event.
std::vector<std::uint32_t> ModeSetStarts(const std::string& events) {
  std::vector<std::uint32_t> starts;
  for (const std::string& line : Lines(events)) {
    const std::size_t space = line.find(' ');
    if (line.substr(space + 1) == "SetVideoMode 0x13")
      starts.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(0, space))) + 1);
  }
  return starts;
}

// The start of the first cue with a line, in retraces from `from`.
double CueStart(const std::vector<VttCue>& cues, const std::string& line) {
  for (const VttCue& c : cues) {
    for (const std::string& l : c.lines) {
      if (l == line) return c.start;
    }
  }
  ADD_FAILURE() << "no cue says " << line;
  return -1;
}

TEST(Captions, CuesStartWhereTheRunsEffectsAndMusicDo) {
  struct Case {
    const char* keys;
    std::uint32_t from;
    bool whole;  // the show runs its whole length
  };
  // As it runs by itself, and with Escape cutting the effects short: the cues are the run's own.
  const Case cases[] = {{"", 1, true},
                        {"--esc-down 200 --esc-up 201 --esc-down 4000 --esc-up 4001", 31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    const auto r = RunCapture(std::string("intro --dir " QUOB_DATA_DIR " ") + c.keys + " --from " +
                              std::to_string(c.from) + " --captions '" + dir / "c.vtt" +
                              "' --events '" + dir / "events" + "'");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<VttCue> cues = ParseVtt(ReadFileBytes(dir / "c.vtt"));
    const std::vector<std::uint32_t> starts = ModeSetStarts(ReadFileBytes(dir / "events"));
    ASSERT_EQ(starts.size(), 3u);
    const auto time = [&](std::uint32_t n) { return (n - c.from) / 70.0; };
    EXPECT_NEAR(CueStart(cues, "Point swarm"), time(starts[0]), 0.0006);
    EXPECT_NEAR(CueStart(cues, "Mirrored plasma"), time(starts[1]), 0.0006);
    EXPECT_NEAR(CueStart(cues, "Closing picture"), time(starts[2]), 0.0006);
    EXPECT_EQ(cues.front().lines.front(), "Quob by the Quob Crew in 1996") << "the banner";
    EXPECT_NEAR(cues.front().start, 0, 0.0006);
    // The music plays on whatever the keys: its sections start where song.txt puts them.
    EXPECT_NEAR(CueStart(cues, "\u266A Intro"), time(61), 0.0006);
    if (c.whole) {
      EXPECT_NEAR(CueStart(cues, "\u266A Verse"), time(5753), 0.0006);
    }
    EXPECT_NEAR(cues.back().end, time(starts[2] + 128) + 1 / 70.0, 0.0006) << "to the last retrace";
  }
}

TEST(Captions, TheVideoCarriesThemAsAnEnglishSubtitleStream) {
  struct Case {
    const char* name;
    const char* codec;
  };
  for (const Case& c : {Case{"v.mkv", "webvtt"}, Case{"v.mp4", "mov_text"}}) {
    TempDir dir;
    const auto r = RunCapture("intro --dir " QUOB_DATA_DIR " --from 40 --to 120 --size 64x48 "
                              "--captions '" + dir / "c.vtt" + "' --video '" + dir / c.name + "'");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto probe = RunTool("ffprobe", "-v error -select_streams s -show_entries "
                                          "stream=codec_name:stream_tags=language -of csv=p=0 '" +
                                              dir / c.name + "'");
    EXPECT_EQ(probe.out, std::string(c.codec) + ",eng\n") << c.name << probe.err;
    const auto back = RunTool("ffmpeg", "-v error -i '" + dir / c.name + "' -map 0:s -f webvtt -");
    const std::vector<VttCue> cues = ParseVtt(back.out);
    ASSERT_EQ(cues.size(), 2u) << back.out;
    EXPECT_NEAR(cues[1].start, (61 - 40) / 70.0, 0.002) << c.name;
    EXPECT_EQ(cues[1].lines.front(), "Point swarm");
  }
}

TEST(NotesText, EachBlockIsTheTextBoxOfItsRetracesCells) {
  TempDir dir;
  const auto r = RunCapture("infoview --to 600 --raw '" + dir / "raw" + "' --text '" +
                            dir / "notes.txt" + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The text box of each record, as the cells give it.
  const std::string raw = ReadFileBytes(dir / "raw");
  std::vector<std::string> boxes(601);
  for (std::size_t at = 0; at < raw.size();) {
    const std::uint32_t n = LittleEndian32(raw, at + 4);
    const std::size_t pixels = std::size_t{LittleEndian16(raw, at + 10)} * LittleEndian16(raw, at + 12);
    const std::size_t cells = at + kFrameRecordHeaderBytes + 768 + pixels;
    for (int row = 0; row < 25; ++row) {
      for (int column = kNotesFirstColumn; column <= kNotesLastColumn; ++column) {
        boxes[n] += ViewerCharacter(static_cast<std::uint8_t>(raw[cells + (row * 80 + column) * 2]));
      }
      boxes[n] += '\n';
    }
    at = cells + 80 * 25 * 2;
  }
  // Each block holds its retrace's box and stands until the next block's retrace.
  const std::vector<std::string> lines = Lines(ReadFileBytes(dir / "notes.txt"));
  std::vector<std::uint32_t> block_retraces;
  for (std::size_t i = 0; i + 26 <= lines.size(); i += 27) {
    ASSERT_EQ(lines[i].rfind("RETRACE ", 0), 0u) << lines[i];
    block_retraces.push_back(static_cast<std::uint32_t>(std::stoul(lines[i].substr(8))));
    std::string block;
    for (std::size_t k = 1; k <= 25; ++k) block += lines[i + k] + "\n";
    EXPECT_EQ(block, boxes[block_retraces.back()]) << lines[i];
    EXPECT_EQ(lines[i + 26], "");
  }
  ASSERT_GT(block_retraces.size(), 100u);
  block_retraces.push_back(601);
  for (std::size_t b = 0; b + 1 < block_retraces.size(); ++b) {
    for (std::uint32_t n = block_retraces[b] + 1; n < block_retraces[b + 1]; ++n)
      ASSERT_EQ(boxes[n], boxes[block_retraces[b]]) << "retrace " << n << " changed the text";
  }
  // The finished box: its corners and edges as box characters, 61 characters a line.
  const std::string last = boxes[600];
  EXPECT_EQ(last.substr(0, last.find('\n')),
            "\u250C" + [] { std::string s; for (int i = 0; i < 59; ++i) s += "\u2500"; return s; }() +
                "\u2510");
  EXPECT_NE(last.find("\u2502 HERE IT IS"), std::string::npos) << last;
}

TEST(NotesText, IsForInfoviewOnly) {
  TempDir dir;
  const auto r = RunCapture("intro --text '" + dir / "t" + "'");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("needs infoview"), std::string::npos) << r.err;
  const auto safe = RunCapture("intro --safe --hashes '" + dir / "h" + "'");
  EXPECT_EQ(safe.exit_code, 2);
  EXPECT_NE(safe.err.find("--safe needs"), std::string::npos) << safe.err;
}

TEST(SafeCapture, PngsAreTheColoursShownWhereNothingFlashesAndHeldDownWhereItDoes) {
  TempDir dir;
  // The banner's text screen and the swarm's first seconds, then the plasma's colour jump.
  for (const char* stretch : {"--from 50 --to 70", "--from 8170 --to 8180"}) {
    const auto plain = RunCapture(std::string("intro --dir " QUOB_DATA_DIR " ") + stretch +
                                  " --png '" + dir / "plain" + "'");
    const auto safe = RunCapture(std::string("intro --dir " QUOB_DATA_DIR " ") + stretch +
                                 " --safe --png '" + dir / "safe" + "'");
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_EQ(safe.exit_code, 0) << safe.err;
  }
  int differing = 0;
  for (const std::uint32_t n : {50u, 60u, 61u, 70u, 8170u, 8175u, 8180u}) {
    char name[16];
    std::snprintf(name, sizeof name, "/%05u.png", n);
    const DecodedPng indexed = DecodePng(ReadFileBytes(dir.path().string() + "/plain" + name));
    const DecodedPng rgb = DecodePng(ReadFileBytes(dir.path().string() + "/safe" + name));
    ASSERT_TRUE(indexed.ok && rgb.ok) << name;
    EXPECT_EQ(indexed.colour_type, 3);
    EXPECT_EQ(rgb.colour_type, 2) << name << " is 24-bit RGB";
    ASSERT_EQ(rgb.width, indexed.width);
    ASSERT_EQ(rgb.pixels.size(), indexed.pixels.size() * 3);
    std::size_t same = 0;
    for (std::size_t i = 0; i < indexed.pixels.size(); ++i) {
      const std::uint8_t* c = &indexed.palette[indexed.pixels[i] * 3u];
      same += rgb.pixels[i * 3] == c[0] && rgb.pixels[i * 3 + 1] == c[1] && rgb.pixels[i * 3 + 2] == c[2];
    }
    if (n < 100) {
      EXPECT_EQ(same, indexed.pixels.size()) << name << ": nothing flashes there";
    } else if (same < indexed.pixels.size() / 2) {
      ++differing;
    }
  }
  EXPECT_GT(differing, 0) << "the plasma's colour jump is held down";
}

}  // namespace
}  // namespace quob
