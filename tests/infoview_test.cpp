#include "infoview/infoview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios_font.h"
#include "platform/retrace_clock.h"
#include "runtime/runtime.h"
#include "tests/support/test_host.h"

namespace {

using quob::testing::TestHost;

constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kEscapeRelease = 0x81;
constexpr std::array<int, quob::kDotPeriod> kWave{5, 7, 8, 9, 9, 8, 7, 5, 3, 2, 1, 1, 2, 3};

// The pacing under the retrace model: every poll costs one status read while the flag is set,
// and the read that finds it clear starts the next interval. From the program's start (in the
// visible part of a frame) the n-th poll therefore returns inside retrace ceil(n / 64), and what
// is written after it shows from the frame of the following retrace.
std::uint32_t FirstFrameAfterPolls(std::uint64_t polls) {
  const std::uint64_t reads = quob::kRetraceStatusReads;
  return static_cast<std::uint32_t>((polls + reads - 1) / reads) + 1;
}
std::uint64_t DelayPolls(int delays) {
  return static_cast<std::uint64_t>(delays) * quob::kRetraceDelayPolls;
}

constexpr int kBoxDelays = 214 + 126;
constexpr int kFadeDelays = quob::kFadeSteps * quob::kFadeDelaysPerStep;
constexpr int kDelaysBeforeLogo = kBoxDelays + kFadeDelays;

std::uint64_t LogoStepPolls(int step) {
  return DelayPolls(kDelaysBeforeLogo) + static_cast<std::uint64_t>(step) * quob::kLogoPausePolls;
}

struct Frame {
  std::uint32_t retrace;
  std::uint8_t mode;
  std::array<std::uint8_t, 4000> cells;
  std::array<std::uint8_t, 3 * quob::kViewerColourCount> colours;

