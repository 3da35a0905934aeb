#pragma once

// The music's sections as song.txt names them, for the captions: made at build time with quob.1.

#include <cstddef>

namespace quob {

struct MusicSection {
  int position;  // in the order list
  const char* name;
};

extern const MusicSection kMusicSections[];
extern const std::size_t kMusicSectionCount;

// The name of the section that starts at an order position, or nullptr.
inline const char* MusicSectionAt(int position) {
  for (std::size_t i = 0; i < kMusicSectionCount; ++i) {
    if (kMusicSections[i].position == position) return kMusicSections[i].name;
  }
  return nullptr;
}

// The name of the section order position `position` belongs to (the last to start at or before
// it), or nullptr.
inline const char* MusicSectionOf(int position) {
  const char* name = nullptr;
  for (std::size_t i = 0; i < kMusicSectionCount && kMusicSections[i].position <= position; ++i)
    name = kMusicSections[i].name;
  return position < 0 ? nullptr : name;
}

}  // namespace quob
