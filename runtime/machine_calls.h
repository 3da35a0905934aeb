#pragma once

// The programs' door into the machine for everything but the display: DOS console output and
// files, the platform's events and the system's audio output. The display and input primitives
// are the other door (show/display.h); program code (the show, the effects, the player, the
// viewer) reaches the emulated PC through these two only.

#include <cstddef>
#include <string_view>

namespace quob {

class AudioOutput;

// Writes to standard output (and, in text modes, onto the screen). A pending break request ends
// the program here.
void WriteConsole(std::string_view text);

// Opens an existing file in the current directory for reading; a handle, or -1. Every call
// below takes -1 and does nothing with it, so a caller that doesn't check reads nothing.
int OpenFileForReading(std::string_view name);
// Reads up to count bytes; the number read, or -1 on an error.
long ReadFile(int handle, void* buffer, std::size_t count);
void CloseFile(int handle);

// Reports a platform-visible event ("PlayerStart 1") to the host.
void ReportEvent(std::string_view text);

// The host's audio output, or nullptr when it has none.
AudioOutput* SystemAudioOutput();

}  // namespace quob
