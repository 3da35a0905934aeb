#pragma once

// Screenshots of a live window: the frame as an indexed PNG at its native size (the same bytes
// quob-capture --png writes for that retrace) and the picture as the window shows it, sharp-scaled
// to the window's picture width. Both go into the current directory, or into the pictures
// directory of the desktop's user directories when the current one is not writable.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/crt_look.h"
#include "host/rgb_frame.h"
#include "platform/display_frame.h"

namespace quob {

// The pictures directory as user-dirs.dirs names it (XDG_PICTURES_DIR="$HOME/..."), given that
// file's text; home when the file names none.
std::string PicturesDirectoryFrom(std::string_view user_dirs, const std::string& home);

// The pictures directory for the given $HOME and $XDG_CONFIG_HOME (either may be null): as
// CONFIG/user-dirs.dirs names it, CONFIG being ~/.config by default; the home directory without.
std::string PicturesDirectory(const char* home, const char* config_home);

// Where screenshots go: "." when it is writable, else the pictures directory.
std::string ScreenshotDirectory();

// "PROGRAM-RRRRR.png" and "PROGRAM-RRRRR-WxH.png" for retrace R of a picture W x H in the window.
std::string NativeScreenshotName(std::string_view program, std::uint32_t retrace);
std::string WindowScreenshotName(std::string_view program, std::uint32_t retrace, int width,
                                 int height);

// Writes both screenshots of the frame, named after `program`, the window's at picture_width
// (its height 3/4 of that), and names them in one line on standard error that begins with
// `command`; a failure is told there too, with the native one named when only the window's
// failed. Returns whether both were written. shown: the picture the window shows in place of
// the frame's (the reduce-flashing mode's, a blend's mix), for the window's screenshot, which
// is in the window's look; the native one is always the frame.
bool WriteScreenshots(std::string_view command, std::string_view program, const DisplayFrame& frame,
                      int picture_width, const RgbFrame* shown = nullptr, Look look = Look::kSharp);

// Writes packed 8-bit RGB as a PNG; false with error filled when it can't be written.
bool WriteRgbPng(const std::string& path, const std::uint8_t* rgb, int width, int height,
                 std::string& error);

}  // namespace quob
