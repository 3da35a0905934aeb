// The generated music module quob.1: its layout as a 31-instrument "M.K." file, and how the
// player library reads and plays it.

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

TEST_F(ModuleFile, OrderListAndRestartPositionAgree) {
  const int length = song_length(b);
  ASSERT_GE(length, 1);
  ASSERT_LE(length, 128);
  EXPECT_LT(restart_position(b), length) << "the loop must come back inside the song";
  EXPECT_GT(restart_position(b), 0)
      << "the loop should go back to the main theme, not replay the intro";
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
      if (sample) {
        ASSERT_LE(sample, 31);
        EXPECT_GT(sample_header(b, sample - 1).length, 0) << "note on empty sample " << sample;
      }
    }
  }
  EXPECT_GT(notes, 0);
}

// Plays the module the way the show does: 44.1 kHz stereo, interpolation, moderate separation,
// one retrace's worth of sound per call.
class Player {
 public:
  Player() : ctx_(xmp_create_context()) {
    const auto& bytes = module_bytes();
    loaded_ = xmp_load_module_from_memory(ctx_, bytes.data(), static_cast<long>(bytes.size())) == 0;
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

  // False once the player reports the end of the song.
  bool play_retrace(std::vector<std::int16_t>& out) {
    std::int16_t buffer[kFramesPerRetrace * 2];
    if (xmp_play_buffer(ctx_, buffer, sizeof buffer, 0) != 0) return false;
    out.insert(out.end(), std::begin(buffer), std::end(buffer));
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

TEST(ModulePlayback, FirstPassLastsAMinuteThenLoopsToTheRestartPosition) {
  Player player;
  ASSERT_TRUE(player.playing()) << "the player cannot load " << QUOB_TEST_MODULE;
  const xmp_module_info info = player.module();
  EXPECT_GE(info.seq_data[0].duration, 60000) << "first pass through the order list, in ms";

  const int restart = restart_position(module_bytes());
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
  EXPECT_EQ(position_after_loop, restart);
  const std::size_t ten_seconds = 10 * 70 * kFramesPerRetrace * 2;
  EXPECT_GT(rms(pcm, pcm.size() - ten_seconds, pcm.size()), 300.0) << "silent after looping";
}

}  // namespace
