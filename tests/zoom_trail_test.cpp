// The second effect, run on its own over a screen filled with a colour none of its drawing uses:
// the tables, the opening wipe, the trail's timing and bounds, the one paste, the lossy palette
// rotation, the closing wipe and the effect's length with and without Escape.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "effects/picture_store.h"
#include "effects/zoom_trail.h"
#include "effects/zoom_trail_art.h"
#include "platform/dac.h"
#include "show/display.h"
#include "show/intro/show_sequence.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::RunProcedure;
using testing::Snapshot;
using testing::TestHost;

constexpr std::uint8_t kEscapePress = 0x01;
constexpr std::uint8_t kEscapeRelease = 0x81;
// What the previous effect "left": the trail uses 1..100, the wipes 0 and 101..200, the paste
// 202..254, so 255 on screen is always leftover.
constexpr std::uint8_t kLeftOver = 255;

// Retraces of the effect on its own, counted from its start.
constexpr std::uint32_t kWipeEnd = 49;                          // opening wipe done
constexpr std::uint32_t FrameRetrace(int k) { return 49 + k; }  // frame k shown
constexpr std::uint32_t kLastFrame = FrameRetrace(1885);
constexpr std::uint32_t kTotal = 2033;

void StagedZoomTrail() {
  SetVideoMode(0x13);
  Screen13::Fill(0, Screen13::kShownBytes, kLeftOver);
  ZoomTrail();
}

using Pixels = std::array<std::uint8_t, 320 * 200>;

// A row's colour if the whole row has it, otherwise -1.
using RowColours = std::array<int, 200>;
RowColours UniformRows(const std::uint8_t* p) {
  RowColours rows{};
  for (int y = 0; y < 200; ++y) {
    const std::uint8_t first = p[y * 320];
    rows[y] =
        std::all_of(p + y * 320, p + (y + 1) * 320, [&](std::uint8_t v) { return v == first; })
            ? first
            : -1;
  }
  return rows;
}

