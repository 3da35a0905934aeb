// From the first effect's start to the program's end the program allocates nothing: its tables
// are fixed and sized in advance. The host's own bookkeeping is excluded; the mixer's thread,
// where the music is mixed beside the program, is counted too.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "host/mixer_thread.h"
#include "host/pacing.h"
#include "host/programs/programs.h"
#include "host/refresh_plan.h"
#include "support/test_host.h"

namespace {

thread_local bool t_counting = false;
thread_local long t_allocations = 0;
// Allocations on threads other than the program's, counted while this is set.
thread_local bool t_program_thread = false;
std::atomic<bool> g_counting_others{false};
std::atomic<long> g_other_allocations{0};

void Count() {
  if (t_counting) ++t_allocations;
  if (!t_program_thread && g_counting_others.load(std::memory_order_relaxed)) ++g_other_allocations;
}

void* CountedAlloc(std::size_t n) {
  Count();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* CountedAlignedAlloc(std::size_t n, std::align_val_t align) {
  Count();
  const std::size_t a = static_cast<std::size_t>(align);
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return CountedAlloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return CountedAlignedAlloc(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return CountedAlignedAlloc(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace quob {
namespace {

// Counts the program's allocations once the first effect has set its mode; the host's own
// callbacks (which record events into strings) don't count.
class CountingHost : public testing::TestHost {
 public:
  bool started = false;

  void OnRetrace(Pc& pc) override {
    Paused p;
    TestHost::OnRetrace(pc);
  }
  void OnConsoleOutput(std::string_view bytes) override {
    Paused p;
    TestHost::OnConsoleOutput(bytes);
  }
  void OnEvent(std::uint32_t retraces, std::string_view text) override {
    {
      Paused p;
      TestHost::OnEvent(retraces, text);
    }
    if (!started && text == "SetVideoMode 0x13") {
      started = true;
      t_counting = true;
      g_counting_others = true;
    }
  }

 protected:
  struct Paused {
    bool was = t_counting;
    Paused() { t_counting = false; }
    ~Paused() { t_counting = was; }
  };
};

TEST(NoAllocation, WholeShowAllocatesNothingAfterTheFirstEffectStarts) {
  CountingHost host;
  host.events.reserve(4096);
  t_allocations = 0;
  const int code = RunProgram(host, *FindProgram("intro"), QUOB_DATA_DIR);
  t_counting = false;
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(host.started) << "the show never set mode 0x13";
  EXPECT_EQ(t_allocations, 0);
}

// The capture's way with sound: every retrace's mix asked for as it ends, made on the mixer's
// thread and taken when made.
class MixingHost : public CountingHost {
 public:
  void OnRetrace(Pc& pc) override {
    CountingHost::OnRetrace(pc);
    Paused p;
    mixer_.Mix(true);
    if (mixer_.Untaken() == MixerThread::kMaxUntaken) mixer_.AwaitMade(1);
    for (std::uint32_t n = mixer_.Made(); n > 0; --n) mixer_.Pop();
  }
  AudioOutput* Audio() override { return &mixer_; }

 private:
  MixerThread mixer_;
};

TEST(NoAllocation, NeitherDoesTheMixerThread) {
  t_program_thread = true;
  g_other_allocations = 0;
  long program = 0;
  {
    MixingHost host;
    host.events.reserve(4096);
    t_allocations = 0;
    const int code = RunProgram(host, *FindProgram("intro"), QUOB_DATA_DIR);
    t_counting = false;
    program = t_allocations;
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(host.started) << "the show never set mode 0x13";
  }
  g_counting_others = false;
  EXPECT_EQ(program, 0);
  EXPECT_EQ(g_other_allocations.load(), 0);
}

// Nor does the plan a window follows refresh by refresh (host/refresh_plan.h), plain or
// blended: its frames and its mix are made before the show.
TEST(NoAllocation, ThePlanOfTheRefreshesAllocatesNothingWhileTheShowRuns) {
  for (const bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "blended" : "plain");
    RefreshPlan plan;
    plan.SetBlend(blend);
    testing::TestHost host;
    host.stop_after = 2000;
    const std::int64_t period = kNanosecondsPerSecond / 60;
    std::int64_t refresh = 0;
    long allocations = 0;
    host.on_retrace = [&](Pc& pc) {
      t_allocations = 0;
      t_counting = true;
      plan.Reached(pc.Retraces(), pc);
      while (plan.Plan(refresh * period, period) != RefreshPlan::Step::kLater) {
        if (plan.PartCount() > 1) plan.Shown();
        ++refresh;
      }
      t_counting = false;
      allocations += t_allocations;
    };
    RunProgram(host, *FindProgram("intro"), QUOB_DATA_DIR);
    EXPECT_GT(refresh, 1500);
    EXPECT_EQ(allocations, 0);
  }
}

TEST(NoAllocation, CounterSeesAnAllocation) {
  // The check above would pass vacuously if the replacement operator were not in use.
  // The pointer escapes through a volatile, or clang may leave out the new/delete pair.
  static int* volatile kept;
  t_allocations = 0;
  t_counting = true;
  kept = new int(7);
  t_counting = false;
  delete kept;
  EXPECT_EQ(t_allocations, 1);

  // And one on another thread.
  t_program_thread = true;
  g_other_allocations = 0;
  g_counting_others = true;
  std::thread([] { kept = new int(8); }).join();
  g_counting_others = false;
  delete kept;
  EXPECT_EQ(g_other_allocations.load(), 1);
}

}  // namespace
}  // namespace quob
