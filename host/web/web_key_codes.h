#pragma once

#include <cstdint>
#include <string_view>

namespace quob {

// The PC keyboard's set-1 press code for a browser key, named by its KeyboardEvent.code (the
// physical key, whatever the layout): the same codes the live host gives for the same keys, the
// byte after the 0xE0 prefix for an extended key; 0 for a key the PC keyboard doesn't have.
std::uint8_t WebScanCode(std::string_view code);

}  // namespace quob
