#include "host/capture/wav_header.h"

#include <algorithm>
#include <cstring>

namespace quob {

namespace {

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(WavSamples samples, int channels, int rate_hz,
                                                    std::uint64_t data_bytes) {
  const bool pcm = samples == WavSamples::kPcm16;
  const std::uint32_t bytes_per_sample = pcm ? 2 : 4;
  const std::uint32_t bytes_per_frame = bytes_per_sample * static_cast<std::uint32_t>(channels);
  const std::uint64_t riff_bytes =
      std::min(data_bytes + (kWavHeaderBytes - 8), std::uint64_t{0xFFFFFFFF});
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(&h[4], static_cast<std::uint32_t>(riff_bytes), 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(&h[16], 16, 4);           // format chunk size
  PutLe(&h[20], pcm ? 1 : 3, 2);  // PCM, IEEE float
  PutLe(&h[22], static_cast<std::uint32_t>(channels), 2);
  PutLe(&h[24], static_cast<std::uint32_t>(rate_hz), 4);
  PutLe(&h[28], static_cast<std::uint32_t>(rate_hz) * bytes_per_frame, 4);
  PutLe(&h[32], bytes_per_frame, 2);
  PutLe(&h[34], bytes_per_sample * 8, 2);
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], static_cast<std::uint32_t>(std::min(data_bytes, std::uint64_t{0xFFFFFFFF})), 4);
  return h;
}

}  // namespace quob
