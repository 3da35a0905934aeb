#pragma once

#include <cstdint>
#include <string_view>

namespace quob {

// The PC keyboard's set-1 press code for a browser key, named by its KeyboardEvent.code (the
// physical key, whatever the layout): the same codes the live host gives for the same keys, the
// byte after the 0xE0 prefix for an extended key; 0 for a key the PC keyboard doesn't have.
std::uint8_t WebScanCode(std::string_view code);

// The physical key's place in the page's table of keys, to tell keys apart by; -1 for a key
// the PC keyboard doesn't have.
int WebKeySlot(std::string_view code);

// A browser key, named by its KeyboardEvent.key (what it types in the viewer's layout), as the
// control table names keys ("Space", "Page Down", "s", "?"); empty for a key the table has no
// name for.
std::string_view WebKeyName(std::string_view key);

}  // namespace quob
