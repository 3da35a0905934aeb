/*
 * Runs the spinning shapes effect on a test host and compares what is displayed with the expected
 * fade, page flips, picture strip and colours. EnterLikeTheShow runs as the program and leaves its
 * measurements in g_outcome. One full run is shared by the fixture's tests: Look counts faults at
 * each retrace, and the tests afterwards only read the totals. The picture tests stop soon after
 * the fade, the Escape tests compare lengths in retraces, and the last test finds the effect
 * inside the whole intro.
 */
#include "effects/spinning_shapes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "effects/picture_store.h"
#include "show/display.h"
#include "show/intro/show_sequence.h"
#include "support/test_host.h"

namespace quob {
namespace {

namespace fs = std::filesystem;
using quob::testing::Snapshot;
using quob::testing::TestHost;

// Retraces 1 to 61 belong to the fade, so frame k is finished at retrace 61 + k and a full run
// takes 61 + 2,000 = 2,061.
constexpr int kFadeRetraces = 61;
constexpr int kFrames = 2000;
constexpr int kStripRow = 150;

// What the effect left behind, seen from inside the program.
struct Outcome {
  std::uint32_t retraces = 0;
  bool unchained = false;
  std::uint16_t start_register = 0;
  std::uint16_t shown_start = 0;
};
// Filled only when the effect returns; a run ended by stop_after leaves the values of an earlier
// run here.
Outcome g_outcome;

// The effect as the show enters it: mode 0x13 from the first effect, the screen cleared.
void EnterLikeTheShow() {
  SetVideoMode(0x13);
  Screen13::Fill(0, Screen13::kShownBytes, 0);
  // Read after the mode set and the clear, so that the difference covers the effect alone.
  const std::uint32_t begin = g_pc.Retraces();
  SpinningShapes();
  g_outcome.retraces = g_pc.Retraces() - begin;
  g_outcome.unchained = g_pc.Unchained();
  g_outcome.start_register = g_pc.crtc.StartAddress();
  g_outcome.shown_start = g_pc.LatchedStart();
}

// A picture with no zero byte, so that every blanked pixel shows.
std::array<std::uint8_t, kPictureStoreBytes> Pattern(int salt) {
  std::array<std::uint8_t, kPictureStoreBytes> p{};
  // The remainder is 0 to 249, so the bytes run from 1 to 250 and the cast loses nothing. With
  // salt 3, byte 0 is 4 and byte 1 is 11.
  for (int b = 0; b < kPictureStoreBytes; ++b)
    p[b] = static_cast<std::uint8_t>(1 + (b * 7 + salt) % 250);
  return p;
}

// A fresh current directory for the program, holding quob.2 only when given bytes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quob-shapes-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, which is why the template is a mutable
    // string.
    path_ = mkdtemp(tmpl.data());
  }
  // The directory goes with the object, so a TempDir has to outlive the run that uses it.
  ~TempDir() { fs::remove_all(path_); }
  void WritePicture(const std::vector<std::uint8_t>& bytes) const {
    // The stream is a temporary and closes at the end of the statement, so the bytes are written
    // out before a run opens the file.
    std::ofstream(path_ / kPictureFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

std::uint8_t ShownPixel(const DisplayFrame& f, int x, int y) { return f.pixels[y * 320 + x]; }

// The rows fit 100 times the sine and cosine of 3e and of e degrees, cut towards zero: at e = 15,
// 70.7 becomes 70, where rounding would give 71. At e = 30 the expected values are 99 and 49, not
// 100 and 50, so a more exact calculation would fail here.
TEST(SpinTable, CheckRows) {
  BuildSpinTable();
  struct Row {
    int e, s3, c3, s1, c1;
  };
  const Row rows[] = {{0, 0, 100, 0, 100}, {1, 5, 99, 1, 99},     {15, 70, 70, 25, 96},
                      {30, 99, 0, 49, 86}, {45, 70, -70, 70, 70}, {60, 0, -99, 86, 50},
                      {90, -99, 0, 99, 0}, {359, -5, 99, -1, 99}};
  for (const Row& r : rows) {
    const SpinEntry& s = SpinTableView()[r.e];
    EXPECT_EQ(s.s3, r.s3) << "e = " << r.e;
    EXPECT_EQ(s.c3, r.c3) << "e = " << r.e;
    EXPECT_EQ(s.s1, r.s1) << "e = " << r.e;
    EXPECT_EQ(s.c1, r.c1) << "e = " << r.e;
  }
}

// One full run of the effect with a picture whose every byte shows, checked at every retrace.
class SpinningShapesRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TempDir dir;  // no quob.2: the pattern below stays in the store
    picture_ = Pattern(3);
    // The store is set before the run and no file replaces it, so picture_ is what the strip must
    // show.
    PictureStore = picture_;
    TestHost host;
    host.on_retrace = [](Pc& pc) { Look(pc); };
    exit_code_ = quob::testing::RunProcedure(host, EnterLikeTheShow, dir.str().c_str());
    events_ = host.EventLines();
    // Copied because the Escape tests run the effect again and overwrite g_outcome.
    outcome_ = g_outcome;
  }

  // Called at each retrace of the full run. It only counts faults, since a failed expectation here
  // could be repeated for thousands of pixels and frames; the tests then expect each count to be
  // 0.
  static void Look(Pc& pc) {
    const std::uint32_t r = pc.Retraces();
    frame_ = Snapshot(pc);
    const DisplayFrame& f = frame_;
    if (r <= kFadeRetraces) {
      // The fade: entry 0 steps towards (30, 0, 20) on an all-background screen.
      const int i = static_cast<int>(r) - 1;
      // Integer division sets the steps: at retrace 32, i is 31 and the entry must be (15, 0, 10);
      // at retrace 61, i is 60 and it reaches (30, 0, 20).
      if (f.dac[0] != i / 2 || f.dac[1] != 0 || f.dac[2] != i / 3) fade_faults_++;
      for (int p = 0; p < 320 * 200; ++p) {
        if (f.pixels[p] != 0) {
          fade_faults_++;
          break;
        }
      }
      return;
    }
    const int k = static_cast<int>(r) - kFadeRetraces;  // the frame just finished
    // The page just finished is on display: frame 1 drew page 0, frame 2 page 1, ...
    if (f.start != (k % 2 == 1 ? 0 : PlanarScreen::kPageBytes)) page_faults_++;
    if (!(f.flags & DisplayFrame::kFlagUnchained)) page_faults_++;
    // And it stays untouched while the next frame is drawn into the other page.
    if (k > 1 && previous_start_ != f.start) {
      for (int b = 0; b < PlanarScreen::kPageBytes; ++b) {
        for (int plane = 0; plane < 4; ++plane) {
          const auto offset = static_cast<std::uint16_t>(previous_start_ + b);
          if (pc.vram.PlaneByte(plane, offset) != previous_page_[b * 4 + plane]) {
            page_faults_++;
            // Ends the outer loop as well, so a spoiled page counts as one fault however many
            // bytes differ.
            b = PlanarScreen::kPageBytes;
            break;
          }
        }
      }
    }
    // Keeps the page now on display for the comparison at the next retrace. This has to come after
    // that comparison, which still needs the older copy.
    for (int b = 0; b < PlanarScreen::kPageBytes; ++b) {
      for (int plane = 0; plane < 4; ++plane) {
        previous_page_[b * 4 + plane] =
            pc.vram.PlaneByte(plane, static_cast<std::uint16_t>(f.start + b));
      }
    }
    previous_start_ = f.start;

    // Picture rows 0 and 1 are wiped by the clear, rows 2..49 stay.
    for (int y = kStripRow; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Screen row 150 is picture row 0. Pixel (0, 151) must be 0, while (0, 152) must be
        // picture_[640].
        const std::uint8_t want = y < kStripRow + 2 ? 0 : picture_[(y - kStripRow) * 320 + x];
        if (ShownPixel(f, x, y) != want) strip_faults_++;
      }
    }
    std::set<std::uint8_t> colours;
    for (int y = 0; y < kStripRow; ++y) {
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t c = ShownPixel(f, x, y);
        if (c != 0) colours.insert(c);
        // The shapes must stay within rows 0 to 140, which leaves rows 141 to 149 empty above the
        // strip.
        if (c != 0 && y > 140) strip_faults_++;
      }
    }
    band_colours_[k] = colours;
  }

  static inline std::array<std::uint8_t, kPictureStoreBytes> picture_{};
  // Still holds the last retrace once the run is over, which is where the palette test reads its
  // colours.
  static inline DisplayFrame frame_{};
  static inline std::array<std::uint8_t, PlanarScreen::kPageBytes * 4> previous_page_{};
  static inline std::uint16_t previous_start_ = 0;
  static inline int fade_faults_ = 0;
  static inline int page_faults_ = 0;
  static inline int strip_faults_ = 0;
  // Indexed by frame number from 1, so slot 0 stays empty.
  static inline std::array<std::set<std::uint8_t>, kFrames + 1> band_colours_{};
  static inline int exit_code_ = -1;
  static inline std::vector<std::string> events_;
  static inline Outcome outcome_{};
};

