// The module player over libxmp: the six operations, what they accept and refuse, and what the
// mixer makes of them, heard through the capture's mixer on the virtual clock.

#include "player/module_player.h"

#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/virtual_clock_audio.h"
#include "runtime/runtime.h"
#include "show/display.h"
#include "support/mod_fixture.h"
#include "support/run_tool.h"
#include "support/test_host.h"

namespace quob {
namespace {

using testing::BuildMod;
using testing::ModLayout;
using testing::TempDir;
using testing::TonePattern;
using testing::WriteFileBytes;

// 44,100 sample frames a second at 630 a retrace make 70 retraces a second, which is why tests
// write durations as 70 * seconds.
constexpr int kFramesPerRetrace = kSampleFramesPerRetrace;

// A test host with the capture's mixer: every retrace adds 630 stereo sample frames.
class AudioHost : public testing::TestHost {
 public:
  VirtualClockAudio audio;
  // Interleaved left and right samples of the whole run, so sample frame f sits at indexes 2f and
  // 2f + 1, and the block of retrace r starts at frame r * 630.
  std::vector<std::int16_t> samples;

  AudioOutput* Audio() override { return &audio; }
  // The block is rendered and stored before the base class gets the retrace, so the recording
  // already holds this retrace's sound when the base handler runs.
  void OnRetrace(Pc& pc) override {
    std::array<std::int16_t, kFramesPerRetrace * 2> block;
    audio.RenderRetrace(block.data());
    samples.insert(samples.end(), block.begin(), block.end());
    TestHost::OnRetrace(pc);
  }

  int Frames() const { return static_cast<int>(samples.size() / 2); }
  // Mean absolute sample over [from, to) sample frames, both channels.
  double Level(int from, int to) const {
    to = std::min(to, Frames());
    if (to <= from) return 0;
    double sum = 0;
    for (int i = from * 2; i < to * 2; ++i) sum += std::abs(samples[i]);
    return sum / (2.0 * (to - from));
  }
  double LevelAtSeconds(double from, double to) const {
    return Level(static_cast<int>(from * 44100), static_cast<int>(to * 44100));
  }
  // Demands exact zeros in both channels, not merely a low level. It is also true when the start
  // lies at or past the end of the recording, so a test must run enough retraces for the answer to
  // mean anything.
  bool SilentFrom(int from) const {
    for (std::size_t i = static_cast<std::size_t>(from) * 2; i < samples.size(); ++i) {
      if (samples[i] != 0) return false;
    }
    return true;
  }
  // Compares the whole event text, so an expected load event has to spell out the result too:
  // "PlayerLoad song.mod 4" doesn't match a load that ended in 0.
  int Count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e.second == event;
    return n;
  }
};

// The song procedure's script, set by each test before it runs the procedure.
struct Script {
  std::string name = "song.mod";
  CardCode card = 0;
  std::uint16_t loop = 1;
  int retraces = 70;
  // A volume set just before the wait of the given retrace, counted from 0. With retrace 10 the
  // change comes after ten waits, and the block at sample frame 6,300 is the first to carry it.
  struct Volume {
    int retrace;
    std::uint8_t volume;
  };
  std::vector<Volume> volumes;
  int stop_at = -1;
};
// The procedure is run through a plain function pointer and takes no arguments, so its settings
// reach it through this global.
Script g_script;

// Opens, loads and starts without looking at any result, so a refused card or file still runs
// through every retrace and the test can listen to the silence.
void PlayScript() {
  PlayerOpen(g_script.card, 0, 0, 0);
  PlayerLoad(g_script.name);
  PlayerStart(g_script.loop);
  PlayerSetVolume(64);
  // Changes for retrace r are made before the wait that ends it. A step at retrace 0 therefore
  // replaces the volume 64 set above before any sound is mixed.
  for (int r = 0; r < g_script.retraces; ++r) {
    for (const auto& v : g_script.volumes) {
      if (v.retrace == r) PlayerSetVolume(v.volume);
    }
    if (r == g_script.stop_at) PlayerStop();
    WaitRetrace();
  }
}

class PlayerTest : public ::testing::Test {
 protected:
  // The script is global, so it is reset for each test. Tests that loop over several cases in one
  // body keep the script between them and must reset what they append to.
  void SetUp() override { g_script = Script{}; }

  void Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_ / name, bytes);
  }
  // Returns the procedure's exit code: 0 for a normal end. The temporary directory is passed along
  // so that bare names such as song.mod are found there.
  int Run(AudioHost& host) { return testing::RunProcedure(host, PlayScript, dir_.path().c_str()); }

  TempDir dir_;
};

// --- Accepted forms -------------------------------------------------------------------------

