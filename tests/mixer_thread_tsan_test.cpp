// The mixer on a thread of its own: the whole show's sound, mixed beside the program and taken
// late, is the sound mixed retrace by retrace on the program's thread, sample for sample, with
// the mixes before any retrace dropped as a seek drops them. Run under ThreadSanitizer by the
// test script; a data race there fails it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/mixer_thread.h"
#include "host/virtual_clock_audio.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "runtime/runtime.h"
#include "show/intro/show_sequence.h"

namespace quob {
namespace {

using Sound = std::vector<std::int16_t>;

void Append(Sound& sound, const std::int16_t* block) {
  sound.insert(sound.end(), block, block + MixerThread::kSamplesPerRetrace);
}

class SerialHost : public Host {
 public:
  void OnRetrace(Pc&) override {
    std::int16_t block[MixerThread::kSamplesPerRetrace];
    audio_.RenderRetrace(block);
    Append(sound, block);
  }
  void OnConsoleOutput(std::string_view) override {}
  AudioOutput* Audio() override { return &audio_; }

  Sound sound;

 private:
  VirtualClockAudio audio_;
};

// Drops the mixes of the retraces up to `drop_through`, keeps the others and takes them only
// once more than `lag` are untaken.
class ThreadedHost : public Host {
 public:
  ThreadedHost(std::uint32_t drop_through, std::uint32_t lag)
      : drop_through_(drop_through), lag_(lag) {}

  void OnRetrace(Pc& pc) override {
    ASSERT_TRUE(mixer_.Mix(pc.Retraces() > drop_through_));
    if (mixer_.Untaken() > lag_) mixer_.AwaitMade(mixer_.Untaken() - lag_);
    Take();
  }
  void OnConsoleOutput(std::string_view) override {}
  AudioOutput* Audio() override { return &mixer_; }

  void Take() {
    for (std::uint32_t n = mixer_.Made(); n > 0; --n) {
      Append(sound, mixer_.Front());
      mixer_.Pop();
    }
  }
  void TakeTheRest() {
    mixer_.AwaitMade(mixer_.Untaken());
    Take();
  }

  Sound sound;

 private:
  std::uint32_t drop_through_;
  std::uint32_t lag_;
  MixerThread mixer_;
};

const Sound& SerialShow() {
  static const Sound sound = [] {
    SerialHost host;
    RunProgram(host, kIntroProgram, QUOB_DATA_DIR);
    return host.sound;
  }();
  return sound;
}

TEST(MixerThread, TheShowsSoundIsTheSoundMixedRetraceByRetrace) {
  const Sound& serial = SerialShow();
  const std::uint32_t retraces =
      static_cast<std::uint32_t>(serial.size() / MixerThread::kSamplesPerRetrace);
  ASSERT_GT(retraces, 9300u);
  struct Case {
    std::uint32_t drop_through;
    std::uint32_t lag;
  };
  // Taken at once, and as late as the mixer allows; after a run ahead into the first effect,
  // and into the fade, where every step changes the volume.
  for (const Case c :
       {Case{0, 0}, Case{0, MixerThread::kMaxUntaken - 1}, Case{700, 1}, Case{9250, 3}}) {
    SCOPED_TRACE(::testing::Message() << "dropped through " << c.drop_through << ", lag " << c.lag);
    ThreadedHost host(c.drop_through, c.lag);
    RunProgram(host, kIntroProgram, QUOB_DATA_DIR);
    host.TakeTheRest();
    ASSERT_EQ(host.sound.size(),
              serial.size() - std::size_t{c.drop_through} * MixerThread::kSamplesPerRetrace);
    EXPECT_TRUE(
        std::equal(host.sound.begin(), host.sound.end(),
                   serial.begin() + std::size_t{c.drop_through} * MixerThread::kSamplesPerRetrace));
  }
}

// A source whose every sample is the number of the pull it came from, plus an offset that is
// changed only under the output's lock.
struct CountingSource {
  int pulls = 0;
  int offset = 0;
  static void Pull(void* self, std::int16_t* out, int sample_frames) {
    auto* s = static_cast<CountingSource*>(self);
    std::fill(out, out + sample_frames * 2, static_cast<std::int16_t>(s->offset + s->pulls++));
  }
};

TEST(MixerThread, KeepsAtMostItsLimitUntakenAndMixesSilenceOnceClosed) {
  CountingSource source;
  MixerThread mixer;
  ASSERT_TRUE(mixer.Open(kMixRateHz, 2, CountingSource::Pull, &source));
  for (std::uint32_t i = 0; i < MixerThread::kMaxUntaken; ++i) ASSERT_TRUE(mixer.Mix(true));
  EXPECT_FALSE(mixer.Mix(true));
  EXPECT_TRUE(mixer.Mix(false));  // dropped mixes take no place
  {
    // The lock waits for every mix asked for: none sees the new offset.
    AudioLock lock(&mixer);
    source.offset = 1000;
  }
  ASSERT_TRUE(mixer.Mix(false) && mixer.Mix(false));
  mixer.Close();
  ASSERT_EQ(mixer.Untaken(), MixerThread::kMaxUntaken);
  mixer.AwaitMade(MixerThread::kMaxUntaken);
  for (std::uint32_t i = 0; i < MixerThread::kMaxUntaken; ++i) {
    ASSERT_EQ(mixer.Front()[0], static_cast<std::int16_t>(i));
    ASSERT_EQ(mixer.Front()[MixerThread::kSamplesPerRetrace - 1], static_cast<std::int16_t>(i));
    mixer.Pop();
  }
  EXPECT_EQ(source.pulls, static_cast<int>(MixerThread::kMaxUntaken) + 3);
  ASSERT_TRUE(mixer.Mix(true));
  mixer.AwaitMade(1);
  EXPECT_TRUE(std::all_of(mixer.Front(), mixer.Front() + MixerThread::kSamplesPerRetrace,
                          [](std::int16_t s) { return s == 0; }));
  EXPECT_EQ(source.pulls, static_cast<int>(MixerThread::kMaxUntaken) + 3);
}

}  // namespace
}  // namespace quob
