// The page passes the browser's keys to the keyboard port by their KeyboardEvent.code; each
// must give the scan code the live window gives for the same physical key.

#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include "host/live/pc_scan_codes.h"
#include "host/web/web_key_codes.h"

namespace quob {
namespace {

TEST(WebKeyCodes, EveryKeyGivesTheLiveWindowsScanCode) {
  struct Case {
    const char* code;
    SDL_Scancode key;
  };
  // clang-format off
  const Case cases[] = {
      {"Escape", SDL_SCANCODE_ESCAPE}, {"Digit1", SDL_SCANCODE_1}, {"Digit9", SDL_SCANCODE_9},
      {"Digit0", SDL_SCANCODE_0}, {"Minus", SDL_SCANCODE_MINUS}, {"Equal", SDL_SCANCODE_EQUALS},
      {"Backspace", SDL_SCANCODE_BACKSPACE}, {"Tab", SDL_SCANCODE_TAB},
      {"KeyQ", SDL_SCANCODE_Q}, {"KeyP", SDL_SCANCODE_P}, {"KeyA", SDL_SCANCODE_A},
      {"KeyL", SDL_SCANCODE_L}, {"KeyZ", SDL_SCANCODE_Z}, {"KeyM", SDL_SCANCODE_M},
      {"BracketLeft", SDL_SCANCODE_LEFTBRACKET}, {"BracketRight", SDL_SCANCODE_RIGHTBRACKET},
      {"Enter", SDL_SCANCODE_RETURN}, {"NumpadEnter", SDL_SCANCODE_KP_ENTER},
      {"ControlLeft", SDL_SCANCODE_LCTRL}, {"ControlRight", SDL_SCANCODE_RCTRL},
      {"Semicolon", SDL_SCANCODE_SEMICOLON}, {"Quote", SDL_SCANCODE_APOSTROPHE},
      {"Backquote", SDL_SCANCODE_GRAVE}, {"ShiftLeft", SDL_SCANCODE_LSHIFT},
      {"Backslash", SDL_SCANCODE_BACKSLASH}, {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
      {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD},
      {"Slash", SDL_SCANCODE_SLASH}, {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE},
      {"ShiftRight", SDL_SCANCODE_RSHIFT}, {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY},
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN}, {"AltLeft", SDL_SCANCODE_LALT},
      {"AltRight", SDL_SCANCODE_RALT}, {"Space", SDL_SCANCODE_SPACE},
      {"CapsLock", SDL_SCANCODE_CAPSLOCK}, {"F1", SDL_SCANCODE_F1}, {"F10", SDL_SCANCODE_F10},
      {"F11", SDL_SCANCODE_F11}, {"F12", SDL_SCANCODE_F12},
      {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
      {"Numpad7", SDL_SCANCODE_KP_7}, {"Home", SDL_SCANCODE_HOME},
      {"ArrowUp", SDL_SCANCODE_UP}, {"PageUp", SDL_SCANCODE_PAGEUP},
      {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"ArrowLeft", SDL_SCANCODE_LEFT},
      {"Numpad5", SDL_SCANCODE_KP_5}, {"ArrowRight", SDL_SCANCODE_RIGHT},
      {"NumpadAdd", SDL_SCANCODE_KP_PLUS}, {"End", SDL_SCANCODE_END},
      {"ArrowDown", SDL_SCANCODE_DOWN}, {"PageDown", SDL_SCANCODE_PAGEDOWN},
      {"Numpad0", SDL_SCANCODE_KP_0}, {"Insert", SDL_SCANCODE_INSERT},
      {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD}, {"Delete", SDL_SCANCODE_DELETE},
      {"MetaLeft", SDL_SCANCODE_LGUI}, {"MetaRight", SDL_SCANCODE_RGUI},
      {"ContextMenu", SDL_SCANCODE_APPLICATION},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_NE(PcScanCode(c.key), 0) << c.code;
    EXPECT_EQ(WebScanCode(c.code), PcScanCode(c.key)) << c.code;
  }
}

TEST(WebKeyCodes, KeysThePcKeyboardLacksGiveNothing) {
  for (const char* code : {"", "Fn", "F13", "MediaPlayPause", "keyq", "KeyQ ", "Lang1"}) {
    EXPECT_EQ(WebScanCode(code), 0) << '"' << code << '"';
  }
}


TEST(WebKeyCodes, KeysAsTheControlTableNamesThem) {
  struct Case {
    const char* key;
    const char* name;
  };
  const Case cases[] = {
      {" ", "Space"},     {"ArrowLeft", "Left"}, {"ArrowUp", "Up"},         {"PageDown", "Page Down"},
      {"PageUp", "Page Up"}, {"Home", "Home"},   {"s", "s"},                {"?", "?"},
      {".", "."},         {"0", "0"},            {"F12", "F12"},            {"Escape", ""},
      {"Dead", ""},       {"é", ""},             {"Shift", ""},             {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WebKeyName(c.key), c.name) << c.key;
  // Two keys with one scan code stay apart.
  EXPECT_EQ(WebScanCode("Home"), WebScanCode("Numpad7"));
  EXPECT_NE(WebKeySlot("Home"), WebKeySlot("Numpad7"));
  EXPECT_LT(WebKeySlot("Lang1"), 0);
}

}  // namespace
}  // namespace quob
