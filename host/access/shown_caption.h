#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/transport/timeline.h"

namespace quob {

// The caption that stands at the retrace a player shows, from the run it plays itself, so that
// a run whose keys cut parts short is told as it is shown: the part (or what it wrote to the
// console), the music's section and the fade as they hold at the retrace the run stands on.
class ShownCaption {
 public:
  ShownCaption() { part_console_.reserve(16); }

  // The program wrote to its console; each byte comes once, while the part it belongs to is the
  // last one begun of `parts`.
  void Console(const Timeline& parts, std::string_view bytes);
  // The caption at retrace n of `parts`, its lines joined by '\n'; valid until the next call.
  const std::string& At(const Timeline& parts, std::uint32_t n);

 private:
  std::vector<std::pair<std::uint32_t, std::string>> part_console_;  // by the part's first retrace
  std::string caption_;
};

}  // namespace quob
