// The emulated adapter, keyboard port and retrace clock, through the primitives the programs use.

#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/pc.h"
#include "show/display.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::RunProcedure;
using testing::Snapshot;
using testing::TestHost;

// Runs body as a program on a fresh machine; body runs before any retrace.
template <typename Body>
void OnFreshMachine(TestHost& host, Body body) {
  static Body* current;
  current = &body;
  RunProcedure(host, [] { (*current)(); });
}

TEST(Dac, KeepsTheLowSixBitsOfEachComponent) {
  TestHost host;
  OnFreshMachine(host, [] {
    SetDacEntry(5, 64, 64, 64);
    SetDacEntry(6, 70, 0, 0);
    SetDacEntry(0x107, 1, 2, 3);  // only the index's low byte counts
  });
  const auto& t = g_pc.dac.Entries();
  EXPECT_EQ((std::array<int, 3>{t[15], t[16], t[17]}), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ((std::array<int, 3>{t[18], t[19], t[20]}), (std::array<int, 3>{6, 0, 0}));
  EXPECT_EQ((std::array<int, 3>{t[21], t[22], t[23]}), (std::array<int, 3>{1, 2, 3}));
}

TEST(Dac, PortsAutoIncrementAcrossEntries) {
  TestHost host;
  OnFreshMachine(host, [] {
    g_pc.Out(port::kDacWriteIndex, 254);
    for (int v : {10, 11, 12, 20, 21, 22, 30, 31, 32})
      g_pc.Out(port::kDacData, static_cast<std::uint8_t>(v));
    // Six components wrap the index from 255 to 0.
    const DacColour c254 = GetDacEntry(254);
    EXPECT_EQ(c254.red, 10);
    EXPECT_EQ(c254.blue, 12);
    g_pc.Out(port::kDacReadIndex, 255);
    EXPECT_EQ(g_pc.In(port::kDacData), 20);
    EXPECT_EQ(g_pc.In(port::kDacData), 21);
    EXPECT_EQ(g_pc.In(port::kDacData), 22);
    EXPECT_EQ(g_pc.In(port::kDacData), 30);  // entry 0 follows entry 255
  });
}

TEST(RetraceClock, WaitRetraceTakesOneFrameAndPollRetraceNone) {
  TestHost host;
  OnFreshMachine(host, [] {
    WaitRetrace();
    EXPECT_EQ(g_pc.Retraces(), 1u);  // the program starts in the visible part of frame 0
    WaitRetrace();
    EXPECT_EQ(g_pc.Retraces(), 2u);  // never returns inside the retrace it was called in
    PollRetrace();
    PollRetrace();
    EXPECT_EQ(g_pc.Retraces(), 2u);  // inside a retrace a poll returns at once
  });
}

TEST(RetraceClock, FlagReadsOneForExactlyTheFirstReadsOfAnInterval) {
  TestHost host;
  OnFreshMachine(host, [] {
    // Frame 0 is visible: the read finds 0, and retrace 1 begins right after it.
    EXPECT_EQ(g_pc.In(port::kInputStatus1) & 0x08, 0);
    EXPECT_EQ(g_pc.Retraces(), 1u);
    int ones = 0;
    while (g_pc.In(port::kInputStatus1) & 0x08) ++ones;
    EXPECT_EQ(ones, kRetraceStatusReads);
    EXPECT_EQ(g_pc.Retraces(), 2u);  // the read that found 0 began the next interval
    // WaitRetrace returns after read 1 of an interval: 63 more polls stay in it, the 64th doesn't.
    WaitRetrace();
    EXPECT_EQ(g_pc.Retraces(), 3u);
    for (int i = 0; i < kRetraceStatusReads - 1; ++i) PollRetrace();
    EXPECT_EQ(g_pc.Retraces(), 3u);
    PollRetrace();
    EXPECT_EQ(g_pc.Retraces(), 4u);
  });
}

TEST(RetraceClock, HostSeesEveryRetraceWithTheStartLatchedThere) {
  TestHost host;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> seen;
  host.on_retrace = [&](Pc& pc) { seen.emplace_back(pc.Retraces(), pc.LatchedStart()); };
  OnFreshMachine(host, [] {
    SetVideoMode(0x13);
    SetDisplayStart(16000);
    WaitRetrace();
    SetDisplayStart(0);
    WaitRetrace();
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<std::uint32_t, std::uint16_t>{1, 16000}));
  EXPECT_EQ(seen[1], (std::pair<std::uint32_t, std::uint16_t>{2, 0}));
}

TEST(Keyboard, EscDownFollowsTheLastScanCode) {
  struct Case {
    std::vector<std::uint8_t> codes;
    bool down;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{0x01}, true},
      {{0x01, 0x81}, false},        // released, no other key
      {{0x01, 0x1E}, false},        // another key while Escape is held
      {{0x01, 0x1E, 0x9E}, false},  // and released again
      {{0x1E, 0x01}, true},
  };
  for (const Case& c : cases) {
    TestHost host;
    for (std::uint8_t code : c.codes) host.keys.push_back({0, code});
    static bool down;
    RunProcedure(host, [] { down = EscDown(); });
    EXPECT_EQ(down, c.down) << "after " << c.codes.size() << " codes";
  }
}

