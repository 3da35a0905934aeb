// quob-music-hash: the "music HEX" line for a WAV that quob-capture --wav wrote, the 64-bit
// hash of its 16-bit samples as they lie in the file (little-endian, left and right
// interleaved). The web page's capture mode ends with the same line for the same run.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/capture/wav_header.h"
#include "host/frame_record.h"
#include "host/virtual_clock_audio.h"
#include "platform/timing.h"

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
  // Exactly the header quob-capture writes for the samples that follow it.
  const std::uint64_t data_bytes = b.size() >= quob::kWavHeaderBytes
                                       ? (b.size() - quob::kWavHeaderBytes) & ~std::uint64_t{3}
                                       : 0;
  const auto header = quob::WavHeader(quob::WavSamples::kPcm16, quob::VirtualClockAudio::kChannels,
                                      quob::kMixRateHz, data_bytes);
  if (b.size() < quob::kWavHeaderBytes ||
      std::memcmp(b.data(), header.data(), header.size()) != 0) {
    std::fprintf(stderr,
                 "quob-music-hash: %s: not a whole WAV file as quob-capture --wav writes them\n",
                 argv[1]);
    return 1;
  }
  char line[quob::kHashLineBytes];
  quob::FormatMusicLine(line, quob::HashBytes(b.data() + quob::kWavHeaderBytes, data_bytes));
  std::printf("%s\n", line);
  return 0;
}