TEST_F(SpinningShapesRun, TakesTheFadeAndTwoThousandFrames) {
  EXPECT_EQ(exit_code_, 0);
  EXPECT_EQ(outcome_.retraces, static_cast<std::uint32_t>(kFadeRetraces + kFrames));
  EXPECT_EQ(fade_faults_, 0);
}

TEST_F(SpinningShapesRun, ShowsEachFinishedPageAndLeavesTheDisplayUnchained) {
  EXPECT_EQ(page_faults_, 0);
  EXPECT_TRUE(outcome_.unchained);
  // Frame 2,000 went to page 1 and is on display; the start register already names page 0.
  EXPECT_EQ(outcome_.shown_start, PlanarScreen::kPageBytes);
  EXPECT_EQ(outcome_.start_register, 0);
}

TEST_F(SpinningShapesRun, StripKeepsItsRowsBelowTheClearedBand) { EXPECT_EQ(strip_faults_, 0); }

TEST_F(SpinningShapesRun, FirstFrameDrawsNothing) { EXPECT_TRUE(band_colours_[1].empty()); }

// Each frame may use only its phase's colours, so a leftover 5 in frame 500 fails. Only a phase's
// first frame has to draw something; later ones may be blank. The first phase starts at frame 2
// because frame 1 draws nothing.
TEST_F(SpinningShapesRun, EachPhaseDrawsItsOwnColoursFromItsFirstFrame) {
  struct Phase {
    int first_frame, last_frame;
    std::set<std::uint8_t> colours;
  };
  const Phase phases[] = {{2, 499, {5, 10}},
                          {500, 999, {40, 41, 42, 43}},
                          {1000, 1499, {3, 6, 7, 8, 9, 10, 11, 12}},
                          {1500, 2000, {4, 6, 7, 8, 9}}};
  for (const Phase& p : phases) {
    EXPECT_FALSE(band_colours_[p.first_frame].empty()) << "frame " << p.first_frame;
    for (int k = p.first_frame; k <= p.last_frame; ++k) {
      for (std::uint8_t c : band_colours_[k]) {
        ASSERT_TRUE(p.colours.count(c)) << "colour " << int(c) << " in frame " << k;
      }
    }
  }
}