struct FormCase {
  const char* signature;
  int channels;
  bool fifteen;
};

class PlayerFormTest : public PlayerTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(PlayerFormTest, LoadsWithTheChannelCountOfItsSignatureAndPlays) {
  const FormCase c = GetParam();
  ModLayout layout;
  layout.signature = c.signature;
  layout.channels = c.channels;
  layout.fifteen_instruments = c.fifteen;
  layout.patterns = {TonePattern()};
  layout.orders = {0};
  Write("song.mod", BuildMod(layout));

  AudioHost host;
  host.on_retrace = [&](Pc&) {
    // The first retrace comes after the script has opened, loaded and started, so the results can
    // already be read here, while the player is still open.
    if (g_pc.Retraces() == 1) {
      EXPECT_EQ(PlayerLoadResult(), c.channels);
      EXPECT_TRUE(PlayerPlaying());
    }
  };
  g_script.retraces = 20;
  EXPECT_EQ(Run(host), 0);
  EXPECT_GT(host.Level(0, host.Frames()), 500.0) << "the tone is heard";
  // The event ends in the load result, which for an accepted file is its channel count, for
  // example "PlayerLoad song.mod 6" for 6CHN.
  const std::string load = "PlayerLoad song.mod " + std::to_string(c.channels);
  EXPECT_EQ(host.Count(load), 1);
}

INSTANTIATE_TEST_SUITE_P(Signatures, PlayerFormTest,
                         ::testing::Values(FormCase{"M.K.", 4, false}, FormCase{"FLT4", 4, false},
                                           FormCase{"M!K!", 4, false}, FormCase{"4CHN", 4, false},
                                           FormCase{"6CHN", 6, false}, FormCase{"FLT8", 8, false},
                                           FormCase{"8CHN", 8, false}, FormCase{"CD81", 8, false},
                                           FormCase{"OCTA", 8, false},
                                           // No signature: the 15-instrument form, four channels.
                                           FormCase{"", 4, true}),
                         [](const auto& info) {
                           // GoogleTest wants unique, non-empty names of letters, digits and
                           // underscores. Dropping the punctuation would turn both M.K. and M!K!
                           // into MK; spelled out they become MDotKDot and MBangKBang, and the
                           // case with an empty signature gets a name of its own.
                           std::string n =
                               info.param.fifteen ? "FifteenInstruments" : info.param.signature;
                           std::string name;
                           for (char ch : n) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) {
                               name += ch;
                             } else if (ch == '!') {
                               name += "Bang";
                             } else {
                               name += "Dot";
                             }
                           }
                           return name;
                         });

// --- Refused files --------------------------------------------------------------------------

// A valid module of another tracker format, an empty XM, padded so that it also has the shape
// of a 15-instrument MOD: only the loader libxmp picks tells it apart.
std::string OtherFormat() {
  std::string x = "Extended Module: ";
  // The title field is 20 bytes: 12 of text and 8 of padding. Every field has to keep its exact
  // width, because the later ones are found by offset.
  x += std::string("other format") + std::string(8, '\0');
  x += '\x1a';
  x += std::string(20, '\0');  // tracker name
  // Appends little-endian, low byte first, so 0x0104 is stored as 04 01. The 32-bit helper builds
  // on it with the low half first: 276 becomes 14 01 00 00.
  auto put16 = [&](int v) {
    x += static_cast<char>(v & 0xFF);
    x += static_cast<char>(v >> 8);
  };
  auto put32 = [&](int v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(0x0104);
  // The header size counts from this field itself, at offset 60, so the pattern header is expected
  // at 60 + 276 = 336. The 16 bytes of fields and the 256-byte order table that follow end exactly
  // there.
  put32(276);
  put16(1);  // song length
  put16(0);  // restart
  put16(8);  // channels
  put16(1);  // patterns
  put16(0);  // instruments
  put16(1);  // linear frequencies
  put16(6);
  put16(125);
  x += std::string(256, '\0');
  put32(9);  // pattern header: no packed data
  x += '\0';
  put16(64);
  put16(0);
  // The XM data ends at byte 345. Padding brings the file to the 600-byte header of a
  // 15-instrument MOD plus one 1,024-byte pattern of four channels, 64 rows and four bytes a cell.
  x.resize(600 + 1024, '\0');
  // Offset 470 is 20 bytes of title plus 15 instrument headers of 30 bytes. It lies in the padding
  // behind the XM data, so setting it doesn't disturb the XM reading.
  x[470] = 1;  // the 15-instrument form's song length
  return x;
}

// The smallest accepted song, one pattern played once. The refused files below are mostly this one
// with a single thing changed, so that the change alone accounts for the refusal.
std::string GoodSong() {
  ModLayout layout;
  layout.patterns = {TonePattern()};
  layout.orders = {0};
  return BuildMod(layout);
}

struct RefusedCase {
  const char* what;
  // Builds the file's contents. Null means that no file is written at all, which differs from
  // Empty, where a file of zero bytes exists.
  std::string (*bytes)();
};

class PlayerRefusedTest : public PlayerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PlayerRefusedTest, LeavesNoModuleAndTheShowSilent) {
  const RefusedCase c = GetParam();
  if (c.bytes) Write("song.mod", c.bytes());
  AudioHost host;
  // Set by the callback so that a run without a first retrace fails the test instead of passing
  // with its checks skipped.
  bool checked = false;
  host.on_retrace = [&](Pc&) {
    if (g_pc.Retraces() != 1) return;
    checked = true;
    EXPECT_NE(PlayerCardInUse(), 0) << "the player itself stays open";
    EXPECT_EQ(PlayerLoadResult(), 0);
    EXPECT_FALSE(PlayerPlaying()) << "PlayerStart does nothing without a module";
  };
  g_script.retraces = 10;
  EXPECT_EQ(Run(host), 0);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(host.SilentFrom(0));
  // A refused load is still reported once, with 0 as its result.
  EXPECT_EQ(host.Count("PlayerLoad song.mod 0"), 1);
  EXPECT_EQ(host.console, "") << "no message";
}

