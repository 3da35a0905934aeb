#pragma once

// The text screen as text, for readers that cannot see it: each cell's code as the character
// its glyph in infoview's font draws, in UTF-8.

#include <cstdint>
#include <string>

#include "platform/display_frame.h"

namespace quob {

inline constexpr int kTextScreenColumns = 80;
inline constexpr int kTextScreenRows = 25;
// infoview's text box, edges included; the logo's box lies left of it.
inline constexpr int kNotesFirstColumn = 19;
inline constexpr int kNotesLastColumn = 79;

// UTF-8 of the character code `code` draws in infoview's font (0, the cleared cell, a space).
const char* ViewerCharacter(std::uint8_t code);

// The columns first..last of every row of a text frame, a line each; empty for a graphics frame.
std::string TextScreenText(const DisplayFrame& frame, int first_column = kNotesFirstColumn,
                           int last_column = kNotesLastColumn);

}  // namespace quob
