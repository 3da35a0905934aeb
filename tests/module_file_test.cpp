// The generated music module quob.1: its layout as a 31-instrument "M.K." file, how the player
// library reads and plays it, and how its sections meet the show's pictures.

#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "show/intro/show_sequence.h"
#include "support/test_host.h"

#ifndef QUOB_TEST_MODULE
#error "QUOB_TEST_MODULE must name the generated module"
#endif

namespace {

constexpr std::size_t kHeaderBytes = 1084;
constexpr std::size_t kPatternBytes = 64 * 4 * 4;
constexpr int kRate = 44100;
constexpr int kFramesPerRetrace = kRate / 70;

const std::vector<std::uint8_t>& module_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(QUOB_TEST_MODULE, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

int be16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }

struct SampleHeader {
  int length;  // all in bytes
  int finetune;
  int volume;
  int loop_start;
  int loop_length;
};

SampleHeader sample_header(const std::vector<std::uint8_t>& b, int slot) {
  const std::size_t at = 20 + 30 * static_cast<std::size_t>(slot) + 22;
  return {be16(b, at) * 2, b[at + 2], b[at + 3], be16(b, at + 4) * 2, be16(b, at + 6) * 2};
}

int song_length(const std::vector<std::uint8_t>& b) { return b[950]; }
int restart_position(const std::vector<std::uint8_t>& b) { return b[951]; }

int stored_patterns(const std::vector<std::uint8_t>& b) {
  return *std::max_element(b.begin() + 952, b.begin() + 952 + 128) + 1;
}

class ModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(module_bytes().size(), kHeaderBytes)
        << QUOB_TEST_MODULE << " is missing or truncated";
  }
  const std::vector<std::uint8_t>& b = module_bytes();
};

TEST_F(ModuleFile, CarriesTheFourChannelSignatureAt1080) {
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");
}

TEST_F(ModuleFile, SizeIsHeaderPatternsAndSampleData) {
  std::size_t samples = 0;
  for (int slot = 0; slot < 31; ++slot)
    samples += static_cast<std::size_t>(sample_header(b, slot).length);
  EXPECT_GT(samples, 0u);
  EXPECT_EQ(b.size(),
            kHeaderBytes + static_cast<std::size_t>(stored_patterns(b)) * kPatternBytes + samples);
}

TEST_F(ModuleFile, EverySampleLoopLiesInsideItsSample) {
  int used = 0;
  for (int slot = 0; slot < 31; ++slot) {
    const SampleHeader s = sample_header(b, slot);
    SCOPED_TRACE("sample " + std::to_string(slot + 1));
    EXPECT_LE(s.volume, 64);
    EXPECT_EQ(s.finetune & 0xF0, 0);
    if (s.length == 0) {
      EXPECT_EQ(s.loop_start, 0);
      EXPECT_LE(s.loop_length, 2);
      continue;
    }
    ++used;
    EXPECT_GE(s.loop_length, 2) << "a one-shot still repeats one word";
    if (s.loop_length > 2)
      EXPECT_LE(s.loop_start + s.loop_length, s.length);
    else
      EXPECT_EQ(s.loop_start, 0);
  }
  EXPECT_GE(used, 5) << "drums, bass, chords and lead need their own samples";
}

TEST_F(ModuleFile, OrderListAndRestartByteAreProtrackers) {
  const int length = song_length(b);
  ASSERT_GE(length, 1);
  ASSERT_LE(length, 128);
  // A restart position inside the song marks an older tracker's file, and players that honour
  // it (libxmp among them) then ignore the tempo commands the song is timed by.
  EXPECT_EQ(restart_position(b), 0x7F);
  EXPECT_LE(stored_patterns(b), 64);
  for (int i = length; i < 128; ++i)
    EXPECT_EQ(b[952 + i], 0) << "order entry " << i << " past the song end";
}