std::string Truncated() {
  const std::string s = GoodSong();
  return s.substr(0, s.size() - 1);  // one byte of sample data short
}
// 1,084 bytes are the whole header of a 31-instrument module: title 20, instruments 31 * 30, song
// length and restart 2, orders 128, signature 4. The patterns and samples it calls for are gone.
std::string HeaderOnly() { return GoodSong().substr(0, 1084); }
std::string Empty() { return ""; }
// One byte over the limit, with an otherwise valid song in front. The test of a file at exactly
// the limit shows that the zero padding by itself is accepted, so only the size can cause this
// refusal.
std::string OverTheBound() {
  std::string s = GoodSong();
  s.resize(kMaxModuleBytes + 1, '\0');
  return s;
}
std::string NoSongLength() {
  std::string s = GoodSong();
  // The song length byte follows the title and 31 instrument headers: 20 + 31 * 30 = 950.
  s[950] = 0;
  return s;
}
std::string OrderPastTheLastPattern() {
  std::string s = GoodSong();
  // The order table starts at 952. Entry 5 lies behind the song's single order, so the bad value
  // 128 would never be reached in playing, yet the file is refused for it.
  s[952 + 5] = static_cast<char>(0x80);
  return s;
}
std::string UnknownSignature() {
  // A 31-instrument module with a signature the player doesn't know is read as the older
  // form, which it is not.
  std::string s = GoodSong();
  s.replace(1080, 4, "WHAT");
  return s;
}

