// The player on the live host's sound device (SDL's dummy driver, which pulls from its own
// thread) while the program thread changes the volume, stops and closes. Run under
// ThreadSanitizer by the test script; a data race there fails it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/live/sdl_audio_output.h"
#include "player/module_player.h"
#include "support/test_host.h"

namespace quob {
namespace {

// Passes every pull through to the player and counts the sample frames the device took.
class CountingOutput : public AudioOutput {
 public:
  std::atomic<long> frames{0};

  bool Open(int rate_hz, int channels, Pull pull, void* user) override {
    pull_ = pull;
    user_ = user;
    return device_.Open(rate_hz, channels, Trampoline, this);
  }
  void Lock() override { device_.Lock(); }
  void Unlock() override { device_.Unlock(); }
  void Close() override { device_.Close(); }

 private:
  static void Trampoline(void* self, std::int16_t* out, int sample_frames) {
    auto* me = static_cast<CountingOutput*>(self);
    me->pull_(me->user_, out, sample_frames);
    me->frames += sample_frames;
  }

  SdlAudioOutput device_;
  Pull pull_ = nullptr;
  void* user_ = nullptr;
};

class DeviceHost : public testing::TestHost {
 public:
  CountingOutput output;
  AudioOutput* Audio() override { return &output; }
};

DeviceHost* g_host = nullptr;
long g_frames_while_playing = 0;
long g_frames_after_stop = 0;

void PlayWhileTurningTheVolume() {
  PlayerOpen(0, 0, 0, 0);
  PlayerLoad("quob.1");
  PlayerStart(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    PlayerSetVolume(static_cast<std::uint8_t>(64 - i % 65));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (i > 200 && g_host->output.frames.load() > 44100 / 2) break;
  }
  g_frames_while_playing = g_host->output.frames.load();
  PlayerStop();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g_frames_after_stop = g_host->output.frames.load();
  // The program ends here: the exit chain closes the player while the device may still pull.
}

TEST(LivePlayer, VolumeStopAndCloseFromTheProgramThreadWhileTheDevicePulls) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  DeviceHost host;
  g_host = &host;
  const int code = testing::RunProcedure(host, PlayWhileTurningTheVolume, QUOB_DATA_DIR);
  EXPECT_EQ(code, 0);
  EXPECT_GT(g_frames_while_playing, 0) << "the device never pulled";
  EXPECT_GE(g_frames_after_stop, g_frames_while_playing);
  EXPECT_EQ(PlayerCardInUse(), 0);
  int closes = 0;
  for (const auto& [retrace, text] : host.events) closes += text == "PlayerClose";
  EXPECT_EQ(closes, 1);
  g_host = nullptr;
}

}  // namespace
}  // namespace quob
