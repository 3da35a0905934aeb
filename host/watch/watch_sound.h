#pragma once

#include <SDL_audio.h>

#include <cstdint>
#include <optional>

#include "host/transport/transport_mix.h"

namespace quob {

// The watch's sound device: each retrace's mix, as the transport hands it over, queued to the
// device at the volume chosen. Opened on the first retrace heard; without a device the watch
// says so once and runs silent, as intro does.
class WatchSound {
 public:
  ~WatchSound();

  void Queue(const TransportMix::Block& block);
  // Restart empties what is queued and waits for a little ahead before it plays on (after a
  // seek or a step); Hold and Resume stop and go on with what is queued (pause).
  void Restart();
  void Hold();
  void Resume();

  // Volume of what is heard, 0..100 %, and mute; the mix itself is untouched.
  void SetVolumePercent(int percent) { volume_percent_ = percent; }
  void SetMuted(bool muted) { muted_ = muted; }

  // How far the queued sound runs ahead of the device now, in sample frames, beyond the lead it
  // keeps; nothing while it does not play.
  std::optional<int> QueuedBeyondLead() const;

 private:
  void OpenDevice();
  bool OpenQuietly();

  SDL_AudioDeviceID device_ = 0;
  bool device_tried_ = false;
  bool subsystem_started_ = false;
  bool held_ = false;
  bool waiting_for_lead_ = true;
  int volume_percent_ = 100;
  bool muted_ = false;
  TransportMix::Block heard_{};
};

}  // namespace quob
