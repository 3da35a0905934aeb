/*
 * Turns what a user types into a retrace number and a retrace number back into a clock reading.
 * Parsing stays in whole numbers throughout, going through millionths of a second, and gives
 * nothing for text it cannot take to its last character. Formatting goes through tenths of a
 * second, cut off rather than rounded, so a printed time may name a slightly earlier retrace when
 * it is parsed again.
 */
#include "host/transport/watch_time.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/timing.h"

namespace quob {

namespace {

// At most nine digits, so the value stays below 2^32 and the products made from it fit 64 bits. An
// unsigned from_chars takes no sign or space, and p must reach the end, so "-5" and "12a" fail.
bool Digits(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 9) return false;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

std::optional<std::uint32_t> ParseWatchTime(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t dot = text.find('.');
  std::uint64_t value = 0;
  if (colon == std::string_view::npos && dot == std::string_view::npos) {
    if (!Digits(text, value)) return std::nullopt;
    // "0" becomes retrace 1, the lowest there is.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(value, 1));
  }
  std::uint64_t minutes = 0;
  std::string_view rest = text;
  if (colon != std::string_view::npos) {
    if (!Digits(text.substr(0, colon), minutes)) return std::nullopt;
    rest = text.substr(colon + 1);
    // After minutes, whole seconds take two digits.
    const std::size_t whole = rest.find('.');
    // So "1:05" and "1:05.5" pass, while "1:5" and "1:005" are refused.
    if ((whole == std::string_view::npos ? rest.size() : whole) != 2) return std::nullopt;
  }
  const std::size_t point = rest.find('.');
  std::uint64_t seconds = 0;
  if (!Digits(rest.substr(0, point), seconds)) return std::nullopt;
  if (colon != std::string_view::npos && seconds >= 60) return std::nullopt;
  // The fraction in millionths.
  std::uint64_t micros = 0;
  if (point != std::string_view::npos) {
    const std::string_view fraction = rest.substr(point + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    if (!Digits(fraction, micros)) return std::nullopt;
    // Each missing place is a factor of ten: "4" becomes 400000, "04" becomes 40000.
    for (std::size_t i = fraction.size(); i < 6; ++i) micros *= 10;
  }
  // "1:23.4" gives 83,400,000, which at 70 retraces a second is retrace 5838.
  const std::uint64_t total_micros = (minutes * 60 + seconds) * 1'000'000 + micros;
  // The retrace shown at that time, to the nearest.
  const std::uint64_t retrace = (total_micros * kRetracesPerSecond + 500'000) / 1'000'000;
  // Nine digits of minutes fit the sums above but can still pass the 32 bits of a retrace number.
  if (retrace > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(retrace, 1));
}

std::string FormatWatchTime(std::uint32_t retrace) {
  // Retrace 5812 gives 58120 / 70 = 830 tenths, shown as 1:23.0.
  return FormatTenths(std::uint64_t{retrace} * 10 / kRetracesPerSecond);
}

std::string FormatTenths(std::uint64_t tenths) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu.%llu",
                static_cast<unsigned long long>(tenths / 600),
                static_cast<unsigned long long>(tenths / 10 % 60),
                static_cast<unsigned long long>(tenths % 10));
  return text;
}

}  // namespace quob
