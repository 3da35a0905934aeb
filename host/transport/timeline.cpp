#include "host/transport/timeline.h"

#include <algorithm>

namespace quob {

void Timeline::Begin(std::uint32_t first_retrace, std::string_view name) {
  for (const Part& p : parts_) {
    if (p.first_retrace == first_retrace) return;
  }
  auto at = parts_.begin();
  while (at != parts_.end() && at->first_retrace < first_retrace) ++at;
  parts_.insert(at, Part{first_retrace, name});
}

void Timeline::Reach(std::uint32_t n) { known_through_ = std::max(known_through_, n); }

void Timeline::DropAfter(std::uint32_t retrace) {
  while (!parts_.empty() && parts_.back().first_retrace > retrace) parts_.pop_back();
  known_through_ = std::min(known_through_, retrace);
}

std::optional<std::uint32_t> Timeline::NextStart(std::uint32_t n) const {
  for (const Part& p : parts_) {
    if (p.first_retrace > n) return p.first_retrace;
  }
  return std::nullopt;
}

std::uint32_t Timeline::PreviousStart(std::uint32_t n) const {
  std::uint32_t current = 1, before = 1;
  for (const Part& p : parts_) {
    if (p.first_retrace > n) break;
    before = current;
    current = p.first_retrace;
  }
  return n - current < kPreviousThresholdRetraces ? before : current;
}

std::uint32_t Timeline::StartAtOrBefore(std::uint32_t n) const {
  std::uint32_t start = 1;
  for (const Part& p : parts_) {
    if (p.first_retrace > n) break;
    start = p.first_retrace;
  }
  return start;
}

std::string_view Timeline::NameAt(std::uint32_t n) const {
  std::string_view name;
  for (const Part& p : parts_) {
    if (p.first_retrace > n) break;
    name = p.name;
  }
  return name;
}

}  // namespace quob
