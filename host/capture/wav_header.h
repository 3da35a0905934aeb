#pragma once

#include <array>
#include <cstdint>

namespace quob {

inline constexpr std::size_t kWavHeaderBytes = 44;
// The data size that stands for a stream of no stated length.
inline constexpr std::uint64_t kWavEndlessDataBytes = 0xFFFFFFFF;
// RIFF sizes are 32-bit: the most sample data a file can hold.
inline constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFF - (kWavHeaderBytes - 8);

enum class WavSamples { kPcm16, kFloat32 };

// The header of a WAV file holding data_bytes of interleaved samples (kWavEndlessDataBytes: a
// stream of no stated length). The capture's --wav file and the sound stream to ffmpeg both
// begin with it.
std::array<std::uint8_t, kWavHeaderBytes> WavHeader(WavSamples samples, int channels, int rate_hz,
                                                    std::uint64_t data_bytes);

}  // namespace quob
