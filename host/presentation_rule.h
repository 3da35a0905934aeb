#pragma once

// The presentation rule: which retrace, or blended which retraces and in what shares, a refresh
// of a display shows, given when the refresh starts on the show's clock and how long it lasts.
// One pure rule for every host that shows the show on a display of its own rate (the window,
// the watch, the page) and for a video at another frame rate.
//
// Retrace n is on the show's screen from its due time for one retrace. A refresh shows the
// retrace on the show's screen as the refresh starts: the newest that is due. At 70 refreshes a
// second or more that shows every retrace, each for as many refreshes as the others or one more;
// below it the retraces left out are spread as evenly as the two rates allow (at 60 Hz one in
// each seven, never two in a row). The show's clock is the music's, so the rule only ever picks
// among the retraces; it never moves the show. Blended, a refresh shows every retrace that is on
// the show's screen during it, each by the share of the refresh it covers.

#include <cstdint>

namespace quob {

// A refresh in ticks of the caller's choosing: retrace n is on the show's screen over
// [n * retrace, (n + 1) * retrace), the refresh over [start, start + period). Exact rates come
// out as whole numbers: a 60 Hz display in ticks of 1/4200 s is retrace 60, period 70.
struct RefreshSpan {
  std::int64_t start = 0;
  std::int64_t period = 1;
  std::int64_t retrace = 1;

  // A refresh starting `start_ns` into the show (retrace n due at n/70 s) and lasting
  // `period_ns`, in ticks of 1/70 ns, where a retrace lasts exactly 10^9.
  static RefreshSpan FromNanoseconds(std::int64_t start_ns, std::int64_t period_ns);
};

// The retrace a refresh shows: the one on the show's screen as it starts.
std::int64_t ShownRetrace(const RefreshSpan& refresh);

// The retraces a blended refresh mixes: those on the show's screen during it, first to last.
struct RefreshMix {
  RefreshSpan refresh;
  std::int64_t first = 0;
  std::int64_t last = 0;

  int Count() const { return static_cast<int>(last - first + 1); }
  // Retrace n's share of the refresh (first <= n <= last) in units of which the whole refresh
  // holds `one`: rounded so that the shares of all of them add up to exactly `one`.
  std::int64_t Share(std::int64_t n, std::int64_t one) const;
};

RefreshMix MixedRetraces(const RefreshSpan& refresh);

}  // namespace quob