struct Colour {
  int red, green, blue;
  bool operator==(const Colour&) const = default;
};
Colour Entry(const DisplayFrame& f, int n) {
  return {f.dac[n * 3], f.dac[n * 3 + 1], f.dac[n * 3 + 2]};
}
std::ostream& operator<<(std::ostream& os, const Colour& c) {
  return os << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

struct TrailRun {
  int exit_code = -1;
  std::uint32_t retraces = 0;
  std::map<std::uint32_t, std::unique_ptr<DisplayFrame>> frames;  // the kept retraces
  std::map<std::uint32_t, RowColours> rows;                       // every retrace
  std::set<std::uint32_t> pixel_changes;  // retraces whose picture differs from the one before
  int changed_top = 200, changed_bottom = -1, changed_left = 320,
      changed_right = -1;  // trail frames
};

TrailRun RunTrail(const std::set<std::uint32_t>& keep, std::vector<TestHost::Key> keys = {}) {
  TrailRun run;
  TestHost host;
  host.keys = std::move(keys);
  auto previous = std::make_unique<Pixels>();
  auto current = std::make_unique<Pixels>();
  auto frame = std::make_unique<DisplayFrame>();
  host.on_retrace = [&](Pc& pc) {
    const std::uint32_t r = pc.Retraces();
    RenderDisplay(pc, *frame);
    std::copy_n(frame->pixels.begin(), current->size(), current->begin());
    if (keep.count(r)) run.frames[r] = std::make_unique<DisplayFrame>(*frame);
    run.rows[r] = UniformRows(current->data());
    if (r > 1) {
      bool changed = false;
      for (int i = 0; i < 320 * 200; ++i) {
        if ((*current)[i] == (*previous)[i]) continue;
        changed = true;
        if (r > kWipeEnd && r <= kLastFrame && r != FrameRetrace(986)) {
          run.changed_top = std::min(run.changed_top, i / 320);
          run.changed_bottom = std::max(run.changed_bottom, i / 320);
          run.changed_left = std::min(run.changed_left, i % 320);
          run.changed_right = std::max(run.changed_right, i % 320);
        }
      }
      if (changed) run.pixel_changes.insert(r);
    }
    std::swap(previous, current);
  };
  run.exit_code = RunProcedure(host, StagedZoomTrail);
  EXPECT_EQ(host.events.back().second, "Exit 0");
  run.retraces = host.events.back().first;
  return run;
}

std::uint8_t Pixel(const DisplayFrame& f, int x, int y) { return f.pixels[y * 320 + x]; }

TEST(ZoomTables, CheckValues) {
  BuildZoomTables();
  struct Case {
    int i, column, row;
  };
  for (const Case& c :
       {Case{0, 3, 70}, Case{1, 3, 70}, Case{100, -15, 119}, Case{115, -20, 115},
        Case{144, -23, 99}, Case{500, 130, 102}, Case{1000, 311, 20}, Case{1024, 335, 28},
        // 50 x Sin(90 x DegToRad) + 70 is 119.99999995: truncated, not rounded.
        Case{90, -10, 119}}) {
    EXPECT_EQ(ZoomColumnView()[c.i], c.column) << "i = " << c.i;
    EXPECT_EQ(ZoomRowView()[c.i], 320 * c.row) << "i = " << c.i;
  }
  const auto [low, high] = std::minmax_element(ZoomColumnView().begin(), ZoomColumnView().end());
  EXPECT_EQ(*low, -24);
  EXPECT_EQ(*high, 335);
  const auto [top, bottom] = std::minmax_element(ZoomRowView().begin(), ZoomRowView().end());
  EXPECT_EQ(*top, 320 * 20);
  EXPECT_EQ(*bottom, 320 * 119);
}

TEST(ZoomTrailArt, RedProfileAndPictureStore) {
  const std::array<int, 10> first_reds = {14, 14, 14, 28, 42, 42, 14, 14, 14, 14};
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(14 * RedProfile[n - 1], first_reds[n - 1]) << "entry " << n;
  EXPECT_EQ(RedProfile[99], 0);

  // Intro's per-run reset puts the built-in content back over whatever the third effect read.
  PictureStore.fill(0x55);
  kIntroProgram.reset();
  EXPECT_TRUE(std::equal(PastePicture.begin(), PastePicture.end(), PictureStore.begin()));
  EXPECT_TRUE(
      std::all_of(PictureStore.begin() + 15000, PictureStore.end(), [](auto b) { return b == 0; }));
  int opaque = 0;
  for (int i = 0; i < 15000; ++i) {
    const std::uint8_t b = PictureStore[i];
    if (b == 0) continue;
    ++opaque;
    EXPECT_TRUE(b >= 202 && b <= 254 && b != 213) << "byte " << i << " = " << int(b);
  }
  EXPECT_GT(opaque, 10000);  // an emblem, not a speck
}

// One full run without Escape.
class ZoomTrailRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new TrailRun(
        RunTrail({kWipeEnd, FrameRetrace(1), FrameRetrace(985), FrameRetrace(986), kTotal}));
  }
  static void TearDownTestSuite() { delete run_; }
  static const DisplayFrame& At(std::uint32_t r) { return *run_->frames.at(r); }
  static TrailRun* run_;
};
TrailRun* ZoomTrailRun::run_ = nullptr;

TEST_F(ZoomTrailRun, Takes2033Retraces) {
  EXPECT_EQ(run_->exit_code, 0);
  EXPECT_EQ(run_->retraces, kTotal);
  EXPECT_EQ(At(kTotal).mode, 0x13);
}

// Step n fills two rows below the middle, then two above; the first two steps overlap.
TEST_F(ZoomTrailRun, OpeningWipeSpreadsOneStepARetrace) {
  const RowColours& first = run_->rows.at(1);
  EXPECT_EQ(first[99], kLeftOver);
  EXPECT_EQ(first[100], 101);
  EXPECT_EQ(first[101], 152);
  EXPECT_EQ(first[102], 152);
  EXPECT_EQ(first[103], kLeftOver);
  for (int n = 1; n <= 48; ++n) {
    const RowColours& rows = run_->rows.at(n + 1);
    SCOPED_TRACE(::testing::Message() << "step " << n);
    EXPECT_EQ(rows[100 + 2 * n], 101 + n);
    EXPECT_EQ(rows[101 + 2 * n], 101 + n);
    EXPECT_EQ(rows[101 - 2 * n], 152 + n);
    EXPECT_EQ(rows[102 - 2 * n], 152 + n);
    if (102 + 2 * n < 200) {
      EXPECT_EQ(rows[102 + 2 * n], kLeftOver) << "row below the bands";
    }
    EXPECT_EQ(rows[100 - 2 * n], kLeftOver) << "row above the bands";
  }
}

