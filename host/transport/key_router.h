#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "host/transport/control_keys.h"

namespace quob {

// What became of a key a host saw.
struct KeyRoute {
  const KeyBinding* control = nullptr;  // a control key of the table, taken unless `ignored`
  bool ignored = false;                 // a repeat of a control key that does not repeat
  bool to_program = false;              // put on the program's keyboard port
};

// A host's keys to the transport, as every player host takes them: a plain press of a control
// key of the table gives its control (or the host's action, or the quit), every other key goes
// to the program, and a key whose press went to the program sends its release there too, even
// when it is a control key (held before the host took it as one). A held key that goes to the
// program sends its press code again, as the PC keyboard's typematic repeat does.
class KeyRouter {
 public:
  // Slots name the physical keys, as the host numbers them.
  static constexpr int kSlots = 512;

  KeyRouter(TransportInput& transport, unsigned host) : transport_(transport), host_(host) {}

  // A key went down: `name` as the table names it, `pc_code` its press code (0: the PC keyboard
  // has none), `plain` without Ctrl, Alt or a system key.
  KeyRoute Press(std::string_view name, int slot, std::uint8_t pc_code, bool repeat, bool plain);
  // A key went up.
  KeyRoute Release(int slot, std::uint8_t pc_code);
  // The program's keys, let go at once (the host lost the keyboard).
  void ReleaseAll();

 private:
  TransportInput& transport_;
  unsigned host_;
  // The press code each key sent to the program while it is down, 0 for none.
  std::array<std::uint8_t, kSlots> to_program_{};
  std::array<bool, kSlots> down_{};
};

}  // namespace quob
