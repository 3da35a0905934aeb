#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/transport/key_log.h"

namespace quob {

// A moment of a run, as a link carries it: the retrace shown and every key that reached the
// keyboard port before it, so that the run opens on what was really shown.
struct Moment {
  std::uint32_t retrace = 1;
  std::vector<KeyLog::Entry> keys;
};

// A link's fragment without its "#": "r=RETRACE&k=RETRACE:SCAN,...", the scan code in two hex
// digits (bit 7 set for a release); "&k=" only when there are keys. It replaces what `out`
// held and allocates only past its capacity, so a host that keeps the link of every frame shown
// allocates nothing while the show runs.
void FormatMomentLink(std::uint32_t retrace, std::span<const KeyLog::Entry> keys,
                      std::string& out);

// Reads a fragment ("#" or not): "r=RETRACE" or "t=TIME" (as ParseWatchTime reads it, "1:23.4"),
// and "k=" with the keys, in any order, fields joined by "&". Fields of other names are left to
// others; nothing for a fragment without a moment or with a malformed one.
std::optional<Moment> ParseMomentLink(std::string_view fragment);

}  // namespace quob