TEST_F(SpinningShapesRun, PaletteLoopsOverwriteInOrder) {
  const DisplayFrame& f = frame_;
  struct Entry {
    int index, red, green, blue;
  };
  // The ends of the ramps, and the entries where a later loop wins.
  const Entry entries[] = {{0, 30, 0, 20},   {101, 23, 5, 14}, {112, 56, 60, 58}, {114, 10, 0, 0},
                           {122, 50, 0, 0},  {123, 0, 0, 0},   {124, 0, 0, 5},    {132, 0, 0, 45},
                           {133, 0, 16, 0},  {134, 0, 20, 0},  {144, 0, 60, 0},   {145, 25, 0, 25},
                           {154, 61, 0, 61}, {155, 10, 10, 0}, {164, 55, 55, 0},  {5, 50, 10, 0},
                           {43, 0, 40, 0}};
  for (const Entry& e : entries) {
    // The table holds red, green and blue in turn, so entry 112 is at dac[336] to dac[338].
    EXPECT_EQ(f.dac[e.index * 3], e.red) << e.index;
    EXPECT_EQ(f.dac[e.index * 3 + 1], e.green) << e.index;
    EXPECT_EQ(f.dac[e.index * 3 + 2], e.blue) << e.index;
  }
}

// A short run that stops once the strip is on display; returns what the program's picture store
// and the shown strip hold.
struct StripRun {
  std::array<std::uint8_t, kPictureStoreBytes> store{};
  DisplayFrame frame{};
  std::vector<std::string> events;
};