TEST_F(ZoomTrailRun, OpeningWipeEndState) {
  const RowColours& rows = run_->rows.at(kWipeEnd);
  struct Case {
    int row, colour;
  };
  for (const Case& c : {Case{0, kLeftOver}, Case{4, kLeftOver}, Case{5, 200}, Case{6, 200},
                        Case{7, 199}, Case{98, 154}, Case{99, 153}, Case{100, 153}, Case{101, 152},
                        Case{102, 102}, Case{103, 102}, Case{104, 103}, Case{196, 149},
                        Case{197, 149}, Case{198, kLeftOver}, Case{199, kLeftOver}}) {
    EXPECT_EQ(rows[c.row], c.colour) << "row " << c.row;
  }
  // Colour 101 is left nowhere.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), 101), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), -1), 0);
}

TEST_F(ZoomTrailRun, SetUpPalette) {
  const DisplayFrame& f = At(kWipeEnd);
  struct Case {
    int n;
    Colour c;
  };
  for (const Case& c :
       {Case{101, {0, 0, 11}}, Case{150, {0, 0, 60}}, Case{151, {0, 0, 10}}, Case{200, {49, 0, 59}},
        Case{201, {14, 5, 23}}, Case{212, {58, 60, 56}}, Case{214, {5, 0, 0}},
        Case{222, {45, 0, 0}}, Case{223, {0, 0, 0}}, Case{232, {0, 0, 45}}, Case{233, {0, 16, 0}},
        Case{243, {0, 56, 0}}, Case{244, {0, 60, 0}}, Case{245, {14, 0, 24}},
        Case{254, {50, 0, 60}}, Case{255, {10, 10, 0}}, Case{0, {0, 0, 0}}}) {
    EXPECT_EQ(Entry(f, c.n), c.c) << "entry " << c.n;
  }
  const Dac::Table defaults = DefaultPalette();
  EXPECT_EQ(Entry(f, 213),
            (Colour{defaults[213 * 3], defaults[213 * 3 + 1], defaults[213 * 3 + 2]}));
}

// The trail appears at frame 30 and is last drawn at frame 887; after that only the paste on
// frame 986 changes a pixel. It stays inside x 0..319, y 21..185.
TEST_F(ZoomTrailRun, TrailTimingAndBounds) {
  const auto& changes = run_->pixel_changes;
  for (std::uint32_t r = FrameRetrace(1); r < FrameRetrace(30); ++r)
    EXPECT_EQ(changes.count(r), 0u) << r;
  EXPECT_EQ(changes.count(FrameRetrace(30)), 1u);
  EXPECT_EQ(changes.count(FrameRetrace(887)), 1u);
  std::vector<std::uint32_t> late;
  for (std::uint32_t r : changes) {
    if (r > FrameRetrace(887) && r <= kLastFrame) late.push_back(r);
  }
  EXPECT_EQ(late, std::vector<std::uint32_t>{FrameRetrace(986)});
  EXPECT_EQ(run_->changed_top, 21);
  EXPECT_EQ(run_->changed_bottom, 185);
  EXPECT_EQ(run_->changed_left, 0);
  EXPECT_EQ(run_->changed_right, 319);
}

TEST_F(ZoomTrailRun, FirstFrameDrawsNothing) {
  EXPECT_EQ(At(kWipeEnd).pixels, At(FrameRetrace(1)).pixels);
}

TEST_F(ZoomTrailRun, PasteOverTheTrailAtZ2200) {
  const DisplayFrame& before = At(FrameRetrace(985));
  const DisplayFrame& after = At(FrameRetrace(986));
  int written = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 80 && x < 230 && y >= 40 && y < 140;
      const std::uint8_t b = inside ? PastePicture[(y - 40) * 150 + (x - 80)] : 0;
      const std::uint8_t expected = b != 0 ? b : Pixel(before, x, y);
      ASSERT_EQ(Pixel(after, x, y), expected) << "(" << x << ", " << y << ")";
      if (b != 0 && Pixel(before, x, y) != b) ++written;
    }
  }
  EXPECT_GT(written, 10000);
}

// The rotation reads and writes one entry at a time from 99 down: 12..21 get what 1..10 hold
// after they were rewritten, and entry 11 is never written.
TEST_F(ZoomTrailRun, FirstRotation) {
  const DisplayFrame& f = At(FrameRetrace(1));
  auto red = [](int n) { return 14 * RedProfile[n - 1]; };
  for (int t = 1; t <= 100; ++t) {
    int source;
    if (t <= 10) {
      source = t + 89;
    } else if (t <= 21) {
      source = t + 78;
    } else {
      source = t - 11;
    }
    if (t == 11) {
      EXPECT_EQ(Entry(f, 11), (Colour{red(11), 0, 0}));
    } else {
      EXPECT_EQ(Entry(f, t), (Colour{red(source), 0, 16})) << "entry " << t;
    }
  }
}

