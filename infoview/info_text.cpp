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

// Column 18 of the list entries:       |
constexpr NoteLine kNotes[kInfoTextLines] = {
    // clang-format off
    {kHeading, u8"        · QUOB BY THE QUOB CREW  -  RELEASE NOTES ·"},
    {kFrame,   u8"==========================================================="},
    {kBody,    u8""},
    {kBody,    u8"QUOB IS A SMALL PC RELEASE FROM 1996, NOW PORTED FAITHFULLY"},
    {kBody,    u8"TO C++20: THE SAME FRAMES, THE SAME TIMING, THE SAME TUNE."},
    {kBody,    u8"RUN INTRO IN THE FOLDER WITH QUOB.1 AND QUOB.2 - ESCAPE"},
    {kBody,    u8"SKIPS TO THE NEXT EFFECT. RUN INFOVIEW FOR THESE NOTES, AND"},
    {kBody,    u8"QUOB-CAPTURE TO RECORD EITHER ONE, RETRACE BY RETRACE."},
    {kBody,    u8""},
    {kBody,    u8"THE RELEASE IN SEVEN PARTS:"},
    {kBody,    u8"                  1. POINT SWARM AND ZOOMING LOGOS"},
    {kBody,    u8"                  2. ZOOM TRAIL, ROTATING PALETTE"},
    {kBody,    u8"                  3. SPINNING SHAPES OVER A PICTURE"},
    {kBody,    u8"                  4. MIRRORED PLASMA"},
    {kBody,    u8"                  5. CLOSING PICTURE, MUSIC FADE"},
    {kBody,    u8"                  6. MOD MUSIC: GUS, SB PRO OR SB"},
    {kBody,    u8"                  7. THIS VIEWER (80 X 25 TEXT)"},
    {kBody,    u8""},
    {kBody,    u8"CODE, GRAPHICS AND MUSIC: THE QUOB CREW. GREETINGS TO ALL"},
    {kBody,    u8"AT THE PARTY IN DÜSSELDORF AND TO EVERY CODER STILL AWAKE!"},
    {kBody,    u8""},
    {kFrame,   u8"     thank you for watching  -  press escape to leave"},
    // clang-format on
};

}  // namespace

const std::array<std::uint8_t, kInfoTextLines* kInfoLineBytes> InfoText = Build(kNotes);

}  // namespace quob