TEST(VideoModes, ModeSetLoadsTheDefaultPaletteAndUnchainKeepsIt) {
  TestHost host;
  static Dac::Table after_unchain, after_mode_set;
  OnFreshMachine(host, [] {
    SetVideoMode(0x13);
    SetDacEntry(1, 1, 2, 3);
    UnchainScreen();
    after_unchain = g_pc.dac.Entries();
    SetVideoMode(0x13);
    after_mode_set = g_pc.dac.Entries();
  });
  EXPECT_EQ(after_unchain[3], 1);
  EXPECT_EQ(after_unchain[5], 3);
  EXPECT_EQ(after_mode_set, DefaultPalette());
  // Spot checks of the adapter's table: blue, brown, white, a grey, the first hue, black at 255.
  const Dac::Table d = DefaultPalette();
  auto entry = [&](int i) { return std::array<int, 3>{d[i * 3], d[i * 3 + 1], d[i * 3 + 2]}; };
  EXPECT_EQ(entry(1), (std::array<int, 3>{0, 0, 42}));
  EXPECT_EQ(entry(6), (std::array<int, 3>{42, 21, 0}));
  EXPECT_EQ(entry(15), (std::array<int, 3>{63, 63, 63}));
  EXPECT_EQ(entry(23), (std::array<int, 3>{24, 24, 24}));
  EXPECT_EQ(entry(40), (std::array<int, 3>{63, 0, 0}));
  EXPECT_EQ(entry(255), (std::array<int, 3>{0, 0, 0}));
}

TEST(VideoModes, UnchainClearsEveryPlaneAndSwitchesAddressing) {
  TestHost host;
  OnFreshMachine(host, [] {
    SetVideoMode(0x13);
    Screen13::Fill(0, 65536, 7);
    UnchainScreen();
    EXPECT_TRUE(g_pc.Unchained());
    EXPECT_EQ(g_pc.crtc.Register(Crtc::kUnderlineLocation) & 0x40, 0);
    EXPECT_NE(g_pc.crtc.Register(Crtc::kModeControl) & 0x40, 0);
    for (std::uint32_t i = 0; i < VideoMemory::kPlaneBytes * 4; ++i) {
      ASSERT_EQ(g_pc.vram.Plane4()[i], 0) << "byte " << i;
    }
    // Planar writes go to the planes the mask enables.
    SetPlaneMask(0x05);
    PlanarScreen::Write(10, 9);
    EXPECT_EQ(g_pc.vram.PlaneByte(0, 10), 9);
    EXPECT_EQ(g_pc.vram.PlaneByte(1, 10), 0);
    EXPECT_EQ(g_pc.vram.PlaneByte(2, 10), 9);
    EXPECT_EQ(g_pc.vram.PlaneByte(3, 10), 0);
  });
}

TEST(Screen13, OffsetsWrapAndBytesPastTheScreenAreNotShown) {
  TestHost host;
  OnFreshMachine(host, [] {
    SetVideoMode(0x13);
    const DisplayFrame before = Snapshot(g_pc);
    Screen13::Fill(64000, 1536, 200);
    EXPECT_EQ(Snapshot(g_pc).pixels, before.pixels);
    Screen13::WriteWord(65535, 0x0B0A);  // the high byte wraps to offset 0
    EXPECT_EQ(Screen13::Read(65535), 0x0A);
    EXPECT_EQ(Snapshot(g_pc).pixels[0], 0x0B);
    Screen13::Write(320 * 199 + 319, 42);
    EXPECT_EQ(Snapshot(g_pc).pixels[63999], 42);
  });
}