  std::uint8_t Char(int column, int row) const { return cells[(row * 80 + column) * 2]; }
  std::uint8_t Attr(int column, int row) const { return cells[(row * 80 + column) * 2 + 1]; }
  quob::ViewerColour Colour(int c) const {
    return {colours[c * 3], colours[c * 3 + 1], colours[c * 3 + 2]};
  }
};

struct Capture {
  int exit_code = -1;
  std::vector<Frame> frames;  // frames[i] is retrace i + 1
  std::vector<std::string> events;
  std::unique_ptr<quob::DisplayFrame> picture;  // the display at picture_retrace
};

Capture RunInfoview(std::vector<TestHost::Key> keys, std::uint32_t stop_after = 0,
                    std::uint32_t picture_retrace = 0) {
  Capture run;
  TestHost host;
  host.keys = std::move(keys);
  host.stop_after = stop_after;
  run.frames.reserve(1000);
  host.on_retrace = [&](quob::Pc& pc) {
    Frame f{};
    f.retrace = pc.Retraces();
    const quob::DisplayFrame d = quob::testing::Snapshot(pc);
    f.mode = d.mode;
    std::copy(d.cells.begin(), d.cells.end(), f.cells.begin());
    std::copy_n(d.dac.begin(), f.colours.size(), f.colours.begin());
    run.frames.push_back(f);
    if (f.retrace == picture_retrace) run.picture = std::make_unique<quob::DisplayFrame>(d);
  };
  run.exit_code = quob::RunProgram(host, quob::kInfoviewProgram, ".");
  run.events = host.EventLines();
  return run;
}

// Escape from retrace 600: well into the logo loop, more than a full wave period.
const Capture& LongRun() {
  static const Capture run =
      RunInfoview({{600, kEscape}}, 0, FirstFrameAfterPolls(DelayPolls(kDelaysBeforeLogo)) - 1);
  return run;
}

struct Cell {
  int column, row;
  std::uint8_t character, attribute;
  int delays_before;
};

// The boxes as they are drawn: corner, top edge, corner, right edge, corner, bottom edge from the
// right, corner, left edge from the bottom; one delay after each character, two after a side's.
std::vector<Cell> BoxCells() {
  std::vector<Cell> out;
  int delays = 0;
  auto put = [&](int c, int r, std::uint8_t ch, std::uint8_t a, int wait) {
    out.push_back({c, r, ch, a, delays});
    delays += wait;
  };
  struct Box {
    int left, right;
    std::uint8_t attribute;
  };
  for (const Box b : {Box{19, 79, 3}, Box{1, 17, 2}}) {
    put(b.left, 0, 218, b.attribute, 1);
    for (int c = b.left + 1; c < b.right; ++c) put(c, 0, 196, b.attribute, 1);
    put(b.right, 0, 191, b.attribute, 1);
    for (int r = 1; r < 24; ++r) put(b.right, r, 179, b.attribute, 2);
    put(b.right, 24, 217, b.attribute, 1);
    for (int c = b.right - 1; c > b.left; --c) put(c, 24, 196, b.attribute, 1);
    put(b.left, 24, 192, b.attribute, 1);
    for (int r = 23; r > 0; --r) put(b.left, r, 179, b.attribute, 2);
  }
  EXPECT_EQ(delays, kBoxDelays);
  return out;
}

bool NeverWritten(int column, int row) {
  return column == 0 || column == 18 || ((column == 2 || column == 16) && row >= 1 && row <= 23) ||
         (row == 23 && column >= 20 && column <= 78);
}

std::uint8_t LogoCharacter(int r, int c, int phase) {
  const std::uint8_t g = quob::LogoGrid[r * quob::kLogoColumns + c];
  return g == quob::kLogoCell
             ? static_cast<std::uint8_t>(219 + quob::DotOffsetTable[quob::DotIndex(r, c, phase)])
             : g;
}

TEST(InfoviewRun, SetsModeTwoAndEndsInModeThreeWithExitCodeZero) {
  const Capture& run = LongRun();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(run.frames.front().mode, 2);
  ASSERT_GE(run.events.size(), 3u);
  EXPECT_EQ(run.events.front(), "0 SetVideoMode 0x02");
  EXPECT_EQ(run.events[run.events.size() - 2].substr(run.events[run.events.size() - 2].find(' ')),
            " SetVideoMode 0x03");
  EXPECT_EQ(run.events.back().substr(run.events.back().find(' ')), " Exit 0");
}

TEST(InfoviewRun, BoxesGrowOneCharacterAtATimeOnTheRetraceClock) {
  const Capture& run = LongRun();
  const std::vector<Cell> cells = BoxCells();
  const std::uint32_t boxes_done = FirstFrameAfterPolls(DelayPolls(kBoxDelays));
  ASSERT_GE(run.frames.size(), boxes_done + 10);
  for (std::uint32_t f = 1; f <= boxes_done + 10; ++f) {
    const Frame& frame = run.frames[f - 1];
    for (const Cell& c : cells) {
      const bool shown = FirstFrameAfterPolls(DelayPolls(c.delays_before)) <= f;
      const std::uint8_t ch = shown ? c.character : 0;
      const std::uint8_t at = shown ? c.attribute : 0;
      ASSERT_EQ(frame.Char(c.column, c.row), ch)
          << "frame " << f << " cell " << c.column << "," << c.row;
      ASSERT_EQ(frame.Attr(c.column, c.row), at)
          << "frame " << f << " cell " << c.column << "," << c.row;
    }
  }
  // Most delays end one retrace on, but the model's 64 reads an interval let every 16th end in
  // the interval it began in: the two boxes take 319 frames, not 340.
  EXPECT_EQ(boxes_done, 320u);
}

TEST(InfoviewRun, CellsOutsideTheDrawingStayCharacterZeroOnBackground) {
  const Capture& run = LongRun();
  for (const Frame& frame : run.frames) {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        if (!NeverWritten(column, row)) continue;
        ASSERT_EQ(frame.Char(column, row), 0)
            << "frame " << frame.retrace << " " << column << "," << row;
        ASSERT_EQ(frame.Attr(column, row), 0)
            << "frame " << frame.retrace << " " << column << "," << row;
      }
    }
  }
  EXPECT_EQ(run.frames.back().Colour(0).red, 30);
}

