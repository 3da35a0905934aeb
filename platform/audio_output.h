#pragma once

#include <cstdint>

namespace quob {

// The system's audio output as the player sees it: a device that pulls interleaved signed 16-bit
// sample frames from a callback. The live host backs it with a sound device whose callback runs
// on the device's own thread; the capture host pulls on the virtual clock, a fixed number of
// sample frames per retrace.
class AudioOutput {
 public:
  // Fills `sample_frames` frames of `channels` interleaved samples at `out`.
  using Pull = void (*)(void* user, std::int16_t* out, int sample_frames);

  virtual ~AudioOutput() = default;

  // Starts pulling at the given rate (Hz) and channel count (1 or 2); false when the output
  // can't be had, which leaves it closed. One pull source at a time.
  virtual bool Open(int rate_hz, int channels, Pull pull, void* user) = 0;
  // While locked, the pull callback is not running and does not start.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Returns once every pull asked for so far whose sound is kept has run: what the player then
  // changes without the lock (the master volume) reaches only the pulls asked for later. Only an
  // output that pulls ahead of the program, on a thread of its own, has anything to wait for.
  virtual void AwaitPulls() {}
  // Stops pulling; when it returns the callback has finished and won't be called again.
  virtual void Close() = 0;
};

// Holds an output locked for a scope.
class AudioLock {
 public:
  explicit AudioLock(AudioOutput* output) : output_(output) {
    if (output_) output_->Lock();
  }
  ~AudioLock() {
    if (output_) output_->Unlock();
  }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  AudioOutput* output_;
};

}  // namespace quob
