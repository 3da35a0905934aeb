#include "host/presentation_rule.h"

#include <algorithm>

#include "host/pacing.h"
#include "platform/timing.h"

namespace quob {

namespace {

// Rounds toward minus infinity; refreshes before the show's start count too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

RefreshSpan RefreshSpan::FromNanoseconds(std::int64_t start_ns, std::int64_t period_ns) {
  return RefreshSpan{start_ns * kRetracesPerSecond,
                     std::max<std::int64_t>(period_ns, 1) * kRetracesPerSecond,
                     kNanosecondsPerSecond};
}

std::int64_t ShownRetrace(const RefreshSpan& refresh) {
  return FloorDiv(refresh.start, refresh.retrace);
}

RefreshMix MixedRetraces(const RefreshSpan& refresh) {
  RefreshMix mix;
  mix.refresh = refresh;
  mix.first = FloorDiv(refresh.start, refresh.retrace);
  // The last retrace whose time begins before the refresh ends.
  mix.last = FloorDiv(refresh.start + refresh.period - 1, refresh.retrace);
  return mix;
}

std::int64_t RefreshMix::Share(std::int64_t n, std::int64_t one) const {
  // The share of the refresh that has gone by at tick t, rounded: a retrace's share is the
  // difference at its two ends, so the shares add up to the whole.
  const auto gone = [&](std::int64_t t) {
    const std::int64_t into = std::clamp<std::int64_t>(t - refresh.start, 0, refresh.period);
    return (into * one * 2 + refresh.period) / (refresh.period * 2);
  };
  return gone((n + 1) * refresh.retrace) - gone(n * refresh.retrace);
}

}  // namespace quob
