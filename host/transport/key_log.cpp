#include "host/transport/key_log.h"

#include <algorithm>

namespace quob {

namespace {

// Hours of typing; more only grows the log.
constexpr std::size_t kReservedEntries = 1 << 16;

}  // namespace

KeyLog::KeyLog() { entries_.reserve(kReservedEntries); }

void KeyLog::Assign(std::span<const Entry> entries) {
  entries_.assign(entries.begin(), entries.end());
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.retrace < b.retrace; });
  next_ = 0;
}

void KeyLog::Record(std::uint32_t retrace, std::uint8_t code) {
  entries_.push_back({retrace, code});
  next_ = entries_.size();
}

void KeyLog::Replay(std::uint32_t retrace, KeyboardPort& port) {
  while (next_ < entries_.size() && entries_[next_].retrace <= retrace) {
    const Entry& e = entries_[next_++];
    if (e.code & KeyboardPort::kReleaseBit) {
      port.Release(static_cast<std::uint8_t>(e.code & ~KeyboardPort::kReleaseBit));
    } else {
      port.Press(e.code);
    }
  }
}

void KeyLog::DropFrom(std::uint32_t retrace) {
  const auto first = std::find_if(entries_.begin(), entries_.end(),
                                  [retrace](const Entry& e) { return e.retrace >= retrace; });
  entries_.erase(first, entries_.end());
  next_ = std::min(next_, entries_.size());
}

}  // namespace quob
