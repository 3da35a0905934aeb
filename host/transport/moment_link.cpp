#include "host/transport/moment_link.h"

#include <charconv>
#include <cstdio>

#include "host/transport/watch_time.h"

namespace quob {

namespace {

// A link is typed or pasted by people: this many keys is hours of typing, more is refused.
constexpr std::size_t kMaxLinkKeys = 1 << 16;

bool Number(std::string_view text, int base, std::uint64_t limit, std::uint64_t& out) {
  if (text.empty() || text.size() > 10) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && p == text.data() + text.size() && out <= limit;
}

bool ParseKeys(std::string_view text, std::vector<KeyLog::Entry>& out) {
  if (text.empty()) return true;
  for (bool last = false; !last;) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    last = comma == std::string_view::npos;
    if (!last) text.remove_prefix(comma + 1);
    const std::size_t colon = item.find(':');
    std::uint64_t retrace = 0, code = 0;
    if (colon == std::string_view::npos || !Number(item.substr(0, colon), 10, 0xFFFFFFFFu, retrace))
      return false;
    const std::string_view scan = item.substr(colon + 1);
    if (scan.size() != 2 || !Number(scan, 16, 0xFF, code) || (code & 0x7F) == 0) return false;
    if (out.size() == kMaxLinkKeys) return false;
    out.push_back({static_cast<std::uint32_t>(retrace), static_cast<std::uint8_t>(code)});
  }
  return true;
}

}  // namespace

void FormatMomentLink(std::uint32_t retrace, std::span<const KeyLog::Entry> keys,
                      std::string& out) {
  char item[24];
  std::snprintf(item, sizeof item, "r=%u", retrace);
  out.assign(item);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::snprintf(item, sizeof item, "%s%u:%02X", i == 0 ? "&k=" : ",", keys[i].retrace,
                  keys[i].code);
    out.append(item);
  }
}

std::optional<Moment> ParseMomentLink(std::string_view fragment) {
  if (!fragment.empty() && fragment.front() == '#') fragment.remove_prefix(1);
  Moment moment;
  bool at = false, keys = false;
  while (!fragment.empty()) {
    const std::size_t amp = fragment.find('&');
    const std::string_view field = fragment.substr(0, amp);
    fragment = amp == std::string_view::npos ? std::string_view() : fragment.substr(amp + 1);
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = field.substr(0, eq), value = field.substr(eq + 1);
    if (name == "r" || name == "t") {
      if (at) return std::nullopt;
      std::uint64_t n = 0;
      if (name == "r") {
        if (!Number(value, 10, 0xFFFFFFFFu, n) || n == 0) return std::nullopt;
        moment.retrace = static_cast<std::uint32_t>(n);
      } else {
        // A time as typed into an address bar may come with its colon escaped.
        std::string time(value);
        for (std::size_t p; (p = time.find("%3A")) != std::string::npos ||
                            (p = time.find("%3a")) != std::string::npos;)
          time.replace(p, 3, ":");
        const auto r = ParseWatchTime(time);
        if (!r) return std::nullopt;
        moment.retrace = *r;
      }
      at = true;
    } else if (name == "k") {
      if (keys || !ParseKeys(value, moment.keys)) return std::nullopt;
      keys = true;
    }
  }
  if (!at) return std::nullopt;
  return moment;
}

}  // namespace quob
