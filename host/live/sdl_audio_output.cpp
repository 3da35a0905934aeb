#include "host/live/sdl_audio_output.h"

#include <SDL.h>

#include <algorithm>

#include "host/live/live_window.h"
#include "host/live/quiet_stderr.h"
#include "host/pacing.h"

namespace quob {

namespace {

// About 23 ms at 44.1 kHz: short enough for the fade to follow the picture.
constexpr Uint16 kDeviceBufferFrames = 1024;
// A device that has not called for sound for this long has stopped (unplugged, suspended):
// its position no longer moves and is no clock.
constexpr std::int64_t kDeviceStoppedNanoseconds = kNanosecondsPerSecond / 5;

}  // namespace

SdlAudioOutput::~SdlAudioOutput() {
  Close();
  if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudioOutput::Open(int rate_hz, int channels, Pull pull, void* user) {
  if (device_ != 0 || !pull) return false;
  if (OpenDevice(rate_hz, channels, pull, user)) return true;
  // One line of our own says so; the sound libraries' complaints while looking are not let
  // through.
  TellNoSoundDevice(SDL_GetError());
  return false;
}

bool SdlAudioOutput::OpenDevice(int rate_hz, int channels, Pull pull, void* user) {
  QuietStderr quiet;
  if (!subsystem_started_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    subsystem_started_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = rate_hz;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels);
  want.samples = kDeviceBufferFrames;
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = this;
  pull_ = pull;
  user_ = user;
  bytes_per_frame_ = 2 * channels;
  rate_hz_ = rate_hz;
  frames_pulled_ = 0;
  frames_before_last_callback_ = 0;
  last_callback_ns_ = -1;
  // SDL converts to whatever the device takes, so the mixer always gets the format it asked for.
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    pull_ = nullptr;
    user_ = nullptr;
    return false;
  }
  device_buffer_frames_ = have.samples;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudioOutput::Lock() {
  if (device_ != 0) SDL_LockAudioDevice(device_);
}

void SdlAudioOutput::Unlock() {
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlAudioOutput::Close() {
  if (device_ == 0) return;
  // Waits for a callback under way to finish.
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  pull_ = nullptr;
  user_ = nullptr;
}

std::optional<std::int64_t> SdlAudioOutput::HeardSampleFrames(std::int64_t now) {
  if (device_ == 0) return std::nullopt;
  SDL_LockAudioDevice(device_);
  const std::int64_t pulled = frames_pulled_;
  const std::int64_t before = frames_before_last_callback_;
  const std::int64_t at = last_callback_ns_;
  SDL_UnlockAudioDevice(device_);
  if (at < 0 || now - at > kDeviceStoppedNanoseconds) return std::nullopt;
  const std::int64_t played =
      std::max<std::int64_t>(0, now - at) * rate_hz_ / kNanosecondsPerSecond;
  return std::max<std::int64_t>(0, std::min(before + played, pulled) - device_buffer_frames_);
}

void SdlAudioOutput::Callback(void* self, Uint8* stream, int bytes) {
  auto* output = static_cast<SdlAudioOutput*>(self);
  const int frames = bytes / output->bytes_per_frame_;
  output->last_callback_ns_ = MonotonicNanoseconds();
  output->frames_before_last_callback_ = output->frames_pulled_;
  output->frames_pulled_ += frames;
  output->pull_(output->user_, reinterpret_cast<std::int16_t*>(stream), frames);
}

}  // namespace quob
