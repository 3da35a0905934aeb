#pragma once

#include <SDL_scancode.h>

#include <cstdint>

namespace quob {

// The PC keyboard's set-1 press code for a host key (the last byte it sends, so an extended
// key gives the code after its 0xE0 prefix); 0 for a key the PC keyboard doesn't have.
std::uint8_t PcScanCode(SDL_Scancode key);

}  // namespace quob
