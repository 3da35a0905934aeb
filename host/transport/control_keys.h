#pragma once

// The control vocabulary of a player over the transport, and the keys that give it: one table
// for every host, from which a host takes its key handling and its key list (--help, the manual
// page). A key a host adds of its own is one row, marked with the hosts that offer it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/timing.h"

namespace quob {

// What a control asks of the transport.
struct Control {
  enum class Kind : std::uint8_t {
    kPlayPause,        // pause, or go on
    kStep,             // while paused, `value` retraces forward (positive) or back
    kSeekBy,           // `value` retraces forward (positive) or back
    kSeekTo,           // to retrace `value`
    kNextSection,      // the start of the next section
    kPreviousSection,  // the start of this one, or of the one before close to its start
  };
  Kind kind = Kind::kPlayPause;
  std::int64_t value = 0;

  static constexpr Control PlayPause() { return {Kind::kPlayPause, 0}; }
  static constexpr Control Step(std::int64_t retraces) { return {Kind::kStep, retraces}; }
  static constexpr Control SeekBy(std::int64_t retraces) { return {Kind::kSeekBy, retraces}; }
  static constexpr Control SeekTo(std::int64_t retrace) { return {Kind::kSeekTo, retrace}; }
  static constexpr Control NextSection() { return {Kind::kNextSection, 0}; }
  static constexpr Control PreviousSection() { return {Kind::kPreviousSection, 0}; }
};

inline constexpr std::int64_t kShortSeekRetraces = 5 * kRetracesPerSecond;
inline constexpr std::int64_t kLongSeekRetraces = 60 * kRetracesPerSecond;

// What a host does of its own for a key; the transport hands it back in its turn among the
// controls (Transport::PushAction).
enum class HostAction : std::uint8_t {
  kNone,
  kScreenshot,
  kMute,
  kVolumeDown,
  kVolumeUp,
  kFullScreen,
  kQuit,
  kShowKeys,  // the list of keys
  kReduceFlashing,
  kCaptions,
  // After the others: the page numbers them as they are here.
  kBlend,  // blend mode on or off
  kLook,   // the CRT look on or off
};

// Where a host's input goes: the transport takes it in the order it came.
class TransportInput {
 public:
  virtual ~TransportInput() = default;
  // Each false when the queue is full.
  virtual bool Push(Control control) = 0;
  // A key for the program: a press code, or a release code with the release bit.
  virtual bool PushKey(std::uint8_t code) = 0;
  // A host action, handed back to the host in its turn.
  virtual bool PushAction(HostAction action) = 0;
  // Ends the run with exit code 0 at the next turn.
  virtual void Quit() = 0;
};

// The hosts that offer a key.
enum KeyHosts : unsigned {
  kWatchKeys = 1u << 0,  // quob-watch
  kPageKeys = 1u << 1,   // the web page
};

struct KeyBinding {
  // The key, as the help and the manual page name it: a printable key by its character ("q",
  // "."), the others by name ("Space", "Page Down", "F12", "Alt+Enter"). Empty: no binding.
  std::string_view key;
  // The transport's control it gives, or else the host's own action.
  std::optional<Control> control;
  HostAction action = HostAction::kNone;
  // Held down, it acts again at each of the keyboard's repeats.
  bool repeats = false;
  // The hosts that offer this key of the row (KeyHosts); 0: every host of the row.
  unsigned hosts = 0;
};

// One line of a host's key list: its keys and what they do.
struct ControlKeys {
  std::array<KeyBinding, 3> bindings;
  std::string_view does;  // as the help says it
  unsigned hosts = 0;     // KeyHosts
  // The window's own keys (the live window and the page handle them before anything else):
  // listed with the others, but to a host's key handling they are keys like any other.
  bool window = false;
};

std::span<const ControlKeys> ControlKeyTable();

// Whether a host offers a binding of a row.
bool Offers(const ControlKeys& row, const KeyBinding& binding, unsigned host);

// The binding of a named key for a host, outside the window's own keys; nothing for none.
const KeyBinding* FindControlKey(std::string_view key, unsigned host);

// The keys of a row a host offers, as its help names them: "KEY, KEY"; empty for none.
std::string ControlKeysOf(const ControlKeys& row, unsigned host);

// The key list of a host's help: a line "  KEY, KEY  DOES" for each row it offers, aligned.
std::string ControlKeysHelp(unsigned host);

}  // namespace quob
