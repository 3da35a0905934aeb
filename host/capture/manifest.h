#pragma once

// A release manifest: what one run of a program shows and plays, for checking a build against
// the release (quob-capture PROGRAM --verify MANIFEST). Its text is the run's command line
// ("quob-capture intro --esc-down 0"), then a line "N HEX" for every retrace from 1 on, as
// --hashes writes them, then "music HEX", the hash of the run's whole mix as a --wav of it
// holds it (the line quob-music-hash prints).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame_record.h"

namespace quob {

class CaptureSink;

struct Manifest {
  std::string command;                  // the first line
  std::vector<std::uint64_t> retraces;  // the hash of retrace n at [n - 1]
  std::uint64_t music = 0;
};

// False with a message naming the line that is not as above.
bool ParseManifest(std::string_view text, Manifest& out, std::string& error);

// A run compared with a manifest, as far as it went.
struct Verification {
  const Manifest* manifest = nullptr;
  std::uint32_t retraces = 0;          // retraces written so far
  std::uint32_t first_difference = 0;  // the first retrace that differs; 0 while none does
  FrameHasher music;                   // the mix so far
};

// The sink that compares every retrace as it is written and keeps the mix's hash; it asks the
// capture to stop at the first retrace that differs.
std::unique_ptr<CaptureSink> OpenVerifySink(Verification& verification);

// The verdict once the run is over: empty when every retrace and the music are the manifest's,
// else "retrace N differs" or "the music differs".
std::string VerificationDifference(const Verification& verification);

}  // namespace quob
