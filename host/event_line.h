#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quob {

// A line of an event log: the retraces completed when the event happened, a space, its text
// ("3719 SetVideoMode 0x13"). quob-capture --events and the live host's QUOB_EVENT_LOG write
// these, and the tests compare against them.

// Writes the line with its line end; false when the write failed.
bool WriteEventLine(std::FILE* out, std::uint32_t retraces, std::string_view text);
// The line without its line end.
std::string EventLine(std::uint32_t retraces, std::string_view text);

}  // namespace quob