StripRun RunWithPicture(const TempDir& dir,
                        const std::array<std::uint8_t, kPictureStoreBytes>& before) {
  PictureStore = before;
  StripRun out;
  TestHost host;
  // The run is stopped at retrace 64, when frame 3 is on display, and the effect does not return.
  host.stop_after = kFadeRetraces + 3;
  host.on_retrace = [&out](Pc& pc) {
    if (pc.Retraces() == kFadeRetraces + 3) out.frame = Snapshot(pc);
  };
  quob::testing::RunProcedure(host, EnterLikeTheShow, dir.str().c_str());
  out.store = PictureStore;
  out.events = host.EventLines();
  return out;
}

// Skips the two picture rows that the clear wipes. The ASSERT leaves this helper at the first
// wrong pixel instead of reporting up to 15,360 of them.
void ExpectStripShows(const StripRun& run,
                      const std::array<std::uint8_t, kPictureStoreBytes>& picture) {
  for (int y = kStripRow + 2; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      ASSERT_EQ(ShownPixel(run.frame, x, y), picture[(y - kStripRow) * 320 + x]) << x << "," << y;
    }
  }
}

TEST(SpinningShapesPicture, MissingFileLeavesTheStoreAsItWas) {
  TempDir dir;
  const auto before = Pattern(11);
  const StripRun run = RunWithPicture(dir, before);
  EXPECT_EQ(run.store, before);
  ExpectStripShows(run, before);
  ASSERT_GE(run.events.size(), 2u);
  // Event 0 is the mode set made by EnterLikeTheShow, and the leading 0 is the retrace count: the
  // file is tried before the fade starts.
  EXPECT_EQ(run.events[1], "0 FileOpen quob.2 fail");
}

TEST(SpinningShapesPicture, ShortFileReplacesOnlyTheStart) {
  TempDir dir;
  const auto before = Pattern(11);
  std::vector<std::uint8_t> file(1234);
  // The file ends inside picture row 3, at column 274, so the seam between new and old bytes falls
  // on screen row 153, where the strip check sees it.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(101 + i % 12);
  dir.WritePicture(file);
  const StripRun run = RunWithPicture(dir, before);
  auto expected = before;
  std::copy(file.begin(), file.end(), expected.begin());
  EXPECT_EQ(run.store, expected);
  ExpectStripShows(run, expected);
}

TEST(SpinningShapesPicture, LongFileIsReadOnlyTo16000Bytes) {
  TempDir dir;
  const auto picture = Pattern(5);
  std::vector<std::uint8_t> file(picture.begin(), picture.end());
  // The extra 1,000 bytes have a value of their own and must not reach the store.
  file.resize(17000, 0xEE);
  dir.WritePicture(file);
  // Patterns 5 and 11 differ at every byte, so a byte left unread would show.
  const StripRun run = RunWithPicture(dir, Pattern(11));
  EXPECT_EQ(run.store, picture);
  ExpectStripShows(run, picture);
  ASSERT_GE(run.events.size(), 2u);
  EXPECT_EQ(run.events[1], "0 FileOpen quob.2 ok");
}