INSTANTIATE_TEST_SUITE_P(Files, PlayerRefusedTest,
                         ::testing::Values(RefusedCase{"Missing", nullptr},
                                           RefusedCase{"Empty", Empty},
                                           RefusedCase{"Truncated", Truncated},
                                           RefusedCase{"HeaderOnly", HeaderOnly},
                                           RefusedCase{"OverTheBound", OverTheBound},
                                           RefusedCase{"NoSongLength", NoSongLength},
                                           RefusedCase{"BadOrder", OrderPastTheLastPattern},
                                           RefusedCase{"UnknownSignature", UnknownSignature},
                                           RefusedCase{"OtherTrackerFormat", OtherFormat}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(PlayerTest, TheOtherFormatFixtureIsOneLibxmpWouldPlay) {
  // Guards the refusal above: libxmp on its own takes the file.
  const std::string xm = OtherFormat();
  xmp_context xmp = xmp_create_context();
  // xmp_load_module_from_memory returns 0 on success. Should libxmp stop accepting this fixture,
  // the refusal test would still pass but no longer show that the player itself turns the format
  // away.
  EXPECT_EQ(xmp_load_module_from_memory(xmp, xm.data(), static_cast<long>(xm.size())), 0);
  xmp_free_context(xmp);
}

TEST_F(PlayerTest, AFileAtTheSizeBoundStillLoads) {
  std::string s = GoodSong();
  s.resize(kMaxModuleBytes, '\0');
  Write("song.mod", s);
  AudioHost host;
  g_script.retraces = 2;
  Run(host);
  EXPECT_EQ(host.Count("PlayerLoad song.mod 4"), 1);
}

TEST_F(PlayerTest, NamesOverOneHundredTwentySevenCharactersAreRefusedNotCut) {
  const std::string name127(127, 'n');
  Write(name127, GoodSong());
  // Only the 127-character file exists. A player that cut the 128-character name would open that
  // file and play it, so the long name must cause no open event for the short one as well as
  // silence.
  for (const std::string& name : {name127 + "x", name127}) {
    SCOPED_TRACE(name.size());
    AudioHost host;
    g_script.name = name;
    g_script.retraces = 4;
    Run(host);
    const bool accepted = name.size() <= kMaxModuleNameLength;
    EXPECT_EQ(host.Count("PlayerLoad " + name + (accepted ? " 4" : " 0")), 1);
    EXPECT_EQ(host.Count("FileOpen " + name127 + " ok"), accepted ? 1 : 0);
    EXPECT_EQ(host.SilentFrom(0), !accepted);
  }
}

TEST_F(PlayerTest, ALoadStopsAndFreesTheModuleThatPlays) {
  Write("song.mod", GoodSong());
  AudioHost host;
  // The procedure below has to convert to a plain function pointer, so its lambda can't capture
  // and reports through a static. Starting from true makes the test fail if the reload is never
  // reached.
  static bool playing_after_reload;
  playing_after_reload = true;
  // With no retraces of its own the script only opens, loads, starts and sets the volume. The
  // procedure then does the waiting around the second load.
  g_script.retraces = 0;
  auto reload = [] {
    PlayScript();
    for (int r = 0; r < 20; ++r) WaitRetrace();
    PlayerLoad("missing.mod");
    playing_after_reload = PlayerPlaying();
    for (int r = 0; r < 20; ++r) WaitRetrace();
  };
  testing::RunProcedure(host, reload, dir_.path().c_str());
  EXPECT_FALSE(playing_after_reload);
  EXPECT_GT(host.Level(0, 20 * kFramesPerRetrace), 500.0);
  // The reload falls after 20 blocks. One more block is allowed for the change, so silence is
  // required from sample frame 21 * 630 = 13,230 to the end of the 40 blocks.
  EXPECT_TRUE(host.SilentFrom(20 * kFramesPerRetrace + kFramesPerRetrace));
}

// Other trackers mark their files at offset 0, where a MOD keeps its title: a valid signature at
// offset 1080 still makes the file a MOD.
TEST_F(PlayerTest, AValidSignatureLoadsWhateverTheTitleSays) {
  for (const std::string& title : {std::string("Extended Module: quob"), std::string("IMPMquob"),
                                   std::string("MTM\x10quob", 8)}) {
    SCOPED_TRACE(title);
    std::string mod = GoodSong();
    // Overwrites as many bytes as it puts in, so the signature stays at offset 1080. The first
    // title is 21 characters long, and its last one runs over into the name of the first sample.
    mod.replace(0, title.size(), title);
    Write("song.mod", mod);
    AudioHost host;
    g_script.retraces = 20;
    EXPECT_EQ(Run(host), 0);
    EXPECT_EQ(host.Count("PlayerLoad song.mod 4"), 1);
    EXPECT_GT(host.Level(0, host.Frames()), 500.0) << "the tone is heard";
  }
}

// --- Volume ---------------------------------------------------------------------------------

TEST_F(PlayerTest, VolumeAboveSixtyFourCountsAsSixtyFour) {
  Write("song.mod", GoodSong());
  std::vector<double> full;
  for (std::uint8_t v : {64, 65, 200, 255}) {
    SCOPED_TRACE(int{v});
    AudioHost host;
    // Half volume first, so that a refused value can't pass for full volume.
    g_script.volumes = {{0, 32}, {10, v}};
    g_script.retraces = 20;
    std::uint8_t taken = 0;
    host.on_retrace = [&](Pc&) {
      // Retrace 11 is the first to come after the step scripted for retrace 10.
      if (g_pc.Retraces() == 11) taken = PlayerVolume();
    };
    Run(host);
    EXPECT_EQ(taken, 64);
    // Half volume is measured over blocks 2 to 9 and the new volume from block 12 on, leaving out
    // the start of the tone and the blocks around the change. Full volume must come to twice the
    // half level, within a tenth of that half level.
    const double half = host.Level(2 * kFramesPerRetrace, 10 * kFramesPerRetrace);
    full.push_back(host.Level(12 * kFramesPerRetrace, host.Frames()));
    EXPECT_GT(half, 500.0);
    EXPECT_NEAR(full.back(), 2 * half, half * 0.1);
  }
  // The runs differ only in the value passed. If all four count as 64 the mixed sound is the same,
  // so the levels must match exactly and not just closely.
  for (double level : full) EXPECT_DOUBLE_EQ(level, full[0]);
}

// A tone that holds its level, at the given tempo (speed 6): a tick lasts 882 sample frames at
// tempo 125, longer than a retrace's 630, and 3,445 at tempo 32, over five retraces.
std::string ToneAtTempo(int tempo) {
  ModLayout layout;
  // A MOD cell holds one effect, so the volume goes on channel 0 with the note and the tempo on
  // channel 1 of the same row. That effect sets the tempo from 32 upwards and the speed below,
  // which makes 32 the slowest tempo a song can ask for.
  layout.patterns = {{{0, 0, testing::kPeriodC2, 1, testing::kEffectSetVolume, 64},
                      {0, 1, 0, 0, testing::kEffectSetSpeed, tempo}}};
  layout.orders = {0};
  return BuildMod(layout);
}

// Each step of a fade, one a retrace, is heard in the sound of the very next retrace, however
// long the player's ticks are.
TEST_F(PlayerTest, EachVolumeStepIsHeardInTheNextRetracesSoundAtAnyTempo) {
  struct Step {
    int retrace;
    std::uint8_t volume;
  };
  const std::vector<Step> steps = {{40, 48}, {41, 32}, {42, 16}, {43, 8}, {44, 1}, {45, 0}};
  for (const int tempo : {125, 32}) {
    SCOPED_TRACE(tempo);
    Write("song.mod", ToneAtTempo(tempo));
    AudioHost host;
    // The script outlives each pass of this loop, so the steps are cleared before they are added
    // again.
    g_script.volumes.clear();
    for (const Step& s : steps) g_script.volumes.push_back({s.retrace, s.volume});
    g_script.retraces = 50;
    Run(host);
    // The reference level comes from blocks 20 to 39, before the first step at 40 and well clear
    // of the start of the tone.
    const double full = host.Level(20 * kFramesPerRetrace, 40 * kFramesPerRetrace);
    ASSERT_GT(full, 500.0);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.retrace);
      // Set before the wait that ends the frame: the sound that frame carries, mixed at the
      // retrace that follows.
      const int from = s.retrace * kFramesPerRetrace;
      const double level = host.Level(from, from + kFramesPerRetrace);
      // Step 42, for example, sets volume 16, so the block from frame 26,460 must have 16 / 64 =
      // 0.25 of the full level, give or take 0.05. A volume taken up only at the next tick would
      // miss this at tempo 32, where a tick spans several steps.
      EXPECT_NEAR(level / full, s.volume / 64.0, 0.05);
    }
    EXPECT_TRUE(host.SilentFrom(45 * kFramesPerRetrace)) << "volume 0 is silence at once";
  }
}

