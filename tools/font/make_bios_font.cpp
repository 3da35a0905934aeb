// quob-make-bios-font IN.psf.gz GLYPHS.txt OUT.cpp
//
// Builds the adapter's 8 x 16 code page 437 character set from a Unicode console
// font, so the glyph table is derived at build time instead of checked in as a blob.
// The symbols the font lacks are drawn in GLYPHS.txt.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Glyph = std::array<std::uint8_t, 16>;

// Unicode for each code page 437 code. Code 0 is blank by definition and never looked up.
constexpr std::array<char32_t, 256> kCp437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Font {
  std::vector<Glyph> glyphs;
  std::map<char32_t, std::size_t> by_code_point;  // first glyph listing a code point wins
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "quob-make-bios-font: %s\n", message.c_str());
  std::exit(1);
}

std::vector<std::uint8_t> read_gz(const char* path) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) fail(std::string("cannot open ") + path);
  std::vector<std::uint8_t> data;
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    const int n = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) {
      int code = 0;
      const std::string why = gzerror(file, &code);
      gzclose(file);
      fail(std::string("cannot read ") + path + ": " + why);
    }
    if (n == 0) break;
    data.insert(data.end(), chunk.begin(), chunk.begin() + n);
  }
  gzclose(file);
  return data;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

void read_glyphs(Font& font, const std::vector<std::uint8_t>& d, std::size_t at,
                 std::size_t count) {
  if (at + count * 16 > d.size()) fail("font file is truncated in its glyph data");
  font.glyphs.resize(count);
  for (std::size_t g = 0; g < count; ++g)
    for (std::size_t row = 0; row < 16; ++row) font.glyphs[g][row] = d[at + g * 16 + row];
}

void add(Font& font, char32_t cp, std::size_t glyph) { font.by_code_point.emplace(cp, glyph); }

// PSF1: per glyph, 16-bit little-endian code points; 0xFFFE opens sequences
// (combinations, not useful for single cells), 0xFFFF ends the glyph's entry.
Font parse_psf1(const std::vector<std::uint8_t>& d) {
  const std::uint8_t mode = d[2];
  const std::uint8_t charsize = d[3];
  if (charsize != 16)
    fail("glyphs are not 8 x 16 (PSF1 char size " + std::to_string(charsize) + ")");
  if ((mode & 0x02) == 0) fail("font has no Unicode table");
  const std::size_t count = (mode & 0x01) ? 512 : 256;
  Font font;
  read_glyphs(font, d, 4, count);
  std::size_t at = 4 + count * 16;
  for (std::size_t g = 0; g < count; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (at + 2 > d.size()) fail("font file is truncated in its Unicode table");
      const char32_t u = d[at] | d[at + 1] << 8;
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE)
        in_sequence = true;
      else if (!in_sequence)
        add(font, u, g);
    }
  }
  return font;
}

// PSF2: per glyph, UTF-8 code points; 0xFE opens sequences, 0xFF ends the entry.
Font parse_psf2(const std::vector<std::uint8_t>& d) {
  if (d.size() < 32) fail("PSF2 header is truncated");
  const std::uint32_t header_size = le32(d, 8);
  const std::uint32_t flags = le32(d, 12);
  const std::uint32_t count = le32(d, 16);
  const std::uint32_t bytes_per_glyph = le32(d, 20);
  const std::uint32_t height = le32(d, 24);
  const std::uint32_t width = le32(d, 28);
  if (width != 8 || height != 16 || bytes_per_glyph != 16)
    fail("glyphs are not 8 x 16 (PSF2 " + std::to_string(width) + " x " + std::to_string(height) +
         ")");
  if ((flags & 0x01) == 0) fail("font has no Unicode table");
  Font font;
  read_glyphs(font, d, header_size, count);
  std::size_t at = header_size + static_cast<std::size_t>(count) * 16;
  for (std::size_t g = 0; g < count; ++g) {
    bool in_sequence = false;
    for (;;) {
      if (at >= d.size()) fail("font file is truncated in its Unicode table");
      const std::uint8_t lead = d[at];
      if (lead == 0xFF) {
        ++at;
        break;
      }
      if (lead == 0xFE) {
        in_sequence = true;
        ++at;
        continue;
      }
      const std::size_t len = lead < 0x80    ? 1
                              : lead >= 0xF0 ? 4
                              : lead >= 0xE0 ? 3
                              : lead >= 0xC0 ? 2
                                             : 0;
      if (len == 0 || at + len > d.size()) fail("bad UTF-8 in the Unicode table");
      char32_t u = len == 1 ? lead : lead & (0x7F >> len);
      for (std::size_t i = 1; i < len; ++i) u = u << 6 | (d[at + i] & 0x3F);
      at += len;
      if (!in_sequence) add(font, u, g);
    }
  }
  return font;
}

