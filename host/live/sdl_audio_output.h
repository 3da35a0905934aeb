#pragma once

#include <SDL_audio.h>

#include <cstdint>
#include <optional>

#include "platform/audio_output.h"

namespace quob {

// The system's audio output through an SDL audio device. The device and SDL's audio subsystem
// are opened only when the player asks for them; without a device Open says so in one line and
// fails, and the show runs silent.
class SdlAudioOutput : public AudioOutput {
 public:
  ~SdlAudioOutput() override;

  bool Open(int rate_hz, int channels, Pull pull, void* user) override;
  void Lock() override;
  void Unlock() override;
  void Close() override;

  // The sample frame (counted from Open) the listener hears at `now` on the monotonic clock:
  // the frames pulled before the last callback, plus those played since, less the buffer the
  // device holds ahead of the speaker. Nothing while closed, before the first callback, or when
  // the device has stopped calling for sound.
  std::optional<std::int64_t> HeardSampleFrames(std::int64_t now);
  int RateHz() const { return rate_hz_; }

 private:
  bool OpenDevice(int rate_hz, int channels, Pull pull, void* user);
  static void Callback(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_started_ = false;
  Pull pull_ = nullptr;
  void* user_ = nullptr;
  int bytes_per_frame_ = 0;
  int rate_hz_ = 0;
  int device_buffer_frames_ = 0;
  // Written by the callback, read under the device's lock.
  std::int64_t frames_pulled_ = 0;
  std::int64_t frames_before_last_callback_ = 0;
  std::int64_t last_callback_ns_ = -1;
};

}  // namespace quob
