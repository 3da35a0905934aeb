#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "host/access/captions.h"
#include "runtime/runtime.h"

namespace quob {

// A key put on the keyboard port at the start of a retrace (0: before the program starts): a
// press code, or a release code with the release bit.
struct CaptionKey {
  std::uint32_t retrace;
  std::uint8_t code;
};

// The captions of a run of the program from current_dir with these keys, found by running it
// headless on the virtual clock with its music mixed, to its end, to retrace `to` (0: none) or,
// for a program that never ends by itself, until kCaptionQuietRetraces have passed with no new
// part and no new music, where its last cue is left open (it lasts to 0xFFFFFFFF). The run is a
// whole run of its own (RunProgram): a host runs it before its own.
inline constexpr std::uint32_t kCaptionQuietRetraces = 60 * 70;
std::vector<Cue> RunCaptions(const Program& program, std::string_view current_dir,
                             std::span<const CaptionKey> keys = {}, std::uint32_t to = 0);

}  // namespace quob