TEST_F(ModuleFile, NotesUseAmigaPeriodsAndDefinedSamples) {
  const std::set<int> periods{856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  int notes = 0;
  for (int p = 0; p < stored_patterns(b); ++p) {
    for (int cell = 0; cell < 256; ++cell) {
      const std::size_t at = kHeaderBytes + static_cast<std::size_t>(p) * kPatternBytes +
                             static_cast<std::size_t>(cell) * 4;
      const int period = (b[at] & 0x0F) << 8 | b[at + 1];
      const int sample = (b[at] & 0xF0) | b[at + 2] >> 4;
      SCOPED_TRACE("pattern " + std::to_string(p) + " row " + std::to_string(cell / 4) +
                   " channel " + std::to_string(cell % 4 + 1));
      if (period) {
        ++notes;
        EXPECT_TRUE(periods.count(period)) << "period " << period;
      }
      // Vibrato and tremolo with the random waveform draw from the C library's generator,
      // which differs between builds.
      const int command = b[at + 2] & 0x0F;
      const int parameter = b[at + 3];
      if (command == 0xE && (parameter >> 4 == 4 || parameter >> 4 == 7)) {
        EXPECT_NE(parameter & 3, 3) << "random waveform";
      }
      if (sample) {
        ASSERT_LE(sample, 31);
        EXPECT_GT(sample_header(b, sample - 1).length, 0) << "note on empty sample " << sample;
      }
    }
  }
  EXPECT_GT(notes, 0);
}

// How the module is read. As the show's player reads it: the Protracker forms under the "M!K!"
// tag, which spares libxmp its guess at the tracker, and going on from the first position when
// the restart byte lies past the song. As a stock libxmp player reads it: the file as it is.
enum class Reading { kShow, kStock };

// Plays the module at 44.1 kHz stereo with interpolation and moderate separation.
class Player {
 public:
  explicit Player(Reading reading = Reading::kShow) : ctx_(xmp_create_context()) {
    std::vector<std::uint8_t> bytes = module_bytes();
    if (reading == Reading::kShow) std::copy_n("M!K!", 4, bytes.begin() + 1080);
    loaded_ = xmp_load_module_from_memory(ctx_, bytes.data(), static_cast<long>(bytes.size())) == 0;
    if (loaded_ && reading == Reading::kShow) {
      xmp_module_info info;
      xmp_get_module_info(ctx_, &info);
      const int restart = restart_position(bytes);
      info.mod->rst = restart < song_length(bytes) ? restart : 0;
      xmp_scan_module(ctx_);
    }
    started_ = loaded_ && xmp_start_player(ctx_, kRate, 0) == 0;
    xmp_set_player(ctx_, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_set_player(ctx_, XMP_PLAYER_MIX, 70);
    xmp_set_player(ctx_, XMP_PLAYER_VOLUME, 100);
  }
  ~Player() {
    if (started_) xmp_end_player(ctx_);
    if (loaded_) xmp_release_module(ctx_);
    xmp_free_context(ctx_);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool playing() const { return started_; }

  // One retrace's worth of sound; false once the player reports the end of the song.
  bool play_retrace(std::vector<std::int16_t>& out) {
    std::int16_t buffer[kFramesPerRetrace * 2];
    if (xmp_play_buffer(ctx_, buffer, sizeof buffer, 0) != 0) return false;
    out.insert(out.end(), std::begin(buffer), std::end(buffer));
    return true;
  }

  // Mixes one tick; false once the player reports the end of the song.
  bool play_tick(xmp_frame_info& fi) {
    if (xmp_play_frame(ctx_) != 0) return false;
    xmp_get_frame_info(ctx_, &fi);
    return true;
  }

  xmp_frame_info frame() {
    xmp_frame_info fi;
    xmp_get_frame_info(ctx_, &fi);
    return fi;
  }

  xmp_module_info module() {
    xmp_module_info mi;
    xmp_get_module_info(ctx_, &mi);
    return mi;
  }

 private:
  xmp_context ctx_;
  bool loaded_ = false;
  bool started_ = false;
};

std::vector<std::int16_t> render(int seconds) {
  Player player;
  std::vector<std::int16_t> pcm;
  for (int i = 0; i < seconds * 70 && player.play_retrace(pcm); ++i) {
  }
  return pcm;
}

double rms(const std::vector<std::int16_t>& pcm, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

TEST(ModulePlayback, RendersTheSameSoundEveryRun) {
  ASSERT_TRUE(Player().playing()) << "the player cannot load " << QUOB_TEST_MODULE;
  const auto first = render(100);
  const auto second = render(100);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(100 * 70 * kFramesPerRetrace * 2));
  EXPECT_GT(rms(first, 0, first.size()), 300.0) << "rendered silence";
  EXPECT_TRUE(first == second);
}

TEST(ModulePlayback, FirstPassLastsAMinuteThenLoopsToTheTop) {
  Player player;
  ASSERT_TRUE(player.playing()) << "the player cannot load " << QUOB_TEST_MODULE;
  const xmp_module_info info = player.module();
  EXPECT_GE(info.seq_data[0].duration, 60000) << "first pass through the order list, in ms";

  std::vector<std::int16_t> pcm;
  int first_loop_at = -1;  // retraces
  int position_after_loop = -1;
  constexpr int kRetraces = 200 * 70;
  for (int i = 0; i < kRetraces; ++i) {
    ASSERT_TRUE(player.play_retrace(pcm)) << "the song ended at " << i / 70 << " s with loop on";
    const xmp_frame_info fi = player.frame();
    if (first_loop_at < 0 && fi.loop_count > 0) {
      first_loop_at = i;
      position_after_loop = fi.pos;
    }
  }
  ASSERT_GE(first_loop_at, 0) << "no loop within 200 s";
  EXPECT_GE(first_loop_at, 60 * 70);
  EXPECT_EQ(position_after_loop, 0);
  const std::size_t ten_seconds = 10 * 70 * kFramesPerRetrace * 2;
  EXPECT_GT(rms(pcm, pcm.size() - ten_seconds, pcm.size()), 300.0) << "silent after looping";
}

// --- The music timed to the show -------------------------------------------------------------

// Where the show's pictures change, in retraces, found from what the machine does and shows.
struct ShowMarks {
  std::vector<std::uint32_t> effect_starts;  // the first retrace of each of the five effects
  std::uint32_t paste = 0;                   // the retrace the second effect's picture lands
  std::uint32_t end = 0;                     // the last retrace, where text mode returns
};

ShowMarks WatchShow() {
  ShowMarks marks;
  quob::testing::TestHost host;
  std::uint32_t trail_start = 0;
  host.on_retrace = [&](quob::Pc& pc) {
    // The second effect sets entry 101 to a dark blue before its first retrace; the first
    // effect left it (14, 5, 23).
    if (trail_start == 0 && pc.dac.Entries()[101 * 3] == 0 && pc.dac.Entries()[101 * 3 + 2] == 11)
      trail_start = pc.Retraces();
    // Only the paste draws 201 and above in the middle rows while the trail runs.
    if (trail_start != 0 && marks.paste == 0) {
      const quob::DisplayFrame frame = quob::testing::Snapshot(pc);
      if (std::any_of(frame.pixels.begin() + 40 * 320, frame.pixels.begin() + 140 * 320,
                      [](std::uint8_t v) { return v >= 201; }))
        marks.paste = pc.Retraces();
    }
  };
  EXPECT_EQ(quob::RunProgram(host, quob::kIntroProgram, QUOB_DATA_DIR), 0);
  // An event at retrace r happens before retrace r + 1, the effect's first.
  std::vector<std::uint32_t> mode_sets;
  std::uint32_t picture_read = 0;
  for (const auto& [r, text] : host.events) {
    if (text == "SetVideoMode 0x13") mode_sets.push_back(r + 1);
    if (text.rfind("FileOpen quob.2", 0) == 0) picture_read = r + 1;
    if (text == "SetVideoMode 0x03") marks.end = r;
  }
  if (mode_sets.size() == 3 && trail_start && picture_read)
    marks.effect_starts = {mode_sets[0], trail_start, picture_read, mode_sets[1], mode_sets[2]};
  return marks;
}

// The start of every order position as libxmp plays the module: where in the sound it falls,
// in retraces of 630 sample frames, and how long its first row lasts.
struct Section {
  double retrace;
  double row_retraces;
  int position;
  int loop;
  bool operator==(const Section&) const = default;
};

// A note as it sounds: where it starts (after any note delay), on which channel, which
// instrument, and how long the row it starts in lasts, all in retraces.
struct Strike {
  double retrace;
  double row_retraces;
  int channel;
  int instrument;  // as in the module, 1..31
};

struct Playback {
  std::vector<Section> sections;
  std::vector<Strike> strikes;
};

constexpr int kNoteDelay = 0xD;  // the extended command EDx: the note starts on tick x

Playback Play(std::uint32_t retraces, Reading reading = Reading::kShow) {
  Player player(reading);
  Playback out;
  long sample_frames = 0;
  xmp_frame_info fi;
  while (sample_frames < long{retraces} * kFramesPerRetrace && player.play_tick(fi)) {
    const int tick_frames = fi.buffer_size / 4;
    const double retrace = static_cast<double>(sample_frames) / kFramesPerRetrace;
    const double row_retraces = static_cast<double>(fi.speed * tick_frames) / kFramesPerRetrace;
    if (fi.row == 0 && fi.frame == 0)
      out.sections.push_back({retrace, row_retraces, fi.pos, fi.loop_count});
    for (int ch = 0; ch < fi.virt_channels && ch < 4; ++ch) {
      const xmp_event& e = fi.channel_info[ch].event;
      const int delay = e.fxt == 0x0E && e.fxp >> 4 == kNoteDelay ? e.fxp & 15 : 0;
      if (e.note != 0 && e.ins != 0 && fi.frame == delay)
        out.strikes.push_back({retrace, row_retraces, ch, e.ins});
    }
    sample_frames += tick_frames;
  }
  return out;
}

class MusicAndPictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    marks_ = new ShowMarks(WatchShow());
    playback_ = new Playback(Play(marks_->end + 70 * 10));
    sections_ = &playback_->sections;
  }
  static void TearDownTestSuite() {
    delete marks_;
    delete playback_;
  }
  void SetUp() override {
    ASSERT_EQ(marks_->effect_starts.size(), 5u) << "the show's effects were not all found";
    ASSERT_NE(marks_->paste, 0u) << "no paste seen";
    ASSERT_FALSE(sections_->empty()) << "the player cannot play " << QUOB_TEST_MODULE;
  }

  // The section whose start lies nearest to a retrace.
  static const Section& Nearest(std::uint32_t retrace) {
    return *std::min_element(sections_->begin(), sections_->end(), [&](auto& a, auto& b) {
      return std::abs(a.retrace - retrace) < std::abs(b.retrace - retrace);
    });
  }

  // The crash nearest to a retrace.
  static const Strike* NearestCrash(double retrace) {
    const Strike* best = nullptr;
    for (const Strike& s : playback_->strikes)
      if (s.instrument == kCrash &&
          (!best || std::abs(s.retrace - retrace) < std::abs(best->retrace - retrace)))
        best = &s;
    return best;
  }

  // The turns of the picture: every effect's start, the logo rises and the paste.
  static std::vector<std::pair<std::string, std::uint32_t>> Turns() {
    std::vector<std::pair<std::string, std::uint32_t>> turns;
    for (std::size_t k = 0; k < marks_->effect_starts.size(); ++k)
      turns.emplace_back("effect " + std::to_string(k + 1), marks_->effect_starts[k]);
    // The first effect's script raises a logo pair at its frames 601, 1621 and 2641; its frame
    // k is shown k - 1 retraces after its first.
    for (const std::uint32_t frame : {601u, 1621u, 2641u})
      turns.emplace_back("the logo rise at frame " + std::to_string(frame),
                         marks_->effect_starts[0] + frame - 1);
    turns.emplace_back("the paste", marks_->paste);
    return turns;
  }

  static constexpr int kCrash = 0x0C;
  static ShowMarks* marks_;
  static Playback* playback_;
  static std::vector<Section>* sections_;
};
ShowMarks* MusicAndPictures::marks_ = nullptr;
Playback* MusicAndPictures::playback_ = nullptr;
std::vector<Section>* MusicAndPictures::sections_ = nullptr;

TEST_F(MusicAndPictures, EveryEffectLogoRiseAndThePasteStartASectionWithinOneRow) {
  for (const auto& [what, retrace] : Turns()) {
    const Section& s = Nearest(retrace);
    EXPECT_LE(std::abs(s.retrace - retrace), s.row_retraces)
        << what << " at retrace " << retrace << ", the nearest section (position " << s.position
        << ") at " << s.retrace;
    EXPECT_EQ(s.loop, 0) << what << " falls in the song's second time round";
  }
  // Each effect has a section of its own.
  for (std::size_t k = 1; k < marks_->effect_starts.size(); ++k)
    EXPECT_GT(Nearest(marks_->effect_starts[k]).position,
              Nearest(marks_->effect_starts[k - 1]).position)
        << "effect " << k + 1;
}

TEST_F(MusicAndPictures, TheLastSectionHoldsThroughTheFadeAndTheSongLoopsAfterIt) {
  const std::uint32_t closing = marks_->effect_starts.back();
  const Section& last = Nearest(closing);
  const auto next = std::find_if(sections_->begin(), sections_->end(),
                                 [&](const Section& s) { return s.retrace > last.retrace; });
  ASSERT_NE(next, sections_->end()) << "the song ended after its last section";
  EXPECT_GT(next->retrace, marks_->end) << "a new section starts during the fade";
  EXPECT_EQ(next->loop, 1) << "the final section is the song's last";
  EXPECT_EQ(next->position, 0);
}

TEST_F(MusicAndPictures, EveryTurnLandsOnACrashThatRingsThroughItsBar) {
  for (const auto& [what, retrace] : Turns()) {
    const Strike* crash = NearestCrash(retrace);
    ASSERT_NE(crash, nullptr) << "no crash in the song";
    EXPECT_LE(std::abs(crash->retrace - retrace), crash->row_retraces)
        << what << " at retrace " << retrace << ", the nearest crash at " << crash->retrace;
    // Nothing else starts on the crash's channel for the rest of its bar of 16 rows.
    for (const Strike& s : playback_->strikes) {
      if (s.channel != crash->channel || s.retrace <= crash->retrace) continue;
      EXPECT_GE(s.retrace - crash->retrace, 15 * crash->row_retraces)
          << what << ": channel " << crash->channel + 1 << " plays instrument " << s.instrument
          << " at retrace " << s.retrace << ", over the crash at " << crash->retrace;
    }
  }
}

TEST_F(MusicAndPictures, WhatTheEffectsDoInsideGetsACrashWithinOneRow) {
  std::vector<std::pair<std::string, double>> events;
  // The first effect's logo pairs start to shrink at its frames 1421, 2441 and 3461.
  for (const std::uint32_t frame : {1421u, 2441u, 3461u})
    events.emplace_back("the logos shrink at frame " + std::to_string(frame),
                        marks_->effect_starts[0] + frame - 1);
  // The third effect's shape changes every 500 frames; its frames follow a fade of 61
  // retraces.
  for (const std::uint32_t frame : {500u, 1000u, 1500u})
    events.emplace_back("the shapes change at frame " + std::to_string(frame),
                        marks_->effect_starts[2] + 61 + frame - 1);
  // The plasma's phase wraps, and its colours jump, at its frames 359, 718 and 1077.
  for (const std::uint32_t frame : {359u, 718u, 1077u})
    events.emplace_back("the plasma's colours jump at frame " + std::to_string(frame),
                        marks_->effect_starts[3] + frame - 1);
  for (const auto& [what, retrace] : events) {
    const Strike* crash = NearestCrash(retrace);
    ASSERT_NE(crash, nullptr) << "no crash in the song";
    EXPECT_LE(std::abs(crash->retrace - retrace), crash->row_retraces)
        << what << " at retrace " << retrace << ", the nearest crash at " << crash->retrace;
  }
}

// A player that takes the file as it is, without the show's tag change, plays every section
// and every note at the same moment as the show's player.
TEST(ModulePlayback, AStockPlayerKeepsTheShowsTiming) {
  constexpr std::uint32_t kRetraces = 150 * 70;  // the show, and the song's return to the top
  const Playback show = Play(kRetraces);
  const Playback stock = Play(kRetraces, Reading::kStock);
  ASSERT_FALSE(show.sections.empty()) << "the player cannot play " << QUOB_TEST_MODULE;
  ASSERT_EQ(stock.sections.size(), show.sections.size());
  for (std::size_t k = 0; k < show.sections.size(); ++k) {
    SCOPED_TRACE("section " + std::to_string(k));
    EXPECT_EQ(stock.sections[k], show.sections[k])
        << "position " << stock.sections[k].position << " starts at " << stock.sections[k].retrace
        << ", in the show at " << show.sections[k].retrace;
  }
  ASSERT_EQ(stock.strikes.size(), show.strikes.size());
  for (std::size_t k = 0; k < show.strikes.size(); ++k)
    ASSERT_EQ(stock.strikes[k].retrace, show.strikes[k].retrace) << "note " << k;
  EXPECT_TRUE(std::any_of(show.sections.begin(), show.sections.end(), [](const Section& s) {
    return s.loop == 1;
  })) << "the stretch does not reach the song's second time round";
}

}  // namespace
