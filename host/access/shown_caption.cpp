#include "host/access/shown_caption.h"

#include "host/access/captions.h"
#include "player/module_player.h"

namespace quob {

void ShownCaption::Console(const Timeline& parts, std::string_view bytes) {
  const std::uint32_t part = parts.Parts().empty() ? 0 : parts.Parts().back().first_retrace;
  if (part_console_.empty() || part_console_.back().first != part) part_console_.push_back({part, {}});
  AddConsoleText(bytes, part_console_.back().second);
}

const std::string& ShownCaption::At(const Timeline& parts, std::uint32_t n) {
  std::uint32_t part_start = 0;
  for (const Timeline::Part& p : parts.Parts()) {
    if (p.first_retrace <= n) part_start = p.first_retrace;
  }
  std::string_view wrote;
  for (const auto& [first, text] : part_console_) {
    if (first == part_start) wrote = text;
  }
  CaptionNow(PartCaption(parts.NameAt(n), wrote), PlayerSongPositionAhead(),
             PlayerPlaying() && PlayerVolume() < kMaxPlayerVolume, caption_);
  return caption_;
}

}  // namespace quob
