#pragma once

// The boundary to the module music player: the six operations the show calls.

#include <cstdint>
#include <string_view>

namespace quob {

// Sound card selector: 0 finds a card by itself; 1..3 name one; 4 and above are refused.
using CardCode = std::uint16_t;

void PlayerOpen(CardCode card, std::uint16_t port, std::uint8_t irq, std::uint8_t dma);
void PlayerLoad(std::string_view name);
void PlayerStart(std::uint16_t loop);
void PlayerSetVolume(std::uint8_t volume);
void PlayerStop();
// Runs only from the exit chain, which PlayerOpen installs it in.
void PlayerClose();

// Player state, for the show's callers and the tests.
CardCode PlayerCardInUse();
std::uint16_t PlayerLoadResult();

}  // namespace quob
