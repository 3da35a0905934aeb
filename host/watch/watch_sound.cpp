#include "host/watch/watch_sound.h"

#include <SDL.h>

#include "host/live/live_window.h"
#include "host/live/quiet_stderr.h"
#include "host/virtual_clock_audio.h"
#include "platform/timing.h"

namespace quob {

namespace {

// The device pulls in chunks shorter than a retrace's 630 sample frames, and playing starts only
// with three retraces queued, so the queue never runs dry between two retraces.
constexpr Uint16 kDeviceBufferFrames = 512;
constexpr Uint32 kLeadBytes = 3 * TransportMix::kSamplesPerRetrace * sizeof(std::int16_t);

}  // namespace

WatchSound::~WatchSound() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WatchSound::Queue(const TransportMix::Block& block) {
  if (!device_tried_) OpenDevice();
  if (device_ == 0) return;
  const int scale = muted_ ? 0 : volume_percent_;
  heard_ = block;
  if (scale != 100) {
    for (std::int16_t& s : heard_) s = static_cast<std::int16_t>(s * scale / 100);
  }
  SDL_QueueAudio(device_, heard_.data(), sizeof heard_);
  if (waiting_for_lead_ && SDL_GetQueuedAudioSize(device_) >= kLeadBytes) {
    waiting_for_lead_ = false;
    if (!held_) SDL_PauseAudioDevice(device_, 0);
  }
}

void WatchSound::Restart() {
  held_ = false;
  waiting_for_lead_ = true;
  if (device_ == 0) return;
  SDL_PauseAudioDevice(device_, 1);
  SDL_ClearQueuedAudio(device_);
}

void WatchSound::Hold() {
  held_ = true;
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void WatchSound::Resume() {
  held_ = false;
  if (device_ != 0 && !waiting_for_lead_) SDL_PauseAudioDevice(device_, 0);
}

std::optional<int> WatchSound::QueuedBeyondLead() const {
  if (device_ == 0 || held_ || waiting_for_lead_) return std::nullopt;
  constexpr int kBytesPerFrame = VirtualClockAudio::kChannels * sizeof(std::int16_t);
  // Half a device chunk on top: the queue is read in chunks.
  return static_cast<int>(SDL_GetQueuedAudioSize(device_) / kBytesPerFrame) -
         static_cast<int>(kLeadBytes / kBytesPerFrame) - kDeviceBufferFrames / 2;
}

void WatchSound::OpenDevice() {
  device_tried_ = true;
  if (!OpenQuietly()) TellNoSoundDevice(SDL_GetError());
}

bool WatchSound::OpenQuietly() {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  subsystem_started_ = true;
  SDL_AudioSpec want{};
  want.freq = kMixRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = VirtualClockAudio::kChannels;
  want.samples = kDeviceBufferFrames;
  want.callback = nullptr;  // queued
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  return device_ != 0;
}

}  // namespace quob