// Step n writes rows 100 + n, 101 + n, 100 - n and 101 - n in that order, so step 0 ends with
// 243 on row 100 and 0 on row 101.
TEST_F(ZoomTrailRun, ClosingWipe) {
  const RowColours& first = run_->rows.at(kLastFrame + 1);
  EXPECT_EQ(first[100], 243);
  EXPECT_EQ(first[101], 0);
  EXPECT_NE(first[102], 0);
  EXPECT_NE(first[99], 0);
  for (int n = 1; n <= 98; ++n) {
    const RowColours& rows = run_->rows.at(kLastFrame + 1 + n);
    SCOPED_TRACE(::testing::Message() << "step " << n);
    EXPECT_EQ(rows[101 + n], 243);
    EXPECT_EQ(rows[100 - n], 243);
    for (int y = 101 - n; y <= 100 + n; ++y) EXPECT_EQ(rows[y], 0) << "row " << y;
    if (n < 98) {
      EXPECT_NE(rows[102 + n], 0) << "the trail below is still there";
    }
  }
  const RowColours& end = run_->rows.at(kTotal);
  EXPECT_EQ(end[0], kLeftOver);
  EXPECT_EQ(end[1], kLeftOver);
  EXPECT_EQ(end[2], 243);
  EXPECT_EQ(end[199], 243);
  for (int y = 3; y <= 198; ++y) EXPECT_EQ(end[y], 0) << "row " << y;
}

TEST_F(ZoomTrailRun, EndPalette) {
  const DisplayFrame& f = At(kTotal);
  for (int n = 1; n <= 100; ++n) {
    EXPECT_EQ(Entry(f, n).green, 0) << "entry " << n;
    EXPECT_EQ(Entry(f, n).blue, n == 11 ? 0 : 16) << "entry " << n;
  }
  EXPECT_EQ(Entry(f, 243), (Colour{0, 56, 0}));
}

// Escape is looked at once a frame, after the drawing, and the closing wipe always runs in full.
TEST(ZoomTrailEscape, EndsAtTheNextFrameTest) {
  struct Case {
    std::vector<TestHost::Key> keys;
    std::uint32_t retraces;
  };
  const Case cases[] = {
      {{{0, kEscapePress}}, kWipeEnd + 99},                     // held: one frame, no wait
      {{{500, kEscapePress}}, 500 + 99},                        // seen by the frame after 500
      {{{500, kEscapePress}, {500, kEscapeRelease}}, kTotal},   // gone before the test
      {{{kLastFrame - 1, kEscapePress}}, kLastFrame - 1 + 99},  // the last frame sees it
      {{{kLastFrame, kEscapePress}}, kTotal},                   // z reached 4000 first
  };
  for (const Case& c : cases) {
    const TrailRun run = RunTrail({}, c.keys);
    EXPECT_EQ(run.retraces, c.retraces) << "Escape at " << c.keys[0].retrace;
  }
}

TEST(ZoomTrailEscape, HeldFromTheStart) {
  const TrailRun run = RunTrail({kTotal, kWipeEnd + 99}, {{0, kEscapePress}});
  ASSERT_EQ(run.retraces, kWipeEnd + 99);
  // The opening wipe ran in full, then the closing wipe right after the first frame's drawing.
  EXPECT_EQ(run.rows.at(kWipeEnd)[5], 200);
  EXPECT_EQ(run.rows.at(kWipeEnd)[197], 149);
  const RowColours& step0 = run.rows.at(kWipeEnd + 1);
  EXPECT_EQ(step0[100], 243);
  EXPECT_EQ(step0[101], 0);
  const DisplayFrame& end = *run.frames.at(kWipeEnd + 99);
  const RowColours rows = UniformRows(end.pixels.data());
  EXPECT_EQ(rows[1], kLeftOver);
  EXPECT_EQ(rows[2], 243);
  EXPECT_EQ(rows[199], 243);
  for (int y = 3; y <= 198; ++y) EXPECT_EQ(rows[y], 0) << "row " << y;
  // No rotation ran: entries 1..100 are as the red profile set them.
  for (int n = 1; n <= 100; ++n)
    EXPECT_EQ(Entry(end, n), (Colour{14 * RedProfile[n - 1], 0, 0})) << n;
}

}  // namespace
}  // namespace quob
