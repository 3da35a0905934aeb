#include "effects/closing_picture_art.h"

#include <string_view>

namespace quob {

namespace {

// Legend: '.' transparent (0); '4' shadow, '6' letter body and '9' its lit top edge (the palette
// indices 4, 6 and 9); 'a' to 'e' the green underline from its dim ends to its bright middle
// (indices 36, 37, 39, 41 and 43).
constexpr std::string_view kArt[kClosingPictureHeight] = {
    // clang-format off
    "....................................................................................................",
    "........99999999999..999.....999..99999999999.........99999999999..99999...999..999999999...........",
    "........999999999994.9994....9994.999999999994........999999999994.999994..9994.9999999999..........",
    ".........44499944444.9994....9994.999444444444........999444444444.999994..9994.99944449999.........",
    "............6664.....6664....6664.6664................6664.........666466..6664.6664....6664........",
    "............6664.....6664....6664.6664................6664.........6664664.6664.6664....6664........",
    "............6664.....666666666664.666666666...........666666666....6664.66.6664.6664....6664........",
    "............6664.....666666666664.6666666664..........6666666664...6664.6646664.6664....6664........",
    "............6664.....666444446664.6664444444..........6664444444...6664.6646664.6664....6664........",
    "............6664.....6664....6664.6664................6664.........6664..666664.6664....6664........",
    "............6664.....6664....6664.6664................6664.........6664..666664.6664...66664........",
    "............6664.....6664....6664.66666666666.........66666666666..6664...66664.666666666644........",
    "............6664.....6664....6664.666666666664........666666666664.6664...66664.66666666644.........",
    ".............444......444.....444..44444444444.........44444444444..444....4444..444444444..........",
    "....................................................................................................",
    "......................aaaaaabbbbbccccccddddddddddddddddddddddccccccbbbbbaaaaaa......................",
    "......aaaaaaaaabbbbbbbbbccccccccdddddddddeeeeeeeeeeeeeeeeeedddddddddccccccccbbbbbbbbbaaaaaaaaa......",
    "......................aaaaaabbbbbccccccddddddddddddddddddddddccccccbbbbbaaaaaa......................",
    "....................................................................................................",
    "....................................................................................................",
    // clang-format on
};

constexpr std::uint8_t Index(char c) {
  switch (c) {
    case '.':
      return 0;
    case '4':
      return 4;
    case '6':
      return 6;
    case '9':
      return 9;
    case 'a':
      return 36;
    case 'b':
      return 37;
    case 'c':
      return 39;
    case 'd':
      return 41;
    case 'e':
      return 43;
  }
  throw "character not in the legend";  // a compile-time error
}

constexpr std::array<std::uint8_t, kClosingPictureBytes> Build() {
  std::array<std::uint8_t, kClosingPictureBytes> picture{};
  for (int y = 0; y < kClosingPictureHeight; ++y) {
    if (kArt[y].size() != kClosingPictureWidth) throw "row of the wrong width";
    for (int x = 0; x < kClosingPictureWidth; ++x)
      picture[y * kClosingPictureWidth + x] = Index(kArt[y][x]);
  }
  return picture;
}

}  // namespace

const std::array<std::uint8_t, kClosingPictureBytes> kClosingPicture = Build();

}  // namespace quob