// --- Looping --------------------------------------------------------------------------------

// Two eight-row patterns at speed 6: the song lasts 96 ticks, 1.92 s.
std::string TwoPatternSong(std::uint8_t restart) {
  ModLayout layout;
  layout.patterns = {TonePattern(64), TonePattern(64)};
  layout.orders = {0, 1};
  layout.restart = restart;
  return BuildMod(layout);
}
constexpr double kTwoPatternSeconds = 1.92;

TEST_F(PlayerTest, LoopOnKeepsPlayingFarPastTheSongsLength) {
  Write("song.mod", TwoPatternSong(0));
  AudioHost host;
  g_script.retraces = 70 * 20;  // ten times the song
  bool playing_at_end = false;
  host.on_retrace = [&](Pc&) {
    if (g_pc.Retraces() == 70 * 20) playing_at_end = PlayerPlaying();
  };
  Run(host);
  EXPECT_TRUE(playing_at_end);
  // Half-second windows cover the first 19.5 of the 20 seconds. Checking each one shows a song
  // that falls silent for a pass, which one average over the whole run could hide.
  for (double t = 0; t < 19.5; t += 0.5) {
    EXPECT_GT(host.LevelAtSeconds(t, t + 0.5), 500.0) << "at " << t << " s";
  }
}

TEST_F(PlayerTest, LoopOffStopsAtTheEndOfTheSong) {
  Write("song.mod", TwoPatternSong(0));
  // Only the low eight bits of the argument count: 0x100 is loop off.
  for (std::uint16_t loop : {0, 0x100}) {
    SCOPED_TRACE(loop);
    AudioHost host;
    g_script.loop = loop;
    g_script.retraces = 70 * 4;
    // Starts as true, so a callback that never sees the last retrace can't pass for a song that
    // stopped.
    bool playing_at_end = true;
    host.on_retrace = [&](Pc&) {
      if (g_pc.Retraces() == 70 * 4) playing_at_end = PlayerPlaying();
    };
    Run(host);
    EXPECT_FALSE(playing_at_end);
    // The sound must last until just before the end at 1.92 s and be exactly zero from 1.95 s on.
    // The 0.03 s between are about two retraces of room for the end to take effect.
    EXPECT_GT(host.LevelAtSeconds(kTwoPatternSeconds - 0.2, kTwoPatternSeconds - 0.05), 500.0);
    EXPECT_TRUE(host.SilentFrom(static_cast<int>((kTwoPatternSeconds + 0.03) * 44100)));
  }
}