Font parse(const std::vector<std::uint8_t>& d) {
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) return parse_psf1(d);
  if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86)
    return parse_psf2(d);
  fail("not a PSF font (bad magic)");
}

// Block elements the font may lack, drawn on the 8 x 16 cell. The shades are regular
// dot patterns, so shaded areas tile seamlessly across cells.
std::optional<Glyph> draw_block(char32_t cp) {
  if (cp < 0x2580 || cp > 0x259F) return std::nullopt;
  Glyph g{};
  auto fill = [&](int top, int bottom, std::uint8_t bits) {
    for (int row = top; row < bottom; ++row) g[row] |= bits;
  };
  auto left = [](int eighths) { return static_cast<std::uint8_t>(0xFF00 >> eighths); };
  constexpr std::uint8_t kL = 0xF0, kR = 0x0F;
  switch (cp) {
    case 0x2580:
      fill(0, 8, 0xFF);
      break;
    case 0x2588:
      fill(0, 16, 0xFF);
      break;
    case 0x2590:
      fill(0, 16, kR);
      break;
    case 0x2591:
      for (int r = 0; r < 16; ++r) g[r] = (r & 1) ? 0x44 : 0x11;
      break;
    case 0x2592:
      for (int r = 0; r < 16; ++r) g[r] = (r & 1) ? 0xAA : 0x55;
      break;
    case 0x2593:
      for (int r = 0; r < 16; ++r) g[r] = (r & 1) ? 0xBB : 0xEE;
      break;  // light inverted
    case 0x2594:
      fill(0, 2, 0xFF);
      break;
    case 0x2595:
      fill(0, 16, 0x01);
      break;
    case 0x2596:
      fill(8, 16, kL);
      break;
    case 0x2597:
      fill(8, 16, kR);
      break;
    case 0x2598:
      fill(0, 8, kL);
      break;
    case 0x2599:
      fill(0, 8, kL);
      fill(8, 16, 0xFF);
      break;
    case 0x259A:
      fill(0, 8, kL);
      fill(8, 16, kR);
      break;
    case 0x259B:
      fill(0, 8, 0xFF);
      fill(8, 16, kL);
      break;
    case 0x259C:
      fill(0, 8, 0xFF);
      fill(8, 16, kR);
      break;
    case 0x259D:
      fill(0, 8, kR);
      break;
    case 0x259E:
      fill(0, 8, kR);
      fill(8, 16, kL);
      break;
    case 0x259F:
      fill(0, 8, kR);
      fill(8, 16, 0xFF);
      break;
    default:
      if (cp <= 0x2587)
        fill(16 - 2 * static_cast<int>(cp - 0x2580), 16, 0xFF);  // lower eighths
      else
        fill(0, 16, left(static_cast<int>(0x2590 - cp)));  // left eighths 0x2589..0x258F
      break;
  }
  return g;
}

// The console font maps the solid triangles to its arrow glyphs, which would make
// 0x1E/0x1F indistinguishable from 0x18/0x19.
constexpr char32_t kFontStandIns[] = {0x25B2, 0x25BC};