TEST(InfoviewRun, NotesAppearAtOnceAndTheBodyFadesInOverFiftyNineSteps) {
  const Capture& run = LongRun();
  const std::uint32_t notes_frame = FirstFrameAfterPolls(DelayPolls(kBoxDelays));
  const std::uint32_t logo_frame = FirstFrameAfterPolls(DelayPolls(kDelaysBeforeLogo));
  ASSERT_GE(run.frames.size(), logo_frame);
  for (std::uint32_t f = 1; f <= logo_frame; ++f) {
    const Frame& frame = run.frames[f - 1];
    for (int row = 1; row <= 22; ++row) {
      const std::uint8_t* line = &quob::InfoText[(row - 1) * quob::kInfoLineBytes];
      for (int column = 20; column <= 78; ++column) {
        const bool shown = f >= notes_frame;
        ASSERT_EQ(frame.Char(column, row), shown ? line[1 + column - 20] : 0) << "frame " << f;
        ASSERT_EQ(frame.Attr(column, row), shown ? line[0] : 0) << "frame " << f;
      }
    }
    // The fade: step s is set after the boxes and s - 1 steps of four delays.
    quob::ViewerColour expected = quob::ViewerColours[4];
    for (int s = 1; s <= quob::kFadeSteps; ++s) {
      if (FirstFrameAfterPolls(DelayPolls(kBoxDelays + (s - 1) * quob::kFadeDelaysPerStep)) <= f) {
        expected = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s), 20};
      }
    }
    const quob::ViewerColour got = frame.Colour(4);
    ASSERT_EQ(got.red, expected.red) << "frame " << f;
    ASSERT_EQ(got.green, expected.green) << "frame " << f;
    ASSERT_EQ(got.blue, expected.blue) << "frame " << f;
    for (int c : {0, 1, 2, 3, 5, 6}) {
      ASSERT_EQ(frame.Colour(c).red, quob::ViewerColours[c].red)
          << "colour " << c << " frame " << f;
      ASSERT_EQ(frame.Colour(c).green, quob::ViewerColours[c].green)
          << "colour " << c << " frame " << f;
      ASSERT_EQ(frame.Colour(c).blue, quob::ViewerColours[c].blue)
          << "colour " << c << " frame " << f;
    }
  }
  EXPECT_EQ(run.frames[notes_frame - 2].Colour(4).green, 60);
  EXPECT_EQ(run.frames[notes_frame - 1].Colour(4).red, 1);
  EXPECT_EQ(run.frames[logo_frame - 1].Colour(4).red, 59);
  EXPECT_EQ(run.frames[logo_frame - 1].Colour(4).blue, 20);
}

TEST(InfoviewRun, LogoRipplesOneStepPerPauseAndRepeatsEveryFourteenSteps) {
  const Capture& run = LongRun();
  std::vector<std::vector<std::uint8_t>> step_pictures;
  for (int step = 0;; ++step) {
    const std::uint32_t first = FirstFrameAfterPolls(LogoStepPolls(step));
    const std::uint32_t last = FirstFrameAfterPolls(LogoStepPolls(step + 1)) - 1;
    if (last > run.frames.size()) break;
    std::vector<std::uint8_t> picture;
    for (std::uint32_t f = first; f <= last; ++f) {
      const Frame& frame = run.frames[f - 1];
      for (int r = 0; r < quob::kLogoRows; ++r) {
        for (int c = 0; c < quob::kLogoColumns; ++c) {
          ASSERT_EQ(frame.Char(3 + c, 1 + r), LogoCharacter(r, c, step % quob::kDotPeriod))
              << "step " << step << " frame " << f << " grid " << r << "," << c;
          ASSERT_EQ(frame.Attr(3 + c, 1 + r), 1);
          if (f == first) picture.push_back(frame.Char(3 + c, 1 + r));
        }
      }
    }
    step_pictures.push_back(picture);
  }
  ASSERT_GT(step_pictures.size(), 15u);
  EXPECT_EQ(step_pictures[14], step_pictures[0]);
  EXPECT_EQ(step_pictures[15], step_pictures[1]);
  for (int s = 1; s < quob::kDotPeriod; ++s)
    EXPECT_NE(step_pictures[s], step_pictures[0]) << "step " << s;
  // Before the loop the logo area holds only the clear.
  const Frame& before = run.frames[FirstFrameAfterPolls(LogoStepPolls(0)) - 2];
  for (int r = 1; r <= 23; ++r)
    for (int c = 3; c <= 15; ++c) ASSERT_EQ(before.Char(c, r), 0);
}

