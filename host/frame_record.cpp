#include "host/frame_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/pc.h"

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
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);  // the records are little-endian, and so is every host we build for
  return v;
}

// A rotate the compiler keeps as one: written as two shifts (libc++'s std::rotl is), clang folds
// the left one into the multiply before it, and in WebAssembly the hash's one multiply a word
// became two, half its speed there.
std::uint64_t Rotl(std::uint64_t v, int r) {
#if __has_builtin(__builtin_rotateleft64)
  return __builtin_rotateleft64(v, static_cast<unsigned>(r));
#else
  return std::rotl(v, r);
#endif
}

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

// Record bytes 8..15: mode, flags, width, height and the latched display start.
void PutDisplayFields(std::uint8_t* out, std::uint8_t mode, std::uint8_t flags, std::uint16_t width,
                      std::uint16_t height, std::uint16_t start) {
  out[0] = mode;
  out[1] = flags;
  PutU16(out + 2, width);
  PutU16(out + 4, height);
  PutU16(out + 6, start);
}

}  // namespace

void EncodeFrameRecordHeader(std::uint32_t retrace, const ScanOut& shown, std::uint8_t* out) {
  std::memcpy(out, "QFRM", 4);
  PutU32(out + 4, retrace);
  PutDisplayFields(out + 8, shown.mode, shown.flags, shown.width, shown.height, shown.start);
}

std::size_t EncodeFrameRecord(const DisplayFrame& f, std::uint8_t* out) {
  std::memcpy(out, "QFRM", 4);
  PutU32(out + 4, f.retrace);
  PutDisplayFields(out + 8, f.mode, f.flags, f.width, f.height, f.start);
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

void FrameHasher::Update(const std::uint8_t* data, std::size_t size) {
  total_ += size;
  if (buffered_ > 0) {
    const std::size_t take = std::min(size, kBlockBytes - buffered_);
    std::memcpy(buffer_ + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    if (buffered_ < kBlockBytes) return;
    Block(lane_, buffer_);
    buffered_ = 0;
  }
  if (size >= kBlockBytes) {
    // The lanes in locals: kept in members, every byte load could alias them, and each block
    // would store and reload all eight.
    std::uint64_t lane[kLanes];
    std::memcpy(lane, lane_, sizeof lane);
    for (; size >= kBlockBytes; data += kBlockBytes, size -= kBlockBytes) Block(lane, data);
    std::memcpy(lane_, lane, sizeof lane);
  }
  std::memcpy(buffer_, data, size);
  buffered_ = size;
}

void FrameHasher::Block(std::uint64_t* lane, const std::uint8_t* p) {
  // Eight independent lanes of one multiply per word keep the multiplier busy; whole-show
  // captures hash some 600 MB, so this is on the capture's critical path.
  for (int k = 0; k < kLanes; ++k) lane[k] = Rotl((lane[k] ^ Load64(p + 8 * k)) * kMulB, 29);
}

FrameHasher::FrameHasher() {
  for (int k = 0; k < kLanes; ++k) lane_[k] = kMulA * static_cast<std::uint64_t>(k + 1);
}

std::uint64_t FrameHasher::Final() const {
  std::uint64_t h = total_;
  for (int k = 0; k < kLanes; ++k) h = Rotl(h ^ Mix(lane_[k]), 23) * kMulA;
  for (std::size_t i = 0; i < buffered_; ++i) h = Rotl(h ^ (buffer_[i] * kMulA), 11) * kMulB;
  return Mix(h);
}

std::uint64_t HashDisplay(const Pc& pc, DisplayFrame& scratch, std::uint8_t* record) {
  const ScanOut shown = DescribeScanOut(pc);
  if (!shown.pixels_in_place) {
    RenderDisplay(pc, scratch);
    const std::size_t size = EncodeFrameRecord(scratch, record);
    return HashBytes(record + 8, size - 8);
  }
  // The record's bytes from 8 on, without building it: the fields, the table, the pixels where
  // they lie.
  std::uint8_t header[8];
  PutDisplayFields(header, shown.mode, shown.flags, shown.width, shown.height, shown.start);
  FrameHasher h;
  h.Update(header, sizeof header);
  h.Update(pc.dac.Entries().data(), pc.dac.Entries().size());
  h.Update(shown.pixels_in_place, std::size_t{shown.width} * shown.height);
  return h.Final();
}

namespace {

// The lines are made by hand, not by the C library's formatter: there is one a retrace, and in
// the web page the formatter was one more function to be compiled and run.
char* PutDecimal(char* out, std::uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* PutHex16(char* out, std::uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i, v >>= 4) out[i] = kDigits[v & 0xF];
  return out + 16;
}

}  // namespace

int FormatHashLine(char* out, std::uint32_t retrace, std::uint64_t hash) {
  char* end = PutDecimal(out, retrace);
  *end++ = ' ';
  end = PutHex16(end, hash);
  *end = '\0';
  return static_cast<int>(end - out);
}

int FormatMusicLine(char* out, std::uint64_t hash) {
  static constexpr char kPrefix[] = "music ";
  std::memcpy(out, kPrefix, sizeof kPrefix - 1);
  char* end = PutHex16(out + sizeof kPrefix - 1, hash);
  *end = '\0';
  return static_cast<int>(end - out);
}

std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size) {
  FrameHasher h;
  h.Update(data, size);
  return h.Final();
}

}  // namespace quob
