#pragma once

#include <SDL_audio.h>

#include "platform/audio_output.h"

namespace quob {

// The system's audio output through an SDL audio device. The device and SDL's audio subsystem
// are opened only when the player asks for them; without a device Open fails quietly and the
// show runs silent.
class SdlAudioOutput : public AudioOutput {
 public:
  ~SdlAudioOutput() override;

  bool Open(int rate_hz, int channels, Pull pull, void* user) override;
  void Lock() override;
  void Unlock() override;
  void Close() override;

 private:
  static void Callback(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_started_ = false;
  Pull pull_ = nullptr;
  void* user_ = nullptr;
  int bytes_per_frame_ = 0;
};

}  // namespace quob
