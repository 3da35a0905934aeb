#include "platform/bios_font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using quob::kBiosFont8x16;

std::uint8_t reverse_bits(std::uint8_t b) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1) << (7 - i);
  return r;
}

int lit_pixels(int code) {
  int n = 0;
  for (std::uint8_t row : kBiosFont8x16[code]) n += std::popcount(row);
  return n;
}

std::string picture(int code) {
  std::string s;
  for (std::uint8_t row : kBiosFont8x16[code]) {
    for (int bit = 7; bit >= 0; --bit) s += (row >> bit) & 1 ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(BiosFont, BlankCodesAreEmpty) {
  for (int code : {0x00, 0x20})
    EXPECT_EQ(lit_pixels(code), 0) << "code " << code << "\n" << picture(code);
}

TEST(BiosFont, LetterAIsAMirrorSymmetricGlyphInTheCell) {
  // Catches a table shifted by one code, flipped bit order or rows taken from the wrong glyph.
  const auto& a = kBiosFont8x16[0x41];
  int rows_used = 0, mismatches = 0;
  for (std::uint8_t row : a) {
    if (row) ++rows_used;
    // The glyph sits in columns 0..6, so mirror within that box.
    if (static_cast<std::uint8_t>(reverse_bits(row) << 1) != row) ++mismatches;
  }
  EXPECT_GE(rows_used, 7) << picture(0x41);
  EXPECT_LE(mismatches, 1) << picture(0x41);
  EXPECT_EQ(a[0], 0) << "top scan line should be empty\n" << picture(0x41);
  EXPECT_EQ(a[15], 0) << "bottom scan line should be empty\n" << picture(0x41);
  EXPECT_NE(picture(0x41), picture(0x42));
}

TEST(BiosFont, LineDrawingJoinsAcrossCells) {
  // Horizontal line: one or more full-width scan lines so adjacent cells join; nothing else lit.
  const auto& h = kBiosFont8x16[0xC4];
  int full = 0;
  for (std::uint8_t row : h) {
    EXPECT_TRUE(row == 0x00 || row == 0xFF) << picture(0xC4);
    if (row == 0xFF) ++full;
  }
  EXPECT_GE(full, 1) << picture(0xC4);

  // Vertical line: the same column lit in every scan line, top to bottom.
  const std::uint8_t v = kBiosFont8x16[0xB3][0];
  EXPECT_NE(v, 0) << picture(0xB3);
  for (std::uint8_t row : kBiosFont8x16[0xB3]) EXPECT_EQ(row, v) << picture(0xB3);

  // Cross: union of the two.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(kBiosFont8x16[0xC5][r], h[r] | v) << picture(0xC5);
}

TEST(BiosFont, BlockElements) {
  for (std::uint8_t row : kBiosFont8x16[0xDB]) EXPECT_EQ(row, 0xFF) << picture(0xDB);
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(kBiosFont8x16[0xDC][r], r < 8 ? 0x00 : 0xFF) << picture(0xDC);
    EXPECT_EQ(kBiosFont8x16[0xDF][r], r < 8 ? 0xFF : 0x00) << picture(0xDF);
    EXPECT_EQ(kBiosFont8x16[0xDD][r], 0xF0) << picture(0xDD);
    EXPECT_EQ(kBiosFont8x16[0xDE][r], 0x0F) << picture(0xDE);
  }
  // Shades get denser from light to dark.
  EXPECT_LT(lit_pixels(0xB0), lit_pixels(0xB1)) << picture(0xB0) << picture(0xB1);
  EXPECT_LT(lit_pixels(0xB1), lit_pixels(0xB2)) << picture(0xB1) << picture(0xB2);
  EXPECT_LT(lit_pixels(0xB2), 128) << picture(0xB2);
}

TEST(BiosFont, SolidTrianglesAreNotArrows) {
  struct Case {
    int triangle, arrow;
  };
  for (const Case c : {Case{0x10, 0x1A}, Case{0x11, 0x1B}, Case{0x1E, 0x18}, Case{0x1F, 0x19}})
    EXPECT_NE(picture(c.triangle), picture(c.arrow)) << "code " << c.triangle << "\n"
                                                     << picture(c.triangle);

  // Up triangle widens downwards, down triangle narrows, over a few scan lines each.
  int up_steps = 0, down_steps = 0;
  for (int r = 1; r < 16; ++r) {
    const int up_prev = std::popcount(kBiosFont8x16[0x1E][r - 1]),
              up = std::popcount(kBiosFont8x16[0x1E][r]);
    const int dn_prev = std::popcount(kBiosFont8x16[0x1F][r - 1]),
              dn = std::popcount(kBiosFont8x16[0x1F][r]);
    if (up) {
      EXPECT_GE(up, up_prev) << picture(0x1E);
    }
    if (dn_prev) {
      EXPECT_LE(dn, dn_prev) << picture(0x1F);
    }
    up_steps += up > up_prev;
    down_steps += dn_prev > dn && dn;
  }
  EXPECT_GE(up_steps, 2) << picture(0x1E);
  EXPECT_GE(down_steps, 2) << picture(0x1F);
}

TEST(BiosFont, ExtendedCharactersAreDrawnAndKeepTheirGap) {
  // Non-line characters leave the rightmost column clear so text does not run together.
  for (int code : {0xE0, 0x80, 0x82, 0xE1, 0xF1}) {
    EXPECT_GT(lit_pixels(code), 8) << "code " << code << "\n" << picture(code);
    for (std::uint8_t row : kBiosFont8x16[code])
      EXPECT_EQ(row & 0x01, 0) << "code " << code << "\n" << picture(code);
  }
  // Symbols in the control range are glyphs, not blanks.
  for (int code : {0x01, 0x03, 0x10, 0x1E, 0x7F}) EXPECT_GT(lit_pixels(code), 8) << "code " << code;
}

}  // namespace

