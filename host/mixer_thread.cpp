#include "host/mixer_thread.h"

#include <chrono>

#include "host/usable_cpus.h"

namespace quob {

namespace {

// How long a wait spins before it sleeps, where a second CPU lets it: a retrace's mix takes ten
// microseconds or so, and a sleeping thread took 20 to 250 to wake, a retrace's mixing lost.
constexpr auto kSpinProgram = std::chrono::microseconds(1000);
constexpr auto kSpinMixer = std::chrono::microseconds(200);
// With one CPU, the thread asleep is woken once this many mixes wait for it (or when the
// program's thread waits for one), not for each.
constexpr std::uint32_t kWakeBatch = 128;

// a is at or past b, for counts that wrap around.
bool Reached(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) >= 0; }

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until done() or `spin` has passed; whether done() came.
template <class Done>
bool SpinUntil(std::chrono::microseconds spin, Done done) {
  const auto until = std::chrono::steady_clock::now() + spin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      Relax();
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

}  // namespace

MixerThread::MixerThread() : spin_(UsableCpus() > 1), thread_([this] { Run(); }) {}

MixerThread::~MixerThread() {
  Drain();
  {
    std::lock_guard lock(sleep_);
    stopping_.store(true);
  }
  mixer_wakes_.notify_one();
  thread_.join();
}

bool MixerThread::Open(int rate_hz, int channels, Pull pull, void* user) {
  Drain();
  return mixer_.Open(rate_hz, channels, pull, user);
}

void MixerThread::Close() {
  Drain();
  mixer_.Close();
}

void MixerThread::AwaitPulls() {
  if (kept_asked_ != 0) AwaitTotal(kept_number_[(kept_asked_ - 1) % kMaxUntaken] + 1);
}

bool MixerThread::Mix(bool keep) {
  if (keep && Untaken() == kMaxUntaken) return false;
  // The ring of flags holds kMaxAhead mixes not yet made.
  if (asked_ - made_.load(std::memory_order_acquire) == kMaxAhead) {
    AwaitTotal(asked_ - kMaxAhead + 1);
  }
  keep_[asked_ % kMaxAhead] = keep ? 1 : 0;
  if (keep) kept_number_[kept_asked_++ % kMaxUntaken] = asked_;
  ++asked_;
  published_.store(asked_);
  // Asleep, the thread is woken at once where it has a CPU of its own, else once it has a batch
  // to mix; awake, it finds the mix by itself.
  if (mixer_asleep_.load() && (spin_ || asked_ - woken_at_ >= kWakeBatch)) WakeMixer();
  return true;
}

std::uint32_t MixerThread::Made() const {
  return kept_made_.load(std::memory_order_acquire) - taken_;
}

void MixerThread::AwaitMade(std::uint32_t count) {
  if (count != 0) AwaitTotal(kept_number_[(taken_ + count - 1) % kMaxUntaken] + 1);
}

void MixerThread::Drain() { AwaitTotal(asked_); }

void MixerThread::WakeMixer() {
  woken_at_ = asked_;
  { std::lock_guard lock(sleep_); }
  mixer_wakes_.notify_one();
}

void MixerThread::AwaitTotal(std::uint32_t target) {
  const auto made = [&] { return Reached(made_.load(), target); };
  if (made()) return;
  if (mixer_asleep_.load()) WakeMixer();
  if (spin_ && SpinUntil(kSpinProgram, made)) return;
  std::unique_lock lock(sleep_);
  wanted_.store(target);
  program_waits_.store(true);
  program_wakes_.wait(lock, made);
  program_waits_.store(false);
}

void MixerThread::Run() {
  std::uint32_t done = 0;
  std::uint32_t kept = 0;
  const auto asked = [&] { return published_.load() != done || stopping_.load(); };
  for (;;) {
    if (!asked()) {
      if (spin_ && SpinUntil(kSpinMixer, asked)) continue;
      std::unique_lock lock(sleep_);
      // Said before the last look, so that a mix asked for after it finds the thread asleep.
      mixer_asleep_.store(true);
      mixer_wakes_.wait(lock, asked);
      mixer_asleep_.store(false);
      continue;
    }
    const std::uint32_t end = published_.load();
    if (end == done) return;  // stopping, with nothing left to mix
    for (; done != end; ++done) {
      const bool keep = keep_[done % kMaxAhead] != 0;
      if (keep) {
        mixer_.RenderRetrace(blocks_[kept % kMaxUntaken].data());
      } else if (Reached(done, forgotten_.load())) {
        mixer_.RenderRetrace(dropped_.data());
      }
      if (keep) kept_made_.store(++kept, std::memory_order_release);
      made_.store(done + 1);
      if (program_waits_.load() && Reached(done + 1, wanted_.load())) {
        { std::lock_guard lock(sleep_); }
        program_wakes_.notify_one();
      }
    }
  }
}

}  // namespace quob
