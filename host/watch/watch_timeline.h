#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timing.h"

namespace quob {

// A time on the command line: a retrace number ("5812") or minutes, seconds and tenths
// ("1:23.4", "83.4"); the retrace shown at that time, at least 1. Nothing for anything else.
std::optional<std::uint32_t> ParseWatchTime(std::string_view text);

// "m:ss.s" for the time retrace n is shown at.
std::string FormatWatchTime(std::uint32_t retrace);

// Where the parts of this run's script (the effects, infoview's screens) begin: the retrace of
// their first frame, as the run itself marks them, so that a run cut short by Escape has its
// own.
class Timeline {
 public:
  // Within this many retraces of a part's start, "previous" means the part before it.
  static constexpr std::uint32_t kPreviousThresholdRetraces = 5 * kRetracesPerSecond;

  struct Part {
    std::uint32_t first_retrace;
    std::string_view name;  // the program's own constant (MarkSection)
  };

  Timeline() { parts_.reserve(16); }

  // A part whose first frame is the given retrace; one already known there is kept.
  void Begin(std::uint32_t first_retrace, std::string_view name);
  // Forgets the parts that start after this retrace.
  void DropAfter(std::uint32_t retrace);

  // The first part starting after n, if this run has reached one.
  std::optional<std::uint32_t> NextStart(std::uint32_t n) const;
  // The start of the part n is in, or of the one before when n is close to that start; 1 when
  // there is none.
  std::uint32_t PreviousStart(std::uint32_t n) const;
  // The part retrace n belongs to; empty before the first.
  std::string_view NameAt(std::uint32_t n) const;

  const std::vector<Part>& Parts() const { return parts_; }

 private:
  std::vector<Part> parts_;  // by first retrace
};

}  // namespace quob
