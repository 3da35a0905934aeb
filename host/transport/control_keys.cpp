#include "host/transport/control_keys.h"

#include <algorithm>

namespace quob {

namespace {

// A binding gives the transport's control, which any player host can offer, or an action of the
// host's own; `hosts` names the hosts that offer the row.
// clang-format off
constexpr unsigned kPlayers = kWatchKeys | kPageKeys;

constexpr ControlKeys kTable[] = {
    {{{{"Space", Control::PlayPause()}}},
     "pause and resume", kPlayers},
    {{{{".", Control::Step(1), HostAction::kNone, true},
       {",", Control::Step(-1), HostAction::kNone, true}}},
     "while paused, one retrace forward or back", kPlayers},
    {{{{"Right", Control::SeekBy(kShortSeekRetraces), HostAction::kNone, true},
       {"Left", Control::SeekBy(-kShortSeekRetraces), HostAction::kNone, true}}},
     "5 s forward or back", kPlayers},
    {{{{"Up", Control::SeekBy(kLongSeekRetraces), HostAction::kNone, true},
       {"Down", Control::SeekBy(-kLongSeekRetraces), HostAction::kNone, true}}},
     "60 s forward or back", kPlayers},
    {{{{"Page Down", Control::NextSection()},
       {"Page Up", Control::PreviousSection()}}},
     "next or previous effect", kPlayers},
    {{{{"Home", Control::SeekTo(1)}}},
     "the start", kPlayers},
    // F12 is the browser's own (its developer tools).
    {{{{"s", std::nullopt, HostAction::kScreenshot},
       {"F12", std::nullopt, HostAction::kScreenshot, false, kWatchKeys}}},
     "screenshot: at the frame's own size and as shown", kPlayers},
    {{{{"m", std::nullopt, HostAction::kMute},
       {"9", std::nullopt, HostAction::kVolumeDown, true},
       {"0", std::nullopt, HostAction::kVolumeUp, true}}},
     "mute, volume down, volume up", kPlayers},
    {{{{"r", std::nullopt, HostAction::kReduceFlashing}}},
     "reduce flashing on or off", kPlayers},
    {{{{"c", std::nullopt, HostAction::kCaptions}}},
     "captions on or off", kPlayers},
    {{{{"b", std::nullopt, HostAction::kBlend}}},
     "blend mode: each refresh mixes the retraces it covers", kPlayers},
    {{{{"l", std::nullopt, HostAction::kLook}}},
     "the CRT look: scan lines and a soft glow", kPlayers},
    {{{{"F11", std::nullopt, HostAction::kFullScreen},
       {"Alt+Enter", std::nullopt, HostAction::kFullScreen}}},
     "full screen", kPlayers, /*window=*/true},
    {{{{"q", std::nullopt, HostAction::kQuit}}},
     "quit", kWatchKeys},
    {{{{"?", std::nullopt, HostAction::kShowKeys}}},
     "the list of keys", kPageKeys},
};
// clang-format on

}  // namespace

std::span<const ControlKeys> ControlKeyTable() { return kTable; }

bool Offers(const ControlKeys& row, const KeyBinding& binding, unsigned host) {
  return !binding.key.empty() && (row.hosts & host) != 0 &&
         (binding.hosts == 0 || (binding.hosts & host) != 0);
}

const KeyBinding* FindControlKey(std::string_view key, unsigned host) {
  for (const ControlKeys& row : kTable) {
    if (row.window) continue;
    for (const KeyBinding& b : row.bindings) {
      if (Offers(row, b, host) && b.key == key) return &b;
    }
  }
  return nullptr;
}

std::string ControlKeysOf(const ControlKeys& row, unsigned host) {
  std::string text;
  for (const KeyBinding& b : row.bindings) {
    if (!Offers(row, b, host)) continue;
    if (!text.empty()) text += ", ";
    text += b.key;
  }
  return text;
}

std::string ControlKeysHelp(unsigned host) {
  std::size_t width = 0;
  for (const ControlKeys& row : kTable) width = std::max(width, ControlKeysOf(row, host).size());
  std::string help;
  for (const ControlKeys& row : kTable) {
    const std::string k = ControlKeysOf(row, host);
    if (k.empty()) continue;
    help += "  " + k + std::string(width + 2 - k.size(), ' ') + std::string(row.does) + "\n";
  }
  return help;
}

}  // namespace quob
