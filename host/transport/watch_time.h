#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quob {

// A time on the command line: a retrace number ("5812") or minutes, seconds and tenths
// ("1:23.4", "83.4"); the retrace shown at that time, at least 1. Nothing for anything else.
std::optional<std::uint32_t> ParseWatchTime(std::string_view text);

// "m:ss.s" for the time retrace n is shown at.
std::string FormatWatchTime(std::uint32_t retrace);

// "m:ss.s" for a time in tenths of a second.
std::string FormatTenths(std::uint64_t tenths);

}  // namespace quob
