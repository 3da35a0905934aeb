#include "infoview/infoview.h"

#include <cstddef>

namespace quob {

namespace {

// The crew's name stacked letter on letter, five rows each; '#' is a logo cell.
constexpr const char* kLogoArt[kLogoRows] = {
    // clang-format off
    "..#########..",
    ".##.......##.",
    ".##.....#.##.",
    ".##.....###..",
    "..#######.##.",
    ".............",
    ".##.......##.",
    ".##.......##.",
    ".##.......##.",
    ".##.......##.",
    "..#########..",
    ".............",
    "..#########..",
    ".##.......##.",
    ".##.......##.",
    ".##.......##.",
    "..#########..",
    ".............",
    ".#########...",
    ".##......##..",
    ".########....",
    ".##......##..",
    ".#########...",
    // clang-format on
};

consteval std::array<std::uint8_t, kLogoRows * kLogoColumns> Build() {
  std::array<std::uint8_t, kLogoRows * kLogoColumns> out{};
  int cells = 0;
  for (int r = 0; r < kLogoRows; ++r) {
    const char* p = kLogoArt[r];
    for (int c = 0; c < kLogoColumns; ++c, ++p) {
      if (*p != '#' && *p != '.') throw "a logo row is 13 of '#' and '.'";
      if (*p == '#') ++cells;
      out[static_cast<std::size_t>(r * kLogoColumns + c)] = *p == '#' ? kLogoCell : kLogoBlank;
    }
    if (*p != '\0') throw "a logo row is 13 of '#' and '.'";
  }
  if (cells != 121) throw "the logo has 121 cells";
  return out;
}

}  // namespace

const std::array<std::uint8_t, kLogoRows* kLogoColumns> LogoGrid = Build();

}  // namespace quob