// The font's own terms ask for its copyright and permission notice in every copy: the licence
// and the package's copyright file carry it, word for word as the font's source has it.
TEST(BiosFont, TheConsoleFontsNoticeGoesWithEveryCopy) {
  auto words = [](const std::string& text) {
    std::string out;
    bool space = true;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      if (blank && !space) out += ' ';
      if (!blank) out += c;
      space = blank;
    }
    return out;
  };
  const auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string licence = words(read(QUOB_SOURCE_DIR "/LICENSE"));
  std::string copyright = read(QUOB_SOURCE_DIR "/package/debian/copyright");
  // A copyright file's paragraphs: " ." for an empty line.
  for (std::size_t at; (at = copyright.find("\n .\n")) != std::string::npos;)
    copyright.replace(at, 4, "\n\n");
  copyright = words(copyright);
  const std::string notice_start = "Copyright © 2000, 2001 by Dmitry Bolkhovityanov.";
  const std::string notice_end = "from the Dmitry Bolkhovityanov.";
  const std::size_t from = licence.find(notice_start);
  ASSERT_NE(from, std::string::npos);
  const std::size_t to = licence.find(notice_end, from);
  ASSERT_NE(to, std::string::npos);
  const std::string notice = licence.substr(from, to + notice_end.size() - from);
  EXPECT_NE(notice.find("Permission is hereby granted"), std::string::npos);
  EXPECT_NE(copyright.find(notice), std::string::npos) << notice;
  // And as the font's own source has it, where the system keeps its documents.
  FILE* pipe =
      ::popen("zcat /usr/share/doc/console-setup-linux/copyright.fonts.gz 2>/dev/null", "r");
  ASSERT_NE(pipe, nullptr);
  std::string fonts;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    fonts.append(buffer, n);
  ::pclose(pipe);
  if (fonts.empty()) GTEST_SKIP() << "no copyright.fonts.gz of console-setup-linux here";
  EXPECT_NE(words(fonts).find(notice), std::string::npos) << notice;
}
