#include "host/transport/key_router.h"

#include "platform/keyboard.h"

namespace quob {

KeyRoute KeyRouter::Press(std::string_view name, int slot, std::uint8_t pc_code, bool repeat,
                          bool plain) {
  KeyRoute route;
  if (slot < 0 || slot >= kSlots) return route;
  const auto s = static_cast<std::size_t>(slot);
  const bool held_for_program = down_[s];
  if (plain && !held_for_program) route.control = FindControlKey(name, host_);
  if (route.control) {
    const KeyBinding& b = *route.control;
    if (repeat && !b.repeats) {
      route.ignored = true;
    } else if (b.control) {
      transport_.Push(*b.control);
    } else if (b.action == HostAction::kQuit) {
      transport_.Quit();
    } else {
      transport_.PushAction(b.action);
    }
    return route;
  }
  if (repeat && !held_for_program) return route;
  down_[s] = true;
  if (pc_code == 0) return route;
  to_program_[s] = pc_code;
  transport_.PushKey(pc_code);
  route.to_program = true;
  return route;
}

KeyRoute KeyRouter::Release(int slot, std::uint8_t pc_code) {
  KeyRoute route;
  if (slot < 0 || slot >= kSlots) return route;
  const auto s = static_cast<std::size_t>(slot);
  if (!down_[s]) return route;
  down_[s] = false;
  const std::uint8_t code = to_program_[s] != 0 ? to_program_[s] : pc_code;
  to_program_[s] = 0;
  if (code == 0) return route;
  transport_.PushKey(static_cast<std::uint8_t>(code | KeyboardPort::kReleaseBit));
  route.to_program = true;
  return route;
}

void KeyRouter::ReleaseAll() {
  for (int slot = 0; slot < kSlots; ++slot) Release(slot, 0);
}

}  // namespace quob