TEST_F(PlayerTest, LoopOnGoesOnFromTheRestartPosition) {
  // Three patterns at three levels; the restart position is the second.
  ModLayout layout;
  layout.patterns = {TonePattern(64), TonePattern(32), TonePattern(16)};
  layout.orders = {0, 1, 2};
  layout.restart = 1;
  Write("song.mod", BuildMod(layout));
  AudioHost host;
  g_script.retraces = 70 * 5;
  Run(host);
  // Each pattern lasts eight rows of six ticks of 20 ms, 0.96 s. The windows start 0.1 s into a
  // pattern and stop 0.06 s before its end, so none mixes two levels.
  const double loud = host.LevelAtSeconds(0.1, 0.9);
  const double middle = host.LevelAtSeconds(1.06, 1.86);
  const double quiet = host.LevelAtSeconds(2.02, 2.82);
  EXPECT_GT(loud, middle * 1.5);
  EXPECT_GT(middle, quiet * 1.5);
  // At 2.88 s the order list ends: position 1 again, not position 0.
  EXPECT_NEAR(host.LevelAtSeconds(2.98, 3.78), middle, middle * 0.05);
  EXPECT_NEAR(host.LevelAtSeconds(3.94, 4.74), quiet, quiet * 0.05);
}

TEST_F(PlayerTest, ARestartPastTheSongLengthStartsOverAtTempoAndSpeedReset) {
  // Position 0 at speed 6: four loud rows, four silent; position 1 sets speed 12 and plays its
  // eight rows at a middle level.
  ModLayout layout;
  layout.patterns = {{{0, 0, testing::kPeriodC2, 1, testing::kEffectSetVolume, 64},
                      {4, 0, 0, 0, testing::kEffectSetVolume, 0}},
                     {{0, 0, testing::kPeriodC2, 1, testing::kEffectSetVolume, 32},
                      {0, 1, 0, 0, testing::kEffectSetSpeed, 12}}};
  layout.orders = {0, 1};
  // The song has positions 0 and 1, so 2 is the first restart value past its end and 0x7F one far
  // beyond it. Both must behave alike.
  for (std::uint8_t restart : {2, 0x7F}) {
    SCOPED_TRACE(int{restart});
    layout.restart = restart;
    Write("song.mod", BuildMod(layout));
    AudioHost host;
    g_script.retraces = 70 * 4;
    Run(host);
    // 0..0.48 s loud, 0.48..0.96 s silent, 0.96..2.88 s middle; then position 0 again at speed
    // 6: loud to 3.36 s and silent after it (at speed 12 it would stay loud to 3.84 s).
    EXPECT_GT(host.LevelAtSeconds(0.05, 0.45), 500.0);
    EXPECT_LT(host.LevelAtSeconds(0.55, 0.9), 1.0);
    EXPECT_GT(host.LevelAtSeconds(2.95, 3.3), 500.0);
    EXPECT_LT(host.LevelAtSeconds(3.45, 3.8), 1.0);
  }
}

// --- Closed player --------------------------------------------------------------------------

void NotOpened() {
  PlayerLoad("song.mod");
  PlayerStart(1);
  PlayerSetVolume(10);
  PlayerStop();
  PlayerClose();
  WaitRetrace();
}

// Card 4 is one that the player refuses, so the same calls must have no more effect after this
// open than with no open at all.
void RefusedOpen() {
  PlayerOpen(4, 0x220, 5, 1);
  NotOpened();
}

TEST_F(PlayerTest, EveryOperationIsANoOpWhileClosed) {
  Write("song.mod", GoodSong());
  for (auto procedure : {NotOpened, RefusedOpen}) {
    AudioHost host;
    bool checked = false;
    host.on_retrace = [&](Pc&) {
      checked = true;
      EXPECT_EQ(PlayerCardInUse(), 0);
      EXPECT_EQ(PlayerLoadResult(), 0);
      EXPECT_FALSE(PlayerPlaying());
      // A successful open puts PlayerClose at the head of the exit chain. An empty chain here
      // shows that neither the refused open nor the direct close touched it.
      EXPECT_EQ(ExitChain::Head(), nullptr);
    };
    EXPECT_EQ(testing::RunProcedure(host, procedure, dir_.path().c_str()), 0);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(host.audio.IsOpen());
    EXPECT_EQ(host.Count("FileOpen song.mod ok"), 0) << "the load never touched the file";
    EXPECT_EQ(host.Count("PlayerClose"), 0);
    EXPECT_TRUE(host.SilentFrom(0));
  }
}

