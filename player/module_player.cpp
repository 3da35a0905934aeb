#include "player/module_player.h"

#include <cstdio>

#include "platform/pc.h"
#include "show/runtime.h"

namespace quob {

namespace {

CardCode g_card_in_use = 0;
std::uint16_t g_load_result = 0;
ExitProcedure g_saved_exit = nullptr;

bool IsOpen() { return g_card_in_use != 0; }

}  // namespace

CardCode PlayerCardInUse() { return g_card_in_use; }
std::uint16_t PlayerLoadResult() { return g_load_result; }

void PlayerOpen(CardCode card, std::uint16_t port, std::uint8_t irq, std::uint8_t dma) {
  char event[64];
  std::snprintf(event, sizeof event, "PlayerOpen %u %u %u %u", unsigned{card}, unsigned{port},
                unsigned{irq}, unsigned{dma});
  g_pc.Event(event);
  g_card_in_use = 0;
  g_load_result = 0;
  // No sound output is wired up yet: every open fails and the show runs silent.
}

void PlayerLoad(std::string_view name) {
  char event[192];
  std::snprintf(event, sizeof event, "PlayerLoad %.*s %u", static_cast<int>(name.size()), name.data(),
                unsigned{g_load_result});
  g_pc.Event(event);
}

void PlayerStart(std::uint16_t loop) {
  char event[32];
  std::snprintf(event, sizeof event, "PlayerStart %u", unsigned{loop});
  g_pc.Event(event);
}

void PlayerSetVolume(std::uint8_t volume) {
  char event[32];
  std::snprintf(event, sizeof event, "PlayerSetVolume %u", unsigned{volume});
  g_pc.Event(event);
}

void PlayerStop() { g_pc.Event("PlayerStop"); }

void PlayerClose() {
  if (!IsOpen()) return;
  g_pc.Event("PlayerClose");
  g_card_in_use = 0;
  ExitChain::SetHead(g_saved_exit);
}

}  // namespace quob
