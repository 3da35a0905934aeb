#include "infoview/infoview.h"

#include <cstddef>

namespace quob {

namespace {

struct NoteLine {
  std::uint8_t attribute;
  const char8_t* text;  // UTF-8; padded with spaces to the line's 59 characters
};

// The few characters outside ASCII, as the code page numbers them.
consteval std::uint8_t CodePage(char32_t c) {
  switch (c) {
    case U'Ä':
      return 142;
    case U'Ö':
      return 153;
    case U'Ü':
      return 154;
    case U'·':
      return 250;
    default:
      throw "no code page character for this one";
  }
}

consteval std::array<std::uint8_t, kInfoTextLines * kInfoLineBytes> Build(
    const NoteLine (&lines)[kInfoTextLines]) {
  std::array<std::uint8_t, kInfoTextLines * kInfoLineBytes> out{};
  for (int n = 0; n < kInfoTextLines; ++n) {
    std::uint8_t* line = &out[static_cast<std::size_t>(n) * kInfoLineBytes];
    line[0] = lines[n].attribute;
    int length = 0;
    for (const char8_t* p = lines[n].text; *p != 0; ++length) {
      if (length == kInfoLineChars) throw "a line of the notes is at most 59 characters";
      char32_t c = *p++;
      if (c >= 0x80) {
        if ((c & 0xE0) != 0xC0 || (*p & 0xC0) != 0x80) throw "only two-byte UTF-8 sequences here";
        c = (c & 0x1F) << 6 | (*p++ & 0x3F);
        line[1 + length] = CodePage(c);
      } else {
        line[1 + length] = static_cast<std::uint8_t>(c);
      }
    }
    for (; length < kInfoLineChars; ++length) line[1 + length] = ' ';
  }
  return out;
}

constexpr std::uint8_t kHeading = 5;
constexpr std::uint8_t kBody = 4;
constexpr std::uint8_t kFrame = 6;  // the rule and the closing line

// Body lines keep a blank column on either side, off the box's edges; the list entries start
// in column 18:                    |
constexpr NoteLine kNotes[kInfoTextLines] = {
    // clang-format off
    {kHeading, u8"      · QUOB  -  A PC INTRO BY THE QUOB CREW, 1996 ·"},
    {kFrame,   u8"==========================================================="},
    {kBody,    u8""},
    {kBody,    u8" HERE IT IS AT LAST: OUR LITTLE INTRO FOR THE PC, FIVE"},
    {kBody,    u8" PARTS IN 256 COLOURS AT 70 FRAMES A SECOND, EVERY CUT ON"},
    {kBody,    u8" A BEAT OF OUR OWN TUNE. A 386 AND VGA WILL DO. THE PLAYER"},
    {kBody,    u8" FINDS YOUR GUS, SB PRO OR SB; NO CARD: SAME SHOW, SILENT."},
    {kBody,    u8" RUN INTRO BESIDE QUOB.1 AND QUOB.2. ESC SKIPS A PART."},
    {kBody,    u8""},
    {kBody,    u8" WHAT WE MADE FOR YOU:"},
    {kBody,    u8"                  1. SWARM: POINTS FLY AT YOU, THREE LOGOS"},
    {kBody,    u8"                  2. TRAIL: ONE STROKE, THEN OUR PLAQUE"},
    {kBody,    u8"                  3. SHAPES: SPINNING OVER OUR CITY"},
    {kBody,    u8"                  4. PLASMA: THE LOUD BIT, UP A TONE"},
    {kBody,    u8"                  5. THE END, AS THE MUSIC FADES"},
    {kBody,    u8"                  6. MUSIC: LAST TRAIN HOME, A 4-CH MOD"},
    {kBody,    u8"                  7. INFOVIEW: YOU ARE READING IT"},
    {kBody,    u8""},
    {kBody,    u8" HELLO TO NOVA SEVEN, PIXEL MONKS, BYTEFALL AND KRAAK!"},
    {kBody,    u8" MAIL THE CREW: QUOB@CREW.EXAMPLE, POSTFACH 96, DÜSSELDORF"},
    {kBody,    u8""},
    {kFrame,   u8"     thank you for watching  -  press escape to leave"},
    // clang-format on
};

}  // namespace

const std::array<std::uint8_t, kInfoTextLines* kInfoLineBytes> InfoText = Build(kNotes);

}  // namespace quob