// --- Open -----------------------------------------------------------------------------------

struct CardCase {
  CardCode card;
  int rate_hz;
  int channels;
};

class PlayerCardTest : public PlayerTest, public ::testing::WithParamInterface<CardCase> {};

TEST_P(PlayerCardTest, OpensTheSystemsOutputAtTheCardsDefaults) {
  const CardCase c = GetParam();
  Write("song.mod", GoodSong());
  AudioHost host;
  g_script.card = c.card;
  g_script.retraces = 10;
  host.on_retrace = [&](Pc&) {
    if (g_pc.Retraces() != 1) return;
    EXPECT_EQ(host.audio.IsOpen(), c.rate_hz != 0);
    EXPECT_EQ(host.audio.RateHz(), c.rate_hz);
    EXPECT_EQ(host.audio.Channels(), c.channels);
    EXPECT_EQ(PlayerCardInUse() != 0, c.rate_hz != 0);
    EXPECT_EQ(ExitChain::Head() == PlayerClose, c.rate_hz != 0);
  };
  Run(host);
  EXPECT_EQ(host.SilentFrom(0), c.rate_hz == 0);
  // The open is reported with its arguments as given, even for a refused card: 0xFFFF appears as
  // "PlayerOpen 65535 0 0 0".
  EXPECT_EQ(host.Count("PlayerOpen " + std::to_string(c.card) + " 0 0 0"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cards, PlayerCardTest,
                         ::testing::Values(CardCase{0, 44100, 2}, CardCase{1, 22222, 1},
                                           CardCase{2, 21739, 2}, CardCase{3, 44100, 2},
                                           CardCase{4, 0, 0}, CardCase{0xFFFF, 0, 0}));

// An output that never answers.
class DeadOutputHost : public AudioHost {
 public:
  class Dead : public AudioOutput {
   public:
    // Failing to open is the whole behaviour of this output. The other operations exist only to
    // complete the interface.
    bool Open(int, int, Pull, void*) override { return false; }
    void Lock() override {}
    void Unlock() override {}
    void Close() override {}
  } dead;
  AudioOutput* Audio() override { return &dead; }
};

TEST_F(PlayerTest, WithoutAnOutputThatAnswersThePlayerStaysClosed) {
  Write("song.mod", GoodSong());
  testing::TestHost no_output;  // no audio output at all
  DeadOutputHost dead;
  // The cast gives both list elements one pointer type, which the braced list needs for its type
  // to be deduced.
  for (testing::TestHost* host : {&no_output, static_cast<testing::TestHost*>(&dead)}) {
    bool checked = false;
    host->on_retrace = [&](Pc&) {
      checked = true;
      EXPECT_EQ(PlayerCardInUse(), 0);
      EXPECT_EQ(ExitChain::Head(), nullptr);
    };
    g_script.retraces = 2;
    EXPECT_EQ(testing::RunProcedure(*host, PlayScript, dir_.path().c_str()), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(host->console, "");
  }
}

// --- Close ----------------------------------------------------------------------------------

std::vector<std::string> g_exit_order;

void EarlierExitProcedure() { g_exit_order.push_back("earlier"); }

void OpenThenEnd() {
  // Installed before the open, so it is what the player finds at the head of the chain. It runs
  // after the player's close only if that close puts it back.
  ExitChain::SetHead(EarlierExitProcedure);
  PlayerOpen(0, 0, 0, 0);
  PlayerLoad("song.mod");
  PlayerStart(1);
  PlayerClose();  // not from the chain: nothing happens
  g_exit_order.push_back(PlayerPlaying() ? "still playing" : "stopped");
  // These waits leave room for the break case, which stops the run after three retraces, while the
  // player is still open.
  for (int r = 0; r < 5; ++r) WaitRetrace();
}

// Ends in a runtime error with the player open but nothing loaded, so the close also has to cope
// with having no module.
void OpenThenFault() {
  ExitChain::SetHead(EarlierExitProcedure);
  PlayerOpen(0, 0, 0, 0);
  WaitRetrace();
  RuntimeError(kErrorDivisionByZero);
}

class RecordingHost : public AudioHost {
 public:
  void OnEvent(std::uint32_t retraces, std::string_view text) override {
    AudioHost::OnEvent(retraces, text);
    // Logs the close by its event. A direct call that does nothing reports no event and so leaves
    // no entry.
    if (text == "PlayerClose") g_exit_order.push_back("close");
  }
};

TEST_F(PlayerTest, PlayerCloseRunsOnceFromTheExitChainAndPutsBackWhatItFound) {
  Write("song.mod", GoodSong());
  struct Case {
    const char* what;
    void (*procedure)();
    std::uint32_t stop_after;
    int exit_code;
  };
  for (const Case& c : {Case{"normal end", OpenThenEnd, 0, 0}, Case{"break", OpenThenEnd, 3, 255},
                        Case{"runtime error", OpenThenFault, 0, kErrorDivisionByZero}}) {
    SCOPED_TRACE(c.what);
    g_exit_order.clear();
    RecordingHost host;
    host.stop_after = c.stop_after;
    EXPECT_EQ(testing::RunProcedure(host, c.procedure, dir_.path().c_str()), c.exit_code);
    std::vector<std::string> expected = {"close", "earlier"};
    // Only OpenThenEnd records whether the song survived the direct close, and it does so before
    // the chain runs, hence the entry at the front.
    if (c.procedure == OpenThenEnd) expected.insert(expected.begin(), "still playing");
    EXPECT_EQ(g_exit_order, expected);
    // One event, although OpenThenEnd also calls PlayerClose directly: only the call from the exit
    // chain counts.
    EXPECT_EQ(host.Count("PlayerClose"), 1);
    EXPECT_EQ(PlayerCardInUse(), 0);
    EXPECT_FALSE(host.audio.IsOpen());
    EXPECT_EQ(ExitChain::Head(), nullptr);
  }
}

// --- The mixer on its own thread ------------------------------------------------------------

// An output whose callback runs on a thread of its own, as a sound device's does.
class ThreadedOutput : public AudioOutput {
 public:
  // Destroying a std::thread that is still joinable ends the program, so the thread is joined here
  // even if nobody closed the output. A second close does no harm because of the joinable check.
  ~ThreadedOutput() override { Close(); }
  bool Open(int, int channels, Pull pull, void* user) override {
    // Has to be set before the thread starts, or its loop could find false and end at once. Open
    // must not be called again without a close between, since assigning over a joinable thread
    // ends the program.
    running_ = true;
    thread_ = std::thread([=, this] {
      std::vector<std::int16_t> buffer(256 * channels);
      while (running_) {
        // Held for the whole pull, so between Lock and Unlock the callback is never running. The
        // loop doesn't pause between pulls, which makes collisions with the player's calls far
        // more frequent than a real device would.
        std::lock_guard<std::mutex> lock(mutex_);
        pull(user, buffer.data(), 256);
        // The load and store are separate steps, which is enough because only this thread writes
        // the peak. Other threads just read it.
        for (std::int16_t s : buffer) peak_ = std::max<int>(peak_, std::abs(s));
        pulls_++;
      }
    });
    return true;
  }
  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }
  // Must not be called while holding the output's lock: the thread may be waiting for that mutex,
  // and the join would then never return.
  void Close() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<long> pulls_{0};
  std::atomic<int> peak_{0};

 private:
  std::atomic<bool> running_{false};
  std::mutex mutex_;
  std::thread thread_;
};

class ThreadedHost : public testing::TestHost {
 public:
  ThreadedOutput output;
  AudioOutput* Audio() override { return &output; }
};

// Gives the procedure, which takes no arguments, access to the pull counter. It must be set before
// the procedure runs.
ThreadedOutput* g_hammered = nullptr;

void HammerThePlayer() {
  PlayerOpen(0, 0, 0, 0);
  for (int round = 0; round < 20; ++round) {
    // From the second round on, the load replaces an earlier module while the mixer thread goes on
    // pulling.
    PlayerLoad("song.mod");
    PlayerStart(1);
    // The mixer thread pulls while the volume changes, however slowly a loaded machine starts it.
    const long pulled = g_hammered->pulls_.load();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_hammered->pulls_.load() == pulled && std::chrono::steady_clock::now() < give_up)
      std::this_thread::yield();
    for (int v = 64; v >= 0; --v) {
      PlayerSetVolume(static_cast<std::uint8_t>(v));
      std::this_thread::yield();
    }
    PlayerStop();
  }
  // Started once more without a stop, so the exit chain closes the player while the thread is
  // still pulling.
  PlayerStart(1);
}

TEST_F(PlayerTest, VolumeStopAndCloseAreSafeAgainstAMixerThread) {
  Write("song.mod", GoodSong());
  ThreadedHost host;
  g_hammered = &host.output;
  EXPECT_EQ(testing::RunProcedure(host, HammerThePlayer, dir_.path().c_str()), 0);
  EXPECT_GE(host.output.pulls_.load(), 20) << "the mixer pulled in every round";
  // Some sound must have come out, since pulls that delivered only silence would also satisfy the
  // count above.
  EXPECT_GT(host.output.peak_.load(), 0);
  EXPECT_EQ(PlayerCardInUse(), 0);
}

}  // namespace
}  // namespace quob
