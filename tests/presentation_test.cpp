// How a display shows the retraces: the presentation rule over a table of refresh rates and
// phases, the display's refreshes as found from the presents, the mix of blend mode, the plan
// that the window follows refresh by refresh, and the CRT look.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "host/crt_look.h"
#include "host/frame_mix.h"
#include "host/frame_words.h"
#include "host/pacing.h"
#include "host/presentation_rule.h"
#include "host/refresh_clock.h"
#include "host/refresh_plan.h"
#include "host/sharp_scaler.h"
#include "show/display.h"
#include "show/intro/show_sequence.h"
#include "support/test_host.h"

namespace quob {
namespace {

// A refresh rate of numerator / denominator Hz. In ticks of 1/(70 numerator) s a retrace lasts
// `numerator` ticks and a refresh 70 `denominator`: exact for 59.94 Hz (60000 / 1001) too.
struct Rate {
  const char* name;
  std::int64_t numerator;
  std::int64_t denominator = 1;

  std::int64_t RetraceTicks() const { return numerator; }
  std::int64_t RefreshTicks() const { return 70 * denominator; }
  double Hz() const { return static_cast<double>(numerator) / static_cast<double>(denominator); }
};

const Rate kRates[] = {{"50", 50},   {"59.94", 60000, 1001}, {"60", 60},   {"70", 70},  {"75", 75},
                       {"120", 120}, {"144", 144},           {"165", 165}, {"240", 240}};
// Where the first refresh starts, as a share of a refresh.
const std::pair<int, int> kPhases[] = {{0, 1}, {1, 7}, {1, 3}, {1, 2}, {6, 7}, {999, 1000}};

// Ten seconds of refreshes at a rate and phase.
std::vector<RefreshSpan> Refreshes(const Rate& rate, std::pair<int, int> phase) {
  const std::int64_t period = rate.RefreshTicks();
  const std::int64_t first = period * phase.first / phase.second;
  const auto count = static_cast<std::int64_t>(rate.Hz() * 10);
  std::vector<RefreshSpan> out;
  for (std::int64_t k = 0; k < count; ++k)
    out.push_back({first + k * period, period, rate.RetraceTicks()});
  return out;
}

TEST(PresentationRule, EachRateAndPhaseShowsTheRetracesAsEvenlyAsTheRatesAllow) {
  for (const Rate& rate : kRates) {
    for (const auto& phase : kPhases) {
      SCOPED_TRACE(std::string(rate.name) + " Hz, phase " + std::to_string(phase.first) + "/" +
                   std::to_string(phase.second));
      const std::vector<RefreshSpan> refreshes = Refreshes(rate, phase);
      std::vector<std::int64_t> shown;
      for (const RefreshSpan& r : refreshes) {
        const std::int64_t n = ShownRetrace(r);
        // The music is the master: the retrace shown is the one due as the refresh starts.
        ASSERT_LE(n * r.retrace, r.start);
        ASSERT_GT((n + 1) * r.retrace, r.start);
        shown.push_back(n);
      }
      const std::int64_t first = shown.front(), last = shown.back();
      std::map<std::int64_t, int> stays;
      for (std::int64_t n : shown) ++stays[n];
      for (std::size_t k = 1; k < shown.size(); ++k) {
        const std::int64_t step = shown[k] - shown[k - 1];
        if (rate.Hz() >= 70) {
          ASSERT_TRUE(step == 0 || step == 1) << "refresh " << k << " steps by " << step;
        } else {
          // Never two retraces in a row left out.
          ASSERT_TRUE(step == 1 || step == 2) << "refresh " << k << " steps by " << step;
        }
      }
      if (rate.Hz() >= 70) {
        // Every retrace is shown, each for as many refreshes as the others or one more (the
        // first and last may be cut short by the ten seconds).
        int least = 1 << 30, most = 0;
        for (std::int64_t n = first + 1; n < last; ++n) {
          ASSERT_TRUE(stays.contains(n)) << "retrace " << n << " is never shown";
          least = std::min(least, stays[n]);
          most = std::max(most, stays[n]);
        }
        EXPECT_LE(most - least, 1);
        EXPECT_GE(least, static_cast<int>(rate.Hz() / 70));
        EXPECT_LE(most, static_cast<int>(rate.Hz() / 70) + 1);
      } else {
        // The retraces left out are spread evenly: the gaps between them differ by one at most.
        std::vector<std::int64_t> left_out;
        for (std::int64_t n = first; n <= last; ++n)
          if (!stays.contains(n)) left_out.push_back(n);
        ASSERT_GE(left_out.size(), 2u);
        std::vector<std::int64_t> gaps;
        for (std::size_t i = 1; i < left_out.size(); ++i)
          gaps.push_back(left_out[i] - left_out[i - 1]);
        const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
        EXPECT_LE(*high - *low, 1);
        EXPECT_GE(*low, 2);
        const double expected = static_cast<double>(last - first) * (1 - rate.Hz() / 70);
        EXPECT_NEAR(static_cast<double>(left_out.size()), expected, 1.0);
        if (std::string(rate.name) == "60") {
          // Exactly one in each seven.
          EXPECT_EQ(*low, 7);
          EXPECT_EQ(*high, 7);
        }
      }
    }
  }
}

TEST(PresentationRule, WhichRetracesTheFirstRefreshesShow) {
  struct Case {
    Rate rate;
    std::vector<std::int64_t> shown;  // from a refresh that starts with retrace 0
  };
  const Case cases[] = {
      {{"60", 60}, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14}},
      {{"144", 144}, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7}},
      {{"50", 50}, {0, 1, 2, 4, 5, 7, 8, 9, 11, 12, 14}},
      {{"70", 70}, {0, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate.name);
    std::vector<std::int64_t> shown;
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
      shown.push_back(ShownRetrace({static_cast<std::int64_t>(k) * c.rate.RefreshTicks(),
                                    c.rate.RefreshTicks(), c.rate.RetraceTicks()}));
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(PresentationRule, BlendedRefreshesMixTheRetracesWithinThemByTheirSharesAddingUpToOne) {
  for (const Rate& rate : kRates) {
    for (const auto& phase : kPhases) {
      SCOPED_TRACE(std::string(rate.name) + " Hz, phase " + std::to_string(phase.first) + "/" +
                   std::to_string(phase.second));
      const std::vector<RefreshSpan> refreshes = Refreshes(rate, phase);
      for (std::size_t k = 0; k < refreshes.size(); ++k) {
        const RefreshSpan& r = refreshes[k];
        const RefreshMix mix = MixedRetraces(r);
        ASSERT_EQ(mix.first, ShownRetrace(r));
        // The newest in the mix is where the next refresh starts, or just before it.
        const std::int64_t next = ShownRetrace({r.start + r.period, r.period, r.retrace});
        ASSERT_TRUE(mix.last == next || mix.last + 1 == next) << k;
        ASSERT_LE(mix.Count(), r.period / r.retrace + 2);
        for (const std::int64_t one : {std::int64_t{256}, std::int64_t{65536}}) {
          std::int64_t sum = 0;
          for (std::int64_t n = mix.first; n <= mix.last; ++n) {
            const std::int64_t share = mix.Share(n, one);
            ASSERT_GE(share, 0);
            // The share of the refresh that the retrace covers, rounded.
            const std::int64_t covered = std::min(r.start + r.period, (n + 1) * r.retrace) -
                                         std::max(r.start, n * r.retrace);
            ASSERT_NEAR(static_cast<double>(share),
                        static_cast<double>(covered * one) / static_cast<double>(r.period), 1.0);
            sum += share;
          }
          ASSERT_EQ(sum, one) << "refresh " << k;
        }
      }
    }
  }
  // The first 60 Hz refresh: six sevenths of retrace 0 and a seventh of retrace 1.
  const RefreshMix mix = MixedRetraces({0, 70, 60});
  EXPECT_EQ(mix.first, 0);
  EXPECT_EQ(mix.last, 1);
  EXPECT_EQ(mix.Share(0, 256), 219);
  EXPECT_EQ(mix.Share(1, 256), 37);
}

TEST(PresentationRule, NanosecondsOfTheShowMeetTheRetracesWhereTheyAreDue) {
  const std::int64_t period = kNanosecondsPerSecond / 60;
  for (const std::int64_t n : {1, 2, 7, 69, 70, 71, 4550, 9377}) {
    SCOPED_TRACE(n);
    // The first whole nanosecond at or after n/70 s.
    const std::int64_t due = (n * kNanosecondsPerSecond + 69) / 70;
    EXPECT_EQ(ShownRetrace(RefreshSpan::FromNanoseconds(due, period)), n);
    EXPECT_EQ(ShownRetrace(RefreshSpan::FromNanoseconds(due - 1, period)), n - 1);
  }
  // Before the show's start.
  EXPECT_EQ(ShownRetrace(RefreshSpan::FromNanoseconds(-1, period)), -1);
}

// Presents as a display makes them return: at its refreshes, a little late by the wake-up.
class Display {
 public:
  Display(std::int64_t period, std::int64_t first) : period_(period), first_(first) {}

  // The present of refresh k returns, `late` nanoseconds after it starts.
  void Return(RefreshClock& clock, std::int64_t k, std::int64_t late) {
    const std::int64_t end = Refresh(k) + late;
    clock.Presented(end - period_ / 2, end);
  }
  // Wake-ups of 0.1 to 0.9 ms, the same on every run.
  std::int64_t Late() {
    seed_ = seed_ * 1103515245u + 12345u;
    return 100'000 + static_cast<std::int64_t>((seed_ >> 8) % 800'000);
  }
  std::int64_t Refresh(std::int64_t k) const { return first_ + k * period_; }

 private:
  std::int64_t period_;
  std::int64_t first_;
  std::uint32_t seed_ = 1;
};

TEST(RefreshClock, LocksOntoTheDisplaysOwnBeatAndTellsWhenTheNextRefreshStarts) {
  struct Case {
    const char* name;
    std::int64_t nominal;  // as the display mode says
    std::int64_t period;   // as the display does
    int every;             // a refresh missed every this many (0: none)
  };
  const Case cases[] = {
      {"59.94 Hz named 60", kNanosecondsPerSecond / 60, 16'683'333, 0},
      {"59.94 Hz named 59", kNanosecondsPerSecond / 59, 16'683'333, 0},
      {"144 Hz", kNanosecondsPerSecond / 144, 6'944'444, 0},
      {"60 Hz, a refresh missed now and then", kNanosecondsPerSecond / 60, 16'666'667, 9},
      {"240 Hz", kNanosecondsPerSecond / 240, 4'166'667, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshClock clock;
    clock.Reset(c.nominal);
    Display display(c.period, 5'000'000'000);
    std::int64_t k = 0;
    for (int i = 0; i < 60; ++i, ++k) {
      if (c.every && i % c.every == c.every - 1) ++k;
      display.Return(clock, k, display.Late());
      if (i + 1 < RefreshClock::kLockSamples) {
        EXPECT_FALSE(clock.Locked()) << i;
      }
    }
    ASSERT_TRUE(clock.Locked());
    EXPECT_NEAR(static_cast<double>(clock.Period()), static_cast<double>(c.period), 20'000.0);
    // Drawn just after the last present returned, a picture is shown from the next refresh.
    const std::int64_t now = display.Refresh(k - 1) + 1'200'000;
    EXPECT_NEAR(static_cast<double>(clock.NextRefresh(now)),
                static_cast<double>(display.Refresh(k)), 1'000'000.0);
    // A stall of two seconds: the beat is the same display's, still followed.
    const std::int64_t after = k + 2 * kNanosecondsPerSecond / c.period;
    display.Return(clock, after, display.Late());
    EXPECT_TRUE(clock.Locked());
    EXPECT_NEAR(static_cast<double>(clock.NextRefresh(display.Refresh(after) + 500'000)),
                static_cast<double>(display.Refresh(after + 1)), 1'000'000.0);
  }
}

TEST(RefreshClock, NeverFollowsPresentsThatDoNotKeepTheDisplaysBeat) {
  const std::int64_t sixty = kNanosecondsPerSecond / 60;
  {
    SCOPED_TRACE("a display mode that names no rate");
    RefreshClock clock;
    clock.Reset(0);
    Display display(sixty, 0);
    for (int k = 0; k < 60; ++k) display.Return(clock, k, display.Late());
    EXPECT_FALSE(clock.Locked());
  }
  {
    SCOPED_TRACE("a rate no display has");
    RefreshClock clock;
    clock.Reset(kNanosecondsPerSecond / 1000);
    Display display(kNanosecondsPerSecond / 1000, 0);
    for (int k = 0; k < 60; ++k) display.Return(clock, k, 0);
    EXPECT_FALSE(clock.Locked());
  }
  {
    SCOPED_TRACE("presents on the retraces' beat, not the display's (vsync ignored)");
    RefreshClock clock;
    clock.Reset(sixty);
    for (int n = 1; n <= 120; ++n) {
      const std::int64_t due = RetraceNanoseconds(n);
      clock.Presented(due, due + 2'000'000);
    }
    EXPECT_FALSE(clock.Locked());
  }
  {
    SCOPED_TRACE("presents that stop waiting");
    RefreshClock clock;
    clock.Reset(sixty);
    Display display(sixty, 0);
    for (int k = 0; k < 30; ++k) display.Return(clock, k, display.Late());
    ASSERT_TRUE(clock.Locked());
    std::int64_t t = display.Refresh(29) + 1'000'000;
    for (int i = 0; i < RefreshClock::kUnlockEarly; ++i) {
      clock.Presented(t, t + 50'000);
      t += 100'000;
    }
    EXPECT_FALSE(clock.Locked());
  }
}

TEST(FrameRefreshes, FindTheRateOfFramesThatNameNoneAndFollowItsBeat) {
  struct Case {
    const char* name;
    std::int64_t period;
    std::int64_t then;  // after 300 frames the window goes to a display of this period
  };
  const Case cases[] = {
      {"60 Hz", 16'666'667, 16'666'667},
      {"59.94 Hz", 16'683'333, 16'683'333},
      {"144 Hz, then 60 Hz", 6'944'444, 16'666'667},
      {"60 Hz, then 165 Hz", 16'666'667, 6'060'606},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRefreshes frames;
    frames.Reset();
    std::uint32_t seed = 7;
    std::int64_t t = 3'000'000'000;
    const auto frame = [&](std::int64_t period, bool miss) {
      t += miss ? 2 * period : period;
      // A browser's frame times carry some jitter: up to a twentieth of a refresh.
      seed = seed * 1103515245u + 12345u;
      frames.Frame(t + static_cast<std::int64_t>((seed >> 8) % (period / 20)));
    };
    for (int i = 0; i < FrameRefreshes::kGaps; ++i) {
      frame(c.period, false);
      EXPECT_FALSE(frames.Locked()) << i;
    }
    // A tab hidden for a second: the beat goes on from there.
    for (int i = 0; i < 300; ++i) {
      if (i == 100) t += 1'000'000'000;
      frame(c.period, i % 11 == 10);
    }
    ASSERT_TRUE(frames.Locked());
    EXPECT_NEAR(static_cast<double>(frames.Period()), static_cast<double>(c.period),
                0.002 * static_cast<double>(c.period));
    EXPECT_NEAR(static_cast<double>(frames.NextRefresh(t + c.period / 10)),
                static_cast<double>(t + c.period), 0.1 * static_cast<double>(c.period));
    for (int i = 0; i < 2 * FrameRefreshes::kSeekFrames; ++i)
      frame(c.then, false);
    ASSERT_TRUE(frames.Locked());
    EXPECT_NEAR(static_cast<double>(frames.Period()), static_cast<double>(c.then),
                0.002 * static_cast<double>(c.then));
  }
  {
    SCOPED_TRACE("frames at no steady rate: the rate stays unknown");
    FrameRefreshes frames;
    frames.Reset();
    std::uint32_t seed = 3;
    std::int64_t t = 0;
    for (int i = 0; i < 600; ++i) {
      seed = seed * 1103515245u + 12345u;
      t += 5'000'000 + static_cast<std::int64_t>((seed >> 8) % 30'000'000);
      frames.Frame(t);
      EXPECT_FALSE(frames.Locked()) << i;
    }
  }
}

TEST(FrameMix, PicturesMixByTheirWeightsRounded) {
  // Two pictures of one word each, opaque: red, green and blue apart.
  const std::uint32_t a = 0xFF102030u, b = 0xFFF0E0D0u, c = 0xFF000000u, d = 0xFFFFFFFFu;
  const std::uint32_t* pictures[] = {&a, &b, &c, &d};
  struct Case {
    std::vector<std::uint32_t> weights;
  };
  const Case cases[] = {{{256}},          {{0, 256}},         {{128, 128}},    {{219, 37}},
                        {{100, 100, 56}}, {{64, 64, 64, 64}}, {{1, 0, 0, 255}}};
  for (const Case& k : cases) {
    const int count = static_cast<int>(k.weights.size());
    std::uint32_t expected = 0;
    for (unsigned shift = 0; shift < 32; shift += 8) {
      std::uint32_t sum = 0;
      for (int i = 0; i < count; ++i) sum += ((*pictures[i] >> shift) & 0xFF) * k.weights[i];
      expected |= ((sum + 128) / 256) << shift;
    }
    std::uint32_t mixed = 0;
    MixWords(pictures, k.weights.data(), count, 1, &mixed);
    EXPECT_EQ(mixed, expected) << count << " pictures";
    WordMixer mixer(1);
    mixer.Start(1);
    for (int i = 0; i < count; ++i) mixer.Add(pictures[i], k.weights[i]);
    std::uint32_t built = 0;
    mixer.Finish(&built);
    EXPECT_EQ(built, expected) << count << " pictures, one at a time";
  }
  // Weights that leave a share out count in proportion: half and half of what there is.
  WordMixer mixer(1);
  mixer.Start(1);
  mixer.Add(&a, 50);
  mixer.Add(&b, 50);
  std::uint32_t half = 0;
  mixer.Finish(&half);
  const std::uint32_t* two[] = {&a, &b};
  const std::uint32_t even[] = {128, 128};
  std::uint32_t expected = 0;
  MixWords(two, even, 2, 1, &expected);
  EXPECT_EQ(half, expected);

  std::uint32_t weights[3];
  const std::int64_t parts[] = {5, 0, 2};
  ShareOut(parts, 3, weights);
  EXPECT_EQ(weights[0] + weights[1] + weights[2], kMixOne);
  EXPECT_EQ(weights[1], 0u);
  EXPECT_EQ(weights[0], 183u);  // 5/7 of 256, rounded
}

// A program that shows one grey over the whole screen, a different one at every retrace.
void GreyEachRetrace() {
  SetVideoMode(0x13);
  Screen13::Fill(0, Screen13::kShownBytes, 1);
  for (std::uint16_t n = 1;; ++n) {
    const std::uint16_t grey = static_cast<std::uint16_t>((n * 5) % 64);
    SetDacEntry(1, grey, grey, grey);
    WaitRetrace();
  }
}

const Program kGreyProgram{"grey", GreyEachRetrace, nullptr};

// A picture's first pixel as FrameWords gives it.
std::uint32_t FirstPixel(const RgbFrame& shown) {
  return 0xFF000000u | std::uint32_t{shown.rgb[0]} << 16 | std::uint32_t{shown.rgb[1]} << 8 |
         shown.rgb[2];
}
std::uint32_t FirstPixel(const DisplayFrame& frame) {
  std::vector<std::uint32_t> words(std::size_t{frame.width} * frame.height);
  FrameWords(frame, WordOrder::kArgb, words.data());
  return words[0];
}

struct Shown {
  std::int64_t refresh_start;  // ns into the show
  RefreshPlan::Step step;
  std::uint32_t newest;
  int count;
  std::uint32_t pixel;  // the picture's first pixel, 0xAARRGGBB
};

// Runs a program through a plan with a display of the given refresh period whose first refresh
// starts `first` ns into the show, as the window does once it follows the display.
std::vector<Shown> Present(const Program& program, const char* dir, std::int64_t period,
                           std::int64_t first, bool blend, std::uint32_t retraces,
                           std::map<std::uint32_t, std::uint32_t>& pixels,
                           std::uint32_t forget_at = 0) {
  RefreshPlan plan;
  plan.SetBlend(blend);
  std::vector<Shown> shown;
  std::int64_t k = 0;
  testing::TestHost host;
  host.stop_after = retraces;
  host.on_retrace = [&](Pc& pc) {
    const std::uint32_t n = pc.Retraces();
    pixels[n] = FirstPixel(*std::make_unique<DisplayFrame>(testing::Snapshot(pc)));
    if (n == forget_at) plan.Forget();
    plan.Reached(n, pc);
    for (;;) {
      const std::int64_t start = first + k * period;
      const RefreshPlan::Step step = plan.Plan(start, period);
      if (step == RefreshPlan::Step::kLater) break;
      const std::uint32_t pixel =
          plan.PartCount() > 1 ? FirstPixel(plan.Shown()) : FirstPixel(plan.Newest());
      shown.push_back({start, step, plan.Newest().retrace, plan.PartCount(), pixel});
      ++k;
    }
  };
  RunProgram(host, program, dir);
  return shown;
}

TEST(RefreshPlan, EachRefreshShowsTheRetraceTheRuleGivesIt) {
  for (const std::int64_t hz : {50, 60, 144}) {
    SCOPED_TRACE(std::to_string(hz) + " Hz");
    const std::int64_t period = kNanosecondsPerSecond / hz;
    std::map<std::uint32_t, std::uint32_t> pixels;
    const auto shown =
        Present(kGreyProgram, ".", period, RetraceNanoseconds(3) + period / 3, false, 300, pixels);
    ASSERT_GT(shown.size(), static_cast<std::size_t>(hz * 3));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const Shown& s = shown[i];
      const auto due = ShownRetrace(RefreshSpan::FromNanoseconds(s.refresh_start, period));
      ASSERT_EQ(s.newest, due) << "refresh " << i;
      ASSERT_EQ(s.count, 1);
      ASSERT_EQ(s.pixel, pixels[s.newest]) << "refresh " << i << " is not its retrace's picture";
      // A refresh that shows what the one before showed draws nothing anew.
      const bool same = i > 0 && shown[i - 1].newest == s.newest;
      ASSERT_EQ(s.step, same ? RefreshPlan::Step::kSame : RefreshPlan::Step::kNew) << i;
    }
  }
}

TEST(RefreshPlan, BlendedRefreshesShowTheirRetracesMixedByTheSharesTheyCover) {
  for (const std::int64_t hz : {50, 60, 75}) {
    SCOPED_TRACE(std::to_string(hz) + " Hz");
    const std::int64_t period = kNanosecondsPerSecond / hz;
    std::map<std::uint32_t, std::uint32_t> pixels;
    const auto shown =
        Present(kGreyProgram, ".", period, RetraceNanoseconds(3) + period / 5, true, 300, pixels);
    ASSERT_GT(shown.size(), static_cast<std::size_t>(hz * 3));
    int mixes = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const Shown& s = shown[i];
      // The grey each retrace covers of the refresh, in proportion, from the times themselves.
      const double start = static_cast<double>(s.refresh_start);
      const double end = start + static_cast<double>(period);
      const double retrace = 1e9 / 70;
      double grey = 0;
      std::uint32_t newest = 0;
      for (std::uint32_t n = 1; n <= 300; ++n) {
        const double covered = std::min(end, (n + 1) * retrace) - std::max(start, n * retrace);
        if (covered <= 0) continue;
        grey += covered / static_cast<double>(period) * (pixels[n] & 0xFF);
        newest = n;
      }
      ASSERT_EQ(s.newest, newest) << "refresh " << i;
      ASSERT_NEAR(static_cast<double>(s.pixel & 0xFF), grey, 1.5) << "refresh " << i;
      ASSERT_LE(s.count, hz >= 70 ? 2 : 3);
      mixes += s.count > 1;
    }
    EXPECT_GT(mixes, static_cast<int>(shown.size()) / 3) << "hardly any refresh is a mix";
  }
}

TEST(RefreshPlan, AMixNeitherCrossesAModeChangeNorReachesBehindAForget) {
  constexpr std::int64_t kPeriod = kNanosecondsPerSecond / 60;
  {
    SCOPED_TRACE("intro's pause (text) and its first effect (320 x 200)");
    std::map<std::uint32_t, std::uint32_t> pixels;
    const auto shown = Present(kIntroProgram, QUOB_DATA_DIR, kPeriod,
                               RetraceNanoseconds(40) + kPeriod / 3, true, 80, pixels);
    bool crossed = false;
    for (const Shown& s : shown) {
      const double start = static_cast<double>(s.refresh_start);
      // Both the pause's last retrace and the effect's first.
      if (start < 61 * 1e9 / 70 && start + kPeriod > 61 * 1e9 / 70) {
        crossed = true;
        EXPECT_EQ(s.newest, 61u);
        EXPECT_EQ(s.count, 1) << "the text frame is mixed into the graphics frame";
        EXPECT_EQ(s.pixel, pixels[61]);
      }
    }
    EXPECT_TRUE(crossed);
  }
  {
    SCOPED_TRACE("a seek: the retraces kept before it are not mixed after it");
    std::map<std::uint32_t, std::uint32_t> pixels;
    const auto shown =
        Present(kGreyProgram, ".", kPeriod, RetraceNanoseconds(3), true, 200, pixels, 100);
    for (const Shown& s : shown) {
      const double start = static_cast<double>(s.refresh_start);
      if (start < 100 * 1e9 / 70 && s.newest == 100) {
        EXPECT_EQ(s.count, 1);
        EXPECT_EQ(s.pixel, pixels[100]);
      }
    }
  }
}

TEST(CrtLook, ScanLinesFallBetweenThePicturesRowsAndFadeWhereRowsAreFew) {
  struct Case {
    int source, box;
    bool lines;  // whether the rows have room for their lines
  };
  const Case cases[] = {{200, 2000, true}, {200, 1080, true}, {200, 720, true},
                        {400, 1080, true}, {400, 600, false}, {200, 240, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " rows in " + std::to_string(c.box));
    std::vector<std::uint16_t> levels;
    CrtLook::RowLevels(c.source, c.box, levels);
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(c.box));
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LE(*high, 256);
    if (!c.lines) {
      EXPECT_EQ(*low, 256);
      continue;
    }
    EXPECT_LT(*low, 230);
    const double mean = std::accumulate(levels.begin(), levels.end(), 0.0) / c.box / 256;
    EXPECT_GT(mean, 0.75);
    EXPECT_LT(mean, 0.95);
    if (c.box / c.source >= 4) {
      // Darkest at a row's edge, brightest in its middle.
      const int per = c.box / c.source;
      EXPECT_LT(levels[0], levels[static_cast<std::size_t>(per / 2)]);
      EXPECT_LT(levels[static_cast<std::size_t>(per)],
                levels[static_cast<std::size_t>(per + per / 2)]);
    }
  }
}

TEST(CrtLook, TheGlowSpreadsLightIntoTheDarkAroundItAndNoFurther) {
  // A black frame with a white block in the middle.
  auto frame = std::make_unique<DisplayFrame>();
  frame->width = 320;
  frame->height = 200;
  frame->dac.fill(0);
  frame->dac[3] = frame->dac[4] = frame->dac[5] = 63;  // entry 1: white
  for (int y = 90; y < 110; ++y)
    for (int x = 150; x < 170; ++x) frame->pixels[static_cast<std::size_t>(y) * 320 + x] = 1;
  constexpr int kWidth = 1280, kHeight = 960;  // 4:3, the box is all of it
  SharpScaler scaler(kWidth, kHeight);
  std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 3);
  scaler.ScaleInto(*frame, out.data(), kWidth * 3, SharpScaler::Layout::kRgb);
  const std::vector<std::uint8_t> sharp = out;
  CrtLook crt;
  crt.MakeGlow(*frame);
  crt.Spread(kWidth, kHeight, SharpScaler::Layout::kRgb);
  crt.Apply(out.data(), kWidth * 3, 0, crt.BoxRows());
  const auto at = [&](const std::vector<std::uint8_t>& p, int x, int y) {
    return p[(static_cast<std::size_t>(y) * kWidth + x) * 3];
  };
  // Beside the block, black before, lit after; far away, black still.
  EXPECT_EQ(at(sharp, 640 + 45, 480), 0);
  EXPECT_GT(at(out, 640 + 45, 480), 0);
  EXPECT_EQ(at(out, 50, 50), 0);
  // Inside the block a scan line is darker than the middle of a picture row.
  const int row_middle = 100 * kHeight / 200 + kHeight / 400;
  const int row_edge = 100 * kHeight / 200;
  EXPECT_LT(at(out, 640, row_edge), at(out, 640, row_middle));
  EXPECT_EQ(at(sharp, 640, row_edge), at(sharp, 640, row_middle));

  // The same in the window surface's byte order.
  std::vector<std::uint8_t> bgrx(std::size_t{kWidth} * kHeight * 4);
  scaler.ScaleInto(*frame, bgrx.data(), kWidth * 4, SharpScaler::Layout::kBgrx);
  crt.Spread(kWidth, kHeight, SharpScaler::Layout::kBgrx);
  crt.Apply(bgrx.data(), kWidth * 4, 0, crt.BoxRows());
  for (const auto& [x, y] :
       {std::pair{640 + 45, 480}, std::pair{640, row_edge}, std::pair{20, 20}}) {
    const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
    EXPECT_EQ(bgrx[i * 4 + 2], out[i * 3]);
    EXPECT_EQ(bgrx[i * 4 + 0], out[i * 3 + 2]);
    EXPECT_EQ(bgrx[i * 4 + 3], 0);
  }
}

TEST(CrtLook, LooksAreNamedSharpAndCrt) {
  EXPECT_EQ(ParseLook("sharp"), Look::kSharp);
  EXPECT_EQ(ParseLook("crt"), Look::kCrt);
  EXPECT_EQ(ParseLook("CRT"), std::nullopt);
  EXPECT_EQ(ParseLook(""), std::nullopt);
}

}  // namespace
}  // namespace quob
