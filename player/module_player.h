#pragma once

// The boundary to the module music player: the six operations the show calls.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quob {

// Sound card selector: 0 finds a card by itself; 1..3 name one; 4 and above are refused.
using CardCode = std::uint16_t;

inline constexpr CardCode kCardAuto = 0;
inline constexpr CardCode kCardSoundBlaster = 1;
inline constexpr CardCode kCardSoundBlasterPro = 2;
inline constexpr CardCode kCardUltrasound = 3;

inline constexpr std::size_t kMaxModuleNameLength = 127;
// No MOD comes near this size; a larger file is no module.
inline constexpr long kMaxModuleBytes = 8L * 1024 * 1024;
inline constexpr std::uint8_t kMaxPlayerVolume = 64;

void PlayerOpen(CardCode card, std::uint16_t port, std::uint8_t irq, std::uint8_t dma);
void PlayerLoad(std::string_view name);
void PlayerStart(std::uint16_t loop);
void PlayerSetVolume(std::uint8_t volume);
void PlayerStop();
// Runs only from the exit chain, which PlayerOpen installs it in; a direct call while it is
// still installed there does nothing.
void PlayerClose();

// The player as a freshly loaded program has it: closed, nothing loaded, full volume. Part of
// the per-run reset (runtime/runtime.h); no program calls it.
void PlayerReset();

// Player state, for the show's callers and the tests.
CardCode PlayerCardInUse();
std::uint16_t PlayerLoadResult();
// The master volume (0..64), applied from the mixer's next pull on: live, the sound device's next
// buffer; in a capture, the sound of the next retrace.
std::uint8_t PlayerVolume();
// True from PlayerStart until PlayerStop, PlayerClose or (loop off) the end of the song.
bool PlayerPlaying();
// The order position of the tick mixed last, or -1 while nothing plays: where the captions find
// the music's sections.
int PlayerSongPosition();
// The order position the next retrace's sound is of, as far as the tick mixed last and the row
// it is in tell (a tick lasts about a retrace): what a player standing on a retrace hears through
// it, before its sound is mixed.
int PlayerSongPositionAhead();

}  // namespace quob
