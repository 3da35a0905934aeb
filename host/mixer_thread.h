#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "host/virtual_clock_audio.h"
#include "platform/audio_output.h"
#include "platform/timing.h"

namespace quob {

// The virtual clock's mixer (VirtualClockAudio) on a thread of its own, for the native hosts
// that mix every retrace without playing it at once (the capture; the watch's owed mixes after
// a seek). A retrace's 630 sample frames are fixed once the retrace has ended, so the host asks
// for them then and runs the program on; the mixes are made in order, beside the program, and
// taken later. The sound is the same, sample for sample, as VirtualClockAudio mixing each
// retrace when it ends: the player changes what the mix goes on from only under the output's
// lock, and the lock first waits for every mix asked for.
//
// A mix asked for is kept, to be taken (Front, Pop) in order, or made only for what it moves
// the music on by and dropped (the watch's owed mixes). Everything but the mixing itself runs
// on the one thread that runs the program; nothing is allocated after the constructor.
class MixerThread : public AudioOutput {
 public:
  static constexpr int kSamplesPerRetrace = kSampleFramesPerRetrace * VirtualClockAudio::kChannels;
  // Kept mixes asked for and not yet taken, at most.
  static constexpr std::uint32_t kMaxUntaken = 1024;

  // Starts the thread.
  MixerThread();
  // Waits for the mixes asked for and ends the thread.
  ~MixerThread() override;
  MixerThread(const MixerThread&) = delete;
  MixerThread& operator=(const MixerThread&) = delete;

  // The player's side. Open, Lock and Close first wait for every mix asked for; AwaitPulls for
  // the kept ones (a volume change reaches nothing dropped, which is never heard).
  bool Open(int rate_hz, int channels, Pull pull, void* user) override;
  void Lock() override { Drain(); }
  void Unlock() override {}
  void Close() override;
  void AwaitPulls() override;

  // The host's side. Asks for the mix of the retrace that has just ended; false, asking for
  // nothing, when it is to be kept and kMaxUntaken kept mixes are untaken.
  bool Mix(bool keep);
  // Kept mixes asked for and not yet taken, and how many of those are made.
  std::uint32_t Untaken() const { return kept_asked_ - taken_; }
  std::uint32_t Made() const;
  // Waits until at least `count` (at most Untaken()) of the untaken kept mixes are made.
  void AwaitMade(std::uint32_t count);
  // The oldest untaken kept mix, interleaved left and right; only while Made() > 0.
  const std::int16_t* Front() const { return blocks_[taken_ % kMaxUntaken].data(); }
  void Pop() { ++taken_; }
  // Waits until every mix asked for, kept or dropped, is made.
  void Drain();
  // Skips the dropped mixes asked for and not yet made, for a run that is left: the music is
  // opened again before it is mixed on. Kept ones are still made.
  void Forget() { forgotten_.store(asked_); }
  // The next retrace's mix, made on the calling thread; only after Drain.
  void MixHere(std::int16_t* out) { mixer_.RenderRetrace(out); }

 private:
  // Mixes asked for and not yet made, at most: a whole show's run ahead fits.
  static constexpr std::uint32_t kMaxAhead = 16384;

  void Run();
  // Waits until `target` mixes (counted from the first ever asked for) are made.
  void AwaitTotal(std::uint32_t target);
  void WakeMixer();

  // Touched by the thread only while mixes are outstanding, by the program's thread only when
  // none are (after Drain, as in MixHere).
  VirtualClockAudio mixer_;
  // Each is written before it is read, and left unset until then: zeroing the blocks took a
  // millisecond at every start.
  // Each mix asked for: kept or not, by its number modulo kMaxAhead.
  std::array<std::uint8_t, kMaxAhead> keep_;
  // Kept mix k's number among all the mixes asked for, by k modulo kMaxUntaken.
  std::array<std::uint32_t, kMaxUntaken> kept_number_;
  std::array<std::array<std::int16_t, kSamplesPerRetrace>, kMaxUntaken> blocks_;
  std::array<std::int16_t, kSamplesPerRetrace> dropped_;

  // The program's thread's own counts.
  std::uint32_t asked_ = 0;
  std::uint32_t kept_asked_ = 0;
  std::uint32_t taken_ = 0;
  std::uint32_t woken_at_ = 0;  // asked_ when the thread was last woken
  bool spin_ = false;           // a second CPU to wait on without sleeping

  // Shared, each on a cache line of its own: what is asked for, what is made, and the waits.
  alignas(64) std::atomic<std::uint32_t> published_{0};  // mixes asked for
  std::atomic<std::uint32_t> forgotten_{0};  // dropped mixes before this one are skipped
  std::atomic<bool> mixer_asleep_{false};
  alignas(64) std::atomic<std::uint32_t> made_{0};    // mixes made
  std::atomic<std::uint32_t> kept_made_{0};           // of them kept
  alignas(64) std::atomic<std::uint32_t> wanted_{0};  // made_ the program's thread waits for
  std::atomic<bool> program_waits_{false};
  std::atomic<bool> stopping_{false};
  // Sleeping, after a spin, is under this lock: a wake-up is never lost between a look at the
  // counts and the sleep.
  std::mutex sleep_;
  std::condition_variable mixer_wakes_;
  std::condition_variable program_wakes_;

  std::thread thread_;
};

}  // namespace quob
