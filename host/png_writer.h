#pragma once

#include <string>

#include "platform/display_frame.h"

namespace quob {

// Writes the frame as an indexed 8-bit PNG at its native size. Returns false and fills error
// when the file can't be written.
bool WriteIndexedPng(const std::string& path, const DisplayFrame& frame, std::string& error);

}  // namespace quob
