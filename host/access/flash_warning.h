#pragma once

// The warning a viewer reads before the show starts, made from its flash map and never written
// by hand: the README, the manual pages, the AppStream description and the page's start screen
// hold it between markers, and a test holds them equal to the map.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/access/flash_map.h"

namespace quob {

enum class WarningFormat { kMarkdown, kScdoc, kXml, kHtml };

// The format a file takes by its name: .md, .scd, .xml or .xml.in, .html; none for another.
std::optional<WarningFormat> WarningFormatOf(std::string_view path);

// The warning as a paragraph in the format, wrapped to lines of at most 99 characters where
// the format allows it.
std::string FlashWarning(const std::vector<FlashStretch>& map, WarningFormat format);

// The lines the markers stand on in each format, and the text between them replaced.
std::string WarningBegin(WarningFormat format);
std::string WarningEnd(WarningFormat format);
// The text of a file with the warning between its markers replaced; nullopt when it has no
// markers.
std::optional<std::string> WithWarning(std::string_view file, const std::string& warning,
                                       WarningFormat format);
// What stands between the markers, or nullopt.
std::optional<std::string> WarningIn(std::string_view file, WarningFormat format);

// The map as FormatFlashMap writes it; nullopt for text that is not one.
std::optional<std::vector<FlashStretch>> ParseFlashMap(std::string_view text);

// "M:SS.s", the time retrace n is shown from (at_end: to) in a run from retrace 1, tenths cut
// down (at_end: rounded up).
std::string ShowTime(std::uint32_t n, bool at_end);

}  // namespace quob