TEST(TextMode, LineCharactersJoinAcrossCellsAndOthersKeepTheirGap) {
  TestHost host;
  OnFreshMachine(host, [] {
    SetVideoMode(0x03);
    for (int c = 0; c < 3; ++c) TextScreen::SetCell(c, 0, 0xC4, 0x07);
    for (int c = 0; c < 2; ++c) TextScreen::SetCell(c, 1, 0xDB, 0x07);
    TextScreen::SetCell(0, 2, 0xE0, 0x07);
    TextScreen::SetCell(1, 2, 0xE0, 0x07);
  });
  const DisplayFrame f = Snapshot(g_pc);
  ASSERT_EQ(f.width, 720);
  auto px = [&](int x, int y) { return f.pixels[static_cast<std::size_t>(y) * 720 + x]; };
  // Find the scan line of 0xC4's stroke, then check it runs through all 27 pixels.
  int stroke = -1;
  for (int y = 0; y < 16 && stroke < 0; ++y) {
    if (px(0, y) == 7) stroke = y;
  }
  ASSERT_GE(stroke, 0);
  for (int x = 0; x < 27; ++x) EXPECT_EQ(px(x, stroke), 7) << "x " << x;
  // The full block 0xDB is in 0xC0..0xDF too: no gap between its cells.
  for (int x = 0; x < 18; ++x) EXPECT_EQ(px(x, 16 + 8), 7) << "x " << x;
  // 0xE0 leaves the ninth column blank in every line.
  for (int y = 32; y < 48; ++y) EXPECT_EQ(px(8, y), 0) << "line " << y - 32;
}

TEST(TextMode, GlyphBitsRunLeftToRightInTheCellsColours) {
  TestHost host;
  OnFreshMachine(host, [] {
    SetVideoMode(0x03);
    HideCursor();
    // Line y sets one bit, moving right: bit 7 is the leftmost pixel.
    std::uint8_t diagonal[16];
    for (int y = 0; y < 16; ++y) diagonal[y] = static_cast<std::uint8_t>(0x80 >> (y & 7));
    LoadGlyphs(0xC1, 1, diagonal);
    LoadGlyphs('B', 1, diagonal);
    TextScreen::SetCell(0, 0, 0xC1, 0x1E);
    TextScreen::SetCell(1, 0, 'B', 0x1E);
  });
  const DisplayFrame f = Snapshot(g_pc);
  auto px = [&](int x, int y) { return f.pixels[static_cast<std::size_t>(y) * 720 + x]; };
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const int expected = x == (y & 7) ? 14 : 1;
      EXPECT_EQ(px(x, y), expected) << "0xC1 x " << x << " line " << y;
      EXPECT_EQ(px(9 + x, y), expected) << "'B' x " << x << " line " << y;
    }
    // 0xC1 repeats its eighth column in the ninth; 'B' leaves it as background.
    EXPECT_EQ(px(8, y), (y & 7) == 7 ? 14 : 1) << "line " << y;
    EXPECT_EQ(px(17, y), 1) << "line " << y;
  }
}

TEST(TextMode, ModeSetClearsToSpacesWithTheCursorOnAtTheTopLeft) {
  TestHost host;
  OnFreshMachine(host, [] {
    TextScreen::SetCell(5, 5, 'X', 0x1F);
    SetVideoMode(0x02);
    EXPECT_EQ(TextScreen::Read((5 * 80 + 5) * 2), ' ');
    EXPECT_EQ(TextScreen::Read((5 * 80 + 5) * 2 + 1), 0x07);
    EXPECT_EQ(g_pc.crtc.CursorLocation(), 0);
    EXPECT_EQ(g_pc.crtc.Register(Crtc::kCursorStart) & Crtc::kCursorDisable, 0);
    HideCursor();
    EXPECT_NE(g_pc.crtc.Register(Crtc::kCursorStart) & Crtc::kCursorDisable, 0);
  });
}

TEST(TextMode, LoadGlyphsChangesEveryCellShowingTheCode) {
  TestHost host;
  OnFreshMachine(host, [] {
    TextScreen::SetCell(0, 0, 'A', 0x07);
    TextScreen::SetCell(79, 24, 'A', 0x07);
    std::uint8_t solid[16];
    std::fill(std::begin(solid), std::end(solid), 0xFF);
    LoadGlyphs('A', 1, solid);
  });
  const DisplayFrame f = Snapshot(g_pc);
  auto px = [&](int x, int y) { return f.pixels[static_cast<std::size_t>(y) * 720 + x]; };
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(px(7, y), 7);
    EXPECT_EQ(px(79 * 9 + 7, 384 + y), 7);
  }
}

}  // namespace
}  // namespace quob
