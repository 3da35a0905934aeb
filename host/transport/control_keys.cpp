#include "host/transport/control_keys.h"

#include <algorithm>

namespace quob {

namespace {

// A binding gives the transport's control, which any player host can offer, or an action of the
// host's own; `hosts` names the hosts that offer the row.
// clang-format off
constexpr ControlKeys kTable[] = {
    {{{{"Space", Control::PlayPause()}}},
     "pause and resume", kWatchKeys},
    {{{{".", Control::Step(1), HostAction::kNone, true},
       {",", Control::Step(-1), HostAction::kNone, true}}},
     "while paused, one retrace forward or back", kWatchKeys},
    {{{{"Right", Control::SeekBy(kShortSeekRetraces), HostAction::kNone, true},
       {"Left", Control::SeekBy(-kShortSeekRetraces), HostAction::kNone, true}}},
     "5 s forward or back", kWatchKeys},
    {{{{"Up", Control::SeekBy(kLongSeekRetraces), HostAction::kNone, true},
       {"Down", Control::SeekBy(-kLongSeekRetraces), HostAction::kNone, true}}},
     "60 s forward or back", kWatchKeys},
    {{{{"Page Down", Control::NextSection()},
       {"Page Up", Control::PreviousSection()}}},
     "next or previous effect", kWatchKeys},
    {{{{"Home", Control::SeekTo(1)}}},
     "the start", kWatchKeys},
    {{{{"s", std::nullopt, HostAction::kScreenshot},
       {"F12", std::nullopt, HostAction::kScreenshot}}},
     "screenshot: at the frame's own size and as shown", kWatchKeys},
    {{{{"m", std::nullopt, HostAction::kMute},
       {"9", std::nullopt, HostAction::kVolumeDown, true},
       {"0", std::nullopt, HostAction::kVolumeUp, true}}},
     "mute, volume down, volume up", kWatchKeys},
    {{{{"F11", std::nullopt, HostAction::kFullScreen},
       {"Alt+Enter", std::nullopt, HostAction::kFullScreen}}},
     "full screen", kWatchKeys | kPageKeys, /*window=*/true},
    {{{{"q", std::nullopt, HostAction::kQuit}}},
     "quit", kWatchKeys},
};
// clang-format on

}  // namespace

std::span<const ControlKeys> ControlKeyTable() { return kTable; }

const KeyBinding* FindControlKey(std::string_view key, unsigned host) {
  for (const ControlKeys& row : kTable) {
    if ((row.hosts & host) == 0 || row.window) continue;
    for (const KeyBinding& b : row.bindings) {
      if (!b.key.empty() && b.key == key) return &b;
    }
  }
  return nullptr;
}

std::string ControlKeysHelp(unsigned host) {
  auto keys = [](const ControlKeys& row) {
    std::string text;
    for (const KeyBinding& b : row.bindings) {
      if (b.key.empty()) continue;
      if (!text.empty()) text += ", ";
      text += b.key;
    }
    return text;
  };
  std::size_t width = 0;
  for (const ControlKeys& row : kTable) {
    if (row.hosts & host) width = std::max(width, keys(row).size());
  }
  std::string help;
  for (const ControlKeys& row : kTable) {
    if ((row.hosts & host) == 0) continue;
    const std::string k = keys(row);
    help += "  " + k + std::string(width + 2 - k.size(), ' ') + std::string(row.does) + "\n";
  }
  return help;
}

}  // namespace quob
