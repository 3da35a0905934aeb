// quob-music-hash: the "music HEX" line for a WAV that quob-capture --wav wrote, the 64-bit
// hash of its 16-bit samples as they lie in the file (little-endian, left and right
// interleaved). The web page's capture mode ends with the same line for the same run.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/capture_audio.h"
#include "host/frame_record.h"

namespace {

std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quob-music-hash WAV\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "quob-music-hash: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  // The header quob-capture writes: PCM, 16-bit stereo at 44,100 Hz, the data chunk at 36.
  const bool ours = b.size() >= 44 && std::memcmp(&b[0], "RIFF", 4) == 0 &&
                    std::memcmp(&b[8], "WAVEfmt ", 8) == 0 && Le(b, 16, 4) == 16 &&
                    Le(b, 20, 2) == 1 && Le(b, 22, 2) == quob::CaptureAudio::kChannels &&
                    Le(b, 24, 4) == quob::CaptureAudio::kRateHz && Le(b, 34, 2) == 16 &&
                    std::memcmp(&b[36], "data", 4) == 0;
  if (!ours) {
    std::fprintf(stderr, "quob-music-hash: %s: not a WAV file as quob-capture writes them\n",
                 argv[1]);
    return 1;
  }
  const std::uint32_t data_bytes = Le(b, 40, 4);
  if (data_bytes > b.size() - 44 || data_bytes % 4 != 0) {
    std::fprintf(stderr, "quob-music-hash: %s: the data chunk is cut short\n", argv[1]);
    return 1;
  }
  std::printf("music %016llx\n",
              static_cast<unsigned long long>(quob::HashBytes(b.data() + 44, data_bytes)));
  return 0;
}