TEST(InfoviewRun, WavesTravelDownAndToTheRight) {
  const Capture& run = LongRun();
  const Frame& a = run.frames[FirstFrameAfterPolls(LogoStepPolls(3)) - 1];
  const Frame& b = run.frames[FirstFrameAfterPolls(LogoStepPolls(4)) - 1];
  int compared = 0;
  for (int r = 1; r < quob::kLogoRows; ++r) {
    for (int c = 0; c < quob::kLogoColumns; ++c) {
      if (quob::LogoGrid[r * 13 + c] != quob::kLogoCell ||
          quob::LogoGrid[(r - 1) * 13 + c] != quob::kLogoCell)
        continue;
      EXPECT_EQ(b.Char(3 + c, 1 + r), a.Char(3 + c, r)) << r << "," << c;
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

TEST(InfoviewEscape, HeldFromTheStartStillRunsBoxesNotesAndFadeThenEnds) {
  const Capture run = RunInfoview({{0, kEscape}});
  EXPECT_EQ(run.exit_code, 0);
  // One logo step is drawn and tested, with no pause after it: the program ends inside the
  // retrace in which the fade's last delay ended.
  const std::uint32_t end = FirstFrameAfterPolls(DelayPolls(kDelaysBeforeLogo)) - 1;
  ASSERT_EQ(run.frames.size(), end);
  const std::vector<std::string> tail(run.events.end() - 2, run.events.end());
  EXPECT_EQ(tail[0], std::to_string(end) + " SetVideoMode 0x03");
  EXPECT_EQ(tail[1], std::to_string(end) + " Exit 0");
  const Frame& last = run.frames.back();
  for (const Cell& c : BoxCells()) {
    ASSERT_EQ(last.Char(c.column, c.row), c.character);
    ASSERT_EQ(last.Attr(c.column, c.row), c.attribute);
  }
  EXPECT_EQ(last.Char(20, 1 + 1), '=');
  EXPECT_EQ(last.Colour(4).red, 59);
  EXPECT_EQ(last.Colour(4).green, 59);
  EXPECT_EQ(last.Colour(4).blue, 20);
}

TEST(InfoviewEscape, SeenOnlyRightAfterALogoStep) {
  struct Case {
    std::vector<TestHost::Key> keys;
    std::uint32_t stop_after;
    int exit_code;
    std::uint32_t exit_retrace;
  };
  const std::uint32_t step3 =
      FirstFrameAfterPolls(LogoStepPolls(3)) - 1;  // retrace in which step 3 is drawn
  const Case cases[] = {
      // Pressed and let go before the loop: never seen, the logo runs until the break.
      {{{5, kEscape}, {400, kEscapeRelease}}, 700, quob::kExitCodeBreak, 700},
      // Pressed in the retrace that step 3 is drawn in: seen at once.
      {{{step3, kEscape}}, 0, 0, step3},
      // Pressed one retrace later: seen after the next pause, with step 4.
      {{{step3 + 1, kEscape}}, 0, 0, FirstFrameAfterPolls(LogoStepPolls(4)) - 1},
  };
  for (const Case& c : cases) {
    const Capture run = RunInfoview(c.keys, c.stop_after);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.events.back(),
              std::to_string(c.exit_retrace) + " Exit " + std::to_string(c.exit_code));
  }
}

TEST(InfoviewDisplay, BoxEdgesJoinTheBuiltInCornersIntoClosedLines) {
  const Capture& run = LongRun();
  ASSERT_NE(run.picture, nullptr);
  const quob::DisplayFrame& d = *run.picture;
  auto px = [&](int x, int y) { return d.pixels[static_cast<std::size_t>(y) * d.width + x]; };
  struct Box {
    int left, right;
    std::uint8_t colour;
  };
  for (const Box b : {Box{19, 79, 3}, Box{1, 17, 2}}) {
    const int x0 = b.left * 9 + 3, x1 = b.right * 9 + 4;
    const int y0 = 7, y1 = 24 * 16 + 7;
    for (int x = x0; x <= x1; ++x) {
      ASSERT_EQ(px(x, y0), b.colour) << "top line broken at x " << x;
      ASSERT_EQ(px(x, y1), b.colour) << "bottom line broken at x " << x;
    }
    for (int y = y0; y <= y1; ++y) {
      for (int x : {x0, x0 + 1, x1 - 1, x1})
        ASSERT_EQ(px(x, y), b.colour) << "side broken at " << x << "," << y;
    }
  }
}

TEST(InfoviewDisplay, LoadsTheViewerGlyphsAndKeepsTheOthersBuiltIn) {
  TestHost host;
  host.stop_after = 2;
  std::vector<std::uint8_t> font(256 * 16);
  host.on_retrace = [&](quob::Pc& pc) {
    for (int code = 0; code < 256; ++code) std::copy_n(pc.vram.Glyph(code), 16, &font[code * 16]);
  };
  quob::RunProgram(host, quob::kInfoviewProgram, ".");
  auto glyph = [&](int code) {
    return std::vector<std::uint8_t>(&font[code * 16], &font[code * 16 + 16]);
  };
  auto viewer = [&](int index) {
    return std::vector<std::uint8_t>(&quob::ViewerFont[index * 16],
                                     &quob::ViewerFont[index * 16 + 16]);
  };
  auto built_in = [&](int code) {
    return std::vector<std::uint8_t>(quob::kBiosFont8x16[code], quob::kBiosFont8x16[code] + 16);
  };
  for (int code = 40; code <= 90; ++code) {
    EXPECT_EQ(glyph(code), viewer(code - 40)) << code;
    EXPECT_NE(glyph(code), built_in(code)) << "not a typeface of its own: " << code;
  }
  EXPECT_EQ(glyph(142), viewer(51));
  EXPECT_EQ(glyph(153), viewer(52));
  EXPECT_EQ(glyph(154), viewer(53));
  for (int code = 219; code <= 234; ++code) EXPECT_EQ(glyph(code), viewer(54 + code - 219)) << code;
  EXPECT_EQ(glyph(179), viewer(54 + 14));
  EXPECT_EQ(glyph(196), viewer(54 + 15));
  for (int code : {0, 32, 39, 91, 97, 122, 191, 192, 217, 218, 250})
    EXPECT_EQ(glyph(code), built_in(code)) << code;
}

TEST(ViewerFont, DotGlyphsSinkOneScanLinePerCode) {
  for (int k = 0; k < quob::kFontDotCount; ++k) {
    const std::uint8_t* g = &quob::ViewerFont[(quob::kFontIndexDots + k) * 16];
    int first = -1, last = -1;
    std::uint8_t columns = 0;
    for (int line = 0; line < 16; ++line) {
      if (!g[line]) continue;
      if (first < 0) first = line;
      last = line;
      columns |= g[line];
    }
    EXPECT_EQ(first, k) << "glyph " << 219 + k;
    EXPECT_EQ(last, k + 2) << "glyph " << 219 + k;
    int left = 0;
    while (!(columns & (0x80 >> left))) ++left;
    int right = 7;
    while (!(columns & (0x80 >> right))) --right;
    EXPECT_LE(right - left + 1, 5) << "glyph " << 219 + k;
    // Codes up to 223 repeat the eighth column; a lit one would smear the dot into the next cell.
    EXPECT_EQ(columns & 0x01, 0) << "glyph " << 219 + k;
  }
}

TEST(ViewerFont, AccentedCapitalsAreTheirLettersWithADiaeresis) {
  const struct {
    int index;
    char base;
  } cases[] = {{51, 'A'}, {52, 'O'}, {53, 'U'}};
  for (const auto& c : cases) {
    const std::uint8_t* accented = &quob::ViewerFont[c.index * 16];
    const std::uint8_t* letter = &quob::ViewerFont[(c.base - 40) * 16];
    int marks = 0;
    for (int line = 0; line < 16; ++line) {
      if (accented[line] == letter[line]) continue;
      EXPECT_EQ(letter[line], 0) << c.base << ": the letter itself changed on line " << line;
      EXPECT_EQ(std::popcount(static_cast<unsigned>(accented[line])), 4) << c.base;
      ++marks;
    }
    EXPECT_GE(marks, 1) << c.base;
  }
}

TEST(DotOffsetTable, FollowsTheWaveAndIsReadOnlyInsideTwoToFortyNine) {
  for (int n = 0; n < 58; ++n) EXPECT_EQ(quob::DotOffsetTable[n], kWave[n % 14]) << n;
  int lowest = 99, highest = -1;
  for (int r = 0; r < quob::kLogoRows; ++r) {
    for (int c = 0; c < quob::kLogoColumns; ++c) {
      for (int phase = 0; phase < quob::kDotPeriod; ++phase) {
        lowest = std::min(lowest, quob::DotIndex(r, c, phase));
        highest = std::max(highest, quob::DotIndex(r, c, phase));
        EXPECT_EQ(quob::DotOffsetTable[quob::DotIndex(r, c, phase)],
                  kWave[(36 - r - c + phase) % 14]);
      }
    }
  }
  EXPECT_EQ(lowest, 2);
  EXPECT_EQ(highest, 49);
  EXPECT_EQ(quob::DotIndex(22, 12, 0), 2);
  EXPECT_EQ(quob::DotIndex(22, 12, 13), 15);
  EXPECT_EQ(quob::DotIndex(0, 0, 0), 36);
  EXPECT_EQ(quob::DotIndex(0, 0, 13), 49);
  // At phase 0: row + column 0 shows 222, row + column 34 shows 227.
  EXPECT_EQ(219 + quob::DotOffsetTable[quob::DotIndex(0, 0, 0)], 222);
  EXPECT_EQ(219 + quob::DotOffsetTable[quob::DotIndex(22, 12, 0)], 227);
}

std::string Line(int n) {
  const std::uint8_t* p = &quob::InfoText[n * quob::kInfoLineBytes + 1];
  return std::string(p, p + quob::kInfoLineChars);
}
std::uint8_t LineAttribute(int n) { return quob::InfoText[n * quob::kInfoLineBytes]; }

bool InViewerFont(std::uint8_t ch) {
  return (ch >= 40 && ch <= 90) || ch == 142 || ch == 153 || ch == 154;
}

TEST(InfoText, HasTheStructureOfTheNotes) {
  EXPECT_EQ(LineAttribute(0), 5);
  EXPECT_EQ(Line(1), std::string(59, '='));
  EXPECT_EQ(LineAttribute(1), 6);
  for (int n = 2; n <= 20; ++n) EXPECT_EQ(LineAttribute(n), 4) << n;
  EXPECT_EQ(LineAttribute(21), 6);

  const std::string blank(59, ' ');
  for (int n = 0; n < quob::kInfoTextLines; ++n) {
    const bool should_be_blank = n == 2 || n == 8 || n == 17 || n == 20;
    EXPECT_EQ(Line(n) == blank, should_be_blank) << "line " << n << ": " << Line(n);
  }
  for (int n = 10; n <= 16; ++n) {
    EXPECT_EQ(Line(n).find_first_not_of(' '), static_cast<std::size_t>(quob::kInfoListColumn))
        << Line(n);
  }
  // The body keeps off the text box's edges: its first and last columns stay blank.
  for (int n = 2; n <= 20; ++n) {
    EXPECT_EQ(Line(n).front(), ' ') << "line " << n << ": " << Line(n);
    EXPECT_EQ(Line(n).back(), ' ') << "line " << n << ": " << Line(n);
  }
}

TEST(InfoText, UsesTheFontsCharactersWithItsFewExceptions) {
  int u_umlauts = 0, font = 0, outside = 0;
  for (int n = 0; n < quob::kInfoTextLines; ++n) {
    const std::string line = Line(n);
    int dots = 0, lower = 0;
    for (char c : line) {
      const auto ch = static_cast<std::uint8_t>(c);
      if (ch == 154) ++u_umlauts;
      if (ch == 250) ++dots;
      if (ch >= 'a' && ch <= 'z') ++lower;
      EXPECT_TRUE(ch >= 32 && (ch < 127 || InViewerFont(ch) || ch == 250))
          << "line " << n << " code " << +ch;
      if (ch == ' ' || n == 21) continue;
      (InViewerFont(ch) ? font : outside) += 1;
    }
    EXPECT_EQ(dots, n == 0 ? 2 : 0) << "line " << n;
    if (n == 21) {
      EXPECT_GT(lower, 0);
    } else {
      EXPECT_EQ(lower, 0) << "line " << n;
    }
  }
  EXPECT_EQ(u_umlauts, 1);
  EXPECT_GT(font, 20 * (outside + 1)) << "the notes are mostly in the viewer's font";
}

TEST(LogoGrid, HoldsOneHundredTwentyOneLogoCells) {
  int cells = 0;
  for (std::uint8_t b : quob::LogoGrid) {
    EXPECT_TRUE(b == quob::kLogoBlank || b == quob::kLogoCell) << +b;
    cells += b == quob::kLogoCell;
  }
  EXPECT_EQ(cells, 121);
}

}  // namespace
