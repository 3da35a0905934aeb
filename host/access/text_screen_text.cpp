#include "host/access/text_screen_text.h"

#include <array>

namespace quob {

namespace {

// What each code of the adapter's built-in character set (code page 437) draws.
constexpr std::array<const char*, 256> kBuiltIn = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#", "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5", "6", "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü", "é", "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α", "ß", "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤", "⌠", "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

}  // namespace

const char* ViewerCharacter(std::uint8_t code) {
  // infoview's own glyphs: its typeface at 40..90 and its capitals with diaeresis at 142, 153 and
  // 154 draw what the built-in ones draw; its dots at 219..232 and its edge pieces at 233, 234,
  // 179 and 196 replace the built-in glyphs there.
  if (code >= 219 && code <= 232) return "\u00B7";
  if (code == 233) return "\u2502";
  if (code == 234) return "\u2500";
  return kBuiltIn[code];
}

std::string TextScreenText(const DisplayFrame& frame, int first_column, int last_column) {
  std::string out;
  if (!frame.text) return out;
  for (int row = 0; row < kTextScreenRows; ++row) {
    for (int column = first_column; column <= last_column; ++column) {
      out += ViewerCharacter(frame.cells[static_cast<std::size_t>(row * kTextScreenColumns + column) * 2]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace quob
