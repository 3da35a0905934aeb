#include "effects/mirrored_plasma_art.h"

#include <string_view>

namespace quob {

namespace {

// Legend for every picture below: '#' is lettering (shade 4), '.' background (0).
constexpr std::uint8_t kShade = 4;

// Upper strip: the group's name in block letters between two chains of diamonds.
constexpr int kTitleLetterWidth = 12;
constexpr int kTitleLetterGap = 4;
constexpr std::string_view kTitleLetters[4][kPlasmaStripHeight] = {
    {"..########..",  // Q
                      // clang-format off
     ".##########.",
     "###......###",
     "###......###",
     "###......###",
     "###...##.###",
     "###....#####",
     "###.....####",
     ".###########",
     "..#######.##"},
                      // clang-format on
    {"###......###",  // U
                      // clang-format off
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     ".##########.",
     "..########.."},
                      // clang-format on
    {"..########..",  // O
                      // clang-format off
     ".##########.",
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     "###......###",
     ".##########.",
     "..########.."},
                      // clang-format on
    {"#########...",  // B
                      // clang-format off
     "##########..",
     "###.....###.",
     "###.....###.",
     "##########..",
     "##########..",
     "###......###",
     "###......###",
     "###########.",
     "##########.."},
                      // clang-format on
};

constexpr int kChainTileWidth = 10;
constexpr int kChainTiles = 10;
constexpr std::string_view kChainTile[kPlasmaStripHeight] = {
    // clang-format off
    "....##....",
    "...####...",
    "..##..##..",
    ".##....##.",
    "##..##..##",
    "##..##..##",
    ".##....##.",
    "..##..##..",
    "...####...",
    "....##....",
    // clang-format on
};

// Lower strip: a credit line in a 5 x 7 pixel font between dotted edges, a rule on either side.
constexpr std::string_view kCreditLine = "CODE GFX AND MUSIC BY THE QUOB CREW 1996";
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;
constexpr int kCreditTop = 1;

struct Glyph {
  char code;
  std::string_view rows[kGlyphHeight];
};

constexpr Glyph kFont[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
};

constexpr const Glyph& FindGlyph(char code) {
  for (const Glyph& g : kFont) {
    if (g.code == code) return g;
  }
  throw "no glyph for this character";  // a compile-time error: the credit line needs a glyph
}

using Strips = std::array<std::uint8_t, 2 * kPlasmaStripBytes>;

constexpr void Set(Strips& s, int strip, int x, int y) {
  s[strip * kPlasmaStripBytes + y * kPlasmaStripWidth + x] = kShade;
}

constexpr void Stamp(Strips& s, int strip, int left, const std::string_view* rows, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
      if (rows[y][x] == '#') Set(s, strip, left + x, y);
    }
  }
}

constexpr Strips BuildStrips() {
  Strips s{};

  constexpr int title_width = 4 * kTitleLetterWidth + 3 * kTitleLetterGap;
  constexpr int title_left = (kPlasmaStripWidth - title_width) / 2;
  for (int i = 0; i < 4; ++i) {
    Stamp(s, 0, title_left + i * (kTitleLetterWidth + kTitleLetterGap), kTitleLetters[i],
          kPlasmaStripHeight);
  }
  for (int t = 0; t < kChainTiles; ++t) {
    Stamp(s, 0, t * kChainTileWidth, kChainTile, kPlasmaStripHeight);
    Stamp(s, 0, kPlasmaStripWidth - (t + 1) * kChainTileWidth, kChainTile, kPlasmaStripHeight);
  }

  constexpr int credit_width = static_cast<int>(kCreditLine.size()) * kGlyphAdvance - 1;
  constexpr int credit_left = (kPlasmaStripWidth - credit_width) / 2;
  for (int i = 0; i < static_cast<int>(kCreditLine.size()); ++i) {
    const Glyph& g = FindGlyph(kCreditLine[i]);
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        if (g.rows[y][x] == '#') Set(s, 1, credit_left + i * kGlyphAdvance + x, kCreditTop + y);
      }
    }
  }
  // Rules at the text's middle row, and dotted lines along the top and bottom edges.
  constexpr int rule_y = kCreditTop + kGlyphHeight / 2;
  constexpr int rule_gap = 6;
  for (int x = 2; x < credit_left - rule_gap; ++x) {
    Set(s, 1, x, rule_y);
    Set(s, 1, kPlasmaStripWidth - 1 - x, rule_y);
  }
  for (int x = 0; x < kPlasmaStripWidth; x += 2) {
    Set(s, 1, x, 0);
    Set(s, 1, x, kPlasmaStripHeight - 1);
  }
  return s;
}

}  // namespace

const std::array<std::uint8_t, 2 * kPlasmaStripBytes> kPlasmaStrips = BuildStrips();

}  // namespace quob
