#include "host/frame_record.h"

#include <cstring>

namespace quob {

namespace {

void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

std::uint64_t Rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

constexpr std::uint64_t kMulA = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kMulB = 0xC2B2AE3D27D4EB4Full;

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= kMulB;
  h ^= h >> 29;
  h *= kMulA;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::size_t EncodeFrameRecord(const DisplayFrame& f, std::uint8_t* out) {
  std::memcpy(out, "QFRM", 4);
  PutU32(out + 4, f.retrace);
  out[8] = f.mode;
  out[9] = f.flags;
  PutU16(out + 10, f.width);
  PutU16(out + 12, f.height);
  PutU16(out + 14, f.start);
  std::memcpy(out + 16, f.dac.data(), f.dac.size());
  std::size_t n = 16 + f.dac.size();
  const std::size_t pixels = static_cast<std::size_t>(f.width) * f.height;
  std::memcpy(out + n, f.pixels.data(), pixels);
  n += pixels;
  if (f.text) {
    std::memcpy(out + n, f.cells.data(), f.cells.size());
    n += f.cells.size();
  }
  return n;
}

std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size) {
  // Four independent lanes keep the multiplier pipeline busy; a final mix folds them.
  std::uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                           0x082EFA98EC4E6C89ull};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      lane[k] = Rotl(lane[k] + Load64(data + i + 8 * k) * kMulB, 31) * kMulA;
    }
  }
  std::uint64_t h = Rotl(lane[0], 1) + Rotl(lane[1], 7) + Rotl(lane[2], 12) + Rotl(lane[3], 18);
  for (; i < size; ++i) h = Rotl(h ^ (data[i] * kMulA), 11) * kMulB;
  return Mix(h ^ size);
}

}  // namespace quob
