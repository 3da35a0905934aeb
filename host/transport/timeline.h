#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/timing.h"

namespace quob {

// Where the parts of this run's script (the effects, infoview's screens) begin: the retrace of
// their first frame, as the run itself marks them, so that a run cut short by Escape has its
// own. It also knows how far they are known: through the furthest retrace a run with the same
// keys has reached, or for good once the program has ended.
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
  // A run has reached retrace n: every part up to it is known.
  void Reach(std::uint32_t n);
  // The program has ended: no part comes after the known ones.
  void End() { known_through_ = kForever; }
  // Forgets the parts that start after this retrace, and that anything after it is known.
  void DropAfter(std::uint32_t retrace);

  // The first part starting after n, if one is known.
  std::optional<std::uint32_t> NextStart(std::uint32_t n) const;
  // The start of the part n is in, or of the one before when n is close to that start; 1 when
  // there is none.
  std::uint32_t PreviousStart(std::uint32_t n) const;
  // The start of the last part that begins at or before n; 1 when there is none.
  std::uint32_t StartAtOrBefore(std::uint32_t n) const;
  // The part retrace n belongs to; empty before the first.
  std::string_view NameAt(std::uint32_t n) const;
  // Every part up to this retrace is known; 0xFFFFFFFF once the program has ended.
  std::uint32_t KnownThrough() const { return known_through_; }

  const std::vector<Part>& Parts() const { return parts_; }

 private:
  static constexpr std::uint32_t kForever = 0xFFFFFFFFu;

  std::vector<Part> parts_;  // by first retrace
  std::uint32_t known_through_ = 0;
};

}  // namespace quob
