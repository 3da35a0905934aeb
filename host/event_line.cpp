#include "host/event_line.h"

namespace quob {

namespace {

// "RETRACES ", the start of every line; returns its length.
int Prefix(std::uint32_t retraces, char (&out)[16]) {
  return std::snprintf(out, sizeof out, "%u ", retraces);
}

}  // namespace

bool WriteEventLine(std::FILE* out, std::uint32_t retraces, std::string_view text) {
  char prefix[16];
  const auto n = static_cast<std::size_t>(Prefix(retraces, prefix));
  return std::fwrite(prefix, 1, n, out) == n &&
         std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
         std::fputc('\n', out) != EOF;
}

std::string EventLine(std::uint32_t retraces, std::string_view text) {
  char prefix[16];
  std::string line(prefix, static_cast<std::size_t>(Prefix(retraces, prefix)));
  line.append(text);
  return line;
}

}  // namespace quob