// The drawn glyphs (assets/font/glyphs.txt): after ';' comment lines and blank lines, a line
// "U+XXXX" (anything after the code point is a note), then 16 rows of 8 of '#' (lit, bit 7
// leftmost) and '.'.
std::map<char32_t, Glyph> read_art(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot open ") + path);
  std::map<char32_t, Glyph> art;
  std::string line;
  int line_number = 0;
  auto bad = [&](const std::string& why) {
    fail(std::string(path) + ":" + std::to_string(line_number) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (line.empty() || line[0] == ';') continue;
    if (line.rfind("U+", 0) != 0) bad("expected a line \"U+XXXX\"");
    char* end = nullptr;
    const unsigned long cp = std::strtoul(line.c_str() + 2, &end, 16);
    if (end == line.c_str() + 2 || (*end != '\0' && *end != ' ')) bad("bad code point");
    Glyph g{};
    for (std::size_t row = 0; row < 16; ++row) {
      ++line_number;
      if (!std::getline(in, line) || line.size() != 8) bad("a glyph is 16 rows of 8 '.'/'#'");
      for (std::size_t x = 0; x < 8; ++x) {
        if (line[x] == '#')
          g[row] |= static_cast<std::uint8_t>(0x80 >> x);
        else if (line[x] != '.')
          bad("a glyph is 16 rows of 8 '.'/'#'");
      }
    }
    if (!art.emplace(static_cast<char32_t>(cp), g).second) bad("code point drawn twice");
  }
  return art;
}

std::optional<Glyph> draw_art(const std::map<char32_t, Glyph>& art, char32_t cp) {
  const auto it = art.find(cp);
  if (it == art.end()) return std::nullopt;
  return it->second;
}

bool is_stand_in(char32_t cp) {
  for (char32_t s : kFontStandIns)
    if (s == cp) return true;
  return false;
}

std::string hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: quob-make-bios-font IN.psf.gz GLYPHS.txt OUT.cpp\n");
    return 2;
  }
  const Font font = parse(read_gz(argv[1]));
  const std::map<char32_t, Glyph> art = read_art(argv[2]);

  std::array<Glyph, 256> table{};
  std::array<bool, 256> by_rule{};
  std::string missing;
  for (unsigned code = 1; code < 256; ++code) {
    const char32_t cp = kCp437[code];
    const auto it = font.by_code_point.find(cp);
    std::optional<Glyph> drawn;
    if (it != font.by_code_point.end() && !is_stand_in(cp)) {
      table[code] = font.glyphs[it->second];
    } else if ((drawn = draw_block(cp)) || (drawn = draw_art(art, cp))) {
      table[code] = *drawn;
      by_rule[code] = true;
      std::fprintf(stderr, "quob-make-bios-font: code %s (U+%04X) drawn by rule\n",
                   hex2(code).c_str(), static_cast<unsigned>(cp));
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %s (U+%04X)", hex2(code).c_str(), static_cast<unsigned>(cp));
      missing += buf;
    }
  }
  if (!missing.empty()) fail("font lacks glyphs for code" + missing);

  std::ostringstream out;
  out << "// Generated by quob-make-bios-font. Do not edit.\n\n"
         "#include \"platform/bios_font.h\"\n\n"
         "namespace quob {\n\n"
         "extern const std::uint8_t kBiosFont8x16[256][16] = {\n";
  for (unsigned code = 0; code < 256; ++code) {
    out << "    {";
    for (std::size_t row = 0; row < 16; ++row) out << (row ? ", " : "") << hex2(table[code][row]);
    out << "},  // " << hex2(code) << (by_rule[code] ? " (drawn by rule)" : "") << "\n";
  }
  out << "};\n\n}  // namespace quob\n";

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  file.close();
  if (!file) fail(std::string("cannot write ") + argv[3]);
  return 0;
}
