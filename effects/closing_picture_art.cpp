#include "effects/closing_picture_art.h"

#include <string_view>

namespace quob {

namespace {

// Legend: '.' transparent (0); '4' shadow, '6' letter body and '9' its lit top edge (the palette
// indices 4, 6 and 9); 'a' to 'e' the green frame, its rules from their dim ends to their bright
// middle (indices 36, 37, 39, 41 and 43). The frame runs along the box's edges, the letters fill
// the rows between.
constexpr std::string_view kArt[kClosingPictureHeight] = {
    // clang-format off
    "ab....c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c....ba",
    "abaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeeeeeeeeeeeddddddddddccccccccccbbbbbbbbbbaaaaaaaaba",
    "ab................................................................................................ba",
    "....................................................................................................",
    ".....999999999999..999......999..999999999999..........999999999999..9999.....999..999999999........",
    ".....6666666666664.6664.....6664.6666666666664.........6666666666664.66669....6664.66666666699......",
    "......444666644444.6664.....6664.6664444444444.........6664444444444.666669...6664.666444446669.....",
    ".........66664.....6664.....6664.6664..................6664..........6664669..6664.6664.....6664....",
    ".........66664.....6664.....6664.6664..................6664..........66646664.6664.6664.....6664....",
    ".........66664.....6669999996664.6669999999............6669999999....6664.669.6664.6664.....6664....",
    ".........66664.....6666666666664.66666666664...........66666666664...6664.66646664.6664.....6664....",
    ".........66664.....6664444446664.66644444444...........66644444444...6664..6696664.6664.....6664....",
    ".........66664.....6664.....6664.6664..................6664..........6664..6666664.6664.....6664....",
    ".........66664.....6664.....6664.6664..................6664..........6664...666664.6664....96664....",
    ".........66664.....6664.....6664.666999999999..........666999999999..6664....66664.6669999966644....",
    ".........66664.....6664.....6664.6666666666664.........6666666666664.6664.....6664.666666666444.....",
    "..........4444......444......444..444444444444..........444444444444..444......444..444444444.......",
    "ab................................................................................................ba",
    "abaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeeeeeeeeeeeeddddddddddccccccccccbbbbbbbbbbaaaaaaaaba",
    "ab....c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c..c....ba",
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