TEST(SpinningShapesEscape, HeldEscapeEndsTheEffectAfterTheFadeAndOneFrame) {
  TempDir dir;
  PictureStore = Pattern(1);
  TestHost host;
  // Pressed at retrace 0 and not released. The fade still runs in full, and the effect ends after
  // frame 1, which is on page 0.
  host.keys = {{0, 0x01}};
  EXPECT_EQ(quob::testing::RunProcedure(host, EnterLikeTheShow, dir.str().c_str()), 0);
  EXPECT_EQ(g_outcome.retraces, static_cast<std::uint32_t>(kFadeRetraces + 1));
  EXPECT_TRUE(g_outcome.unchained);
  EXPECT_EQ(g_outcome.shown_start, 0);
}

TEST(SpinningShapesEscape, PressReleasedDuringTheFadeIsNotSeen) {
  TempDir dir;
  PictureStore = Pattern(1);
  TestHost host;
  // 0x81 is the release of key 0x01. Both events fall within the 61 fade retraces, so the key is
  // up again at the first frame's test and the run keeps its full length.
  host.keys = {{10, 0x01}, {20, 0x81}};
  EXPECT_EQ(quob::testing::RunProcedure(host, EnterLikeTheShow, dir.str().c_str()), 0);
  EXPECT_EQ(g_outcome.retraces, static_cast<std::uint32_t>(kFadeRetraces + kFrames));
}

TEST(SpinningShapesEscape, PressDuringTheFramesEndsAfterThatFrame) {
  TempDir dir;
  PictureStore = Pattern(1);
  TestHost host;
  // Pressed at the retrace that ends frame 100: that frame's own test, made after it, sees it.
  host.keys = {{kFadeRetraces + 100, 0x01}};
  EXPECT_EQ(quob::testing::RunProcedure(host, EnterLikeTheShow, dir.str().c_str()), 0);
  EXPECT_EQ(g_outcome.retraces, static_cast<std::uint32_t>(kFadeRetraces + 100));
}

// The shipped strip: 320 x 50 indices in the effect's ramps, and the show puts it on screen.
TEST(ShippedPicture, UsesTheRampsAndShowsInTheIntro) {
  std::ifstream in(fs::path(QUOB_DATA_DIR) / kPictureFileName, std::ios::binary);
  ASSERT_TRUE(in) << "quob.2 was not built";
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(file.size(), static_cast<std::size_t>(kPictureStoreBytes));
  std::set<std::uint8_t> used;
  for (std::uint8_t c : file) {
    // These are the entries of the ramps in the palette test plus the background; 113 lies between
    // two ramps and is not allowed.
    EXPECT_TRUE(c == 0 || (c >= 101 && c <= 112) || (c >= 114 && c <= 164)) << int(c);
    used.insert(c);
  }
  EXPECT_GT(used.size(), 20u);

  // In the whole show, the effect begins with the open of quob.2 and lasts 2,061 retraces; the
  // strip is on screen meanwhile.
  TestHost host;
  std::uint32_t open_retrace = 0;
  int matching = 0;
  host.on_retrace = [&](Pc& pc) {
    // Zero means that the open has not been seen yet, which works because the effect starts later
    // than retrace 0 in the show.
    if (open_retrace == 0) {
      for (const auto& [r, text] : host.events)
        if (text == "FileOpen quob.2 ok") open_retrace = r;
      return;
    }
    // Looks once, with frame 250 on display; the strip does not change between frames, so one
    // frame is enough.
    if (pc.Retraces() != open_retrace + kFadeRetraces + 250) return;
    const DisplayFrame f = Snapshot(pc);
    for (int y = kStripRow + 2; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        matching += ShownPixel(f, x, y) == file[(y - kStripRow) * 320 + x];
  };
  EXPECT_EQ(RunProgram(host, kIntroProgram, QUOB_DATA_DIR), 0);
  ASSERT_NE(open_retrace, 0u);
  EXPECT_EQ(matching, 320 * 48);
  std::uint32_t next_mode_set = 0;
  // Takes the first graphics mode set after the open, which is where the next effect begins.
  for (const auto& [r, text] : host.events)
    if (next_mode_set == 0 && r > open_retrace && text == "SetVideoMode 0x13") next_mode_set = r;
  EXPECT_EQ(next_mode_set - open_retrace, static_cast<std::uint32_t>(kFadeRetraces + kFrames));
}

}  // namespace
}  // namespace quob
