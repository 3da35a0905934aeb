#pragma once

#include <cstdint>

namespace quob {

class Pc;

// Video BIOS services.
void BiosSetVideoMode(Pc& pc, std::uint8_t mode);
// Cursor shape: start and end scan lines; bit 5 of start switches the cursor off.
void BiosSetCursorShape(Pc& pc, std::uint8_t start, std::uint8_t end);
// Character generator load into block 0, 16 bytes a glyph.
void BiosLoadGlyphs(Pc& pc, std::uint8_t first_code, int count, const std::uint8_t* bitmaps);
// Teletype output at the cursor, in text modes (graphics modes ignore it here).
void BiosTeletype(Pc& pc, std::uint8_t ch);

}  // namespace quob
