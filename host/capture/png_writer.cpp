#include "host/capture/png_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/capture/whole_file.h"

namespace quob {

namespace {

// At level 3 both programs' frames come out smaller than through zlib's level 3, in about
// three quarters of its time; level 2 is a little faster but larger on text screens.
constexpr int kCompressionLevel = 3;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::size_t kIhdrBytes = 13;
constexpr std::size_t kPaletteBytes = 256 * 3;
constexpr std::size_t kMaxRowsBytes =
    std::size_t{DisplayFrame::kMaxWidth + 1} * DisplayFrame::kMaxHeight;

void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Frames the data already at p + 8 as a chunk of the given type; returns the chunk's end.
std::uint8_t* FinishChunk(std::uint8_t* p, const char* type, std::size_t data_bytes) {
  PutBe32(p, static_cast<std::uint32_t>(data_bytes));
  std::memcpy(p + 4, type, 4);
  PutBe32(p + 8 + data_bytes, libdeflate_crc32(0, p + 4, 4 + data_bytes));
  return p + kChunkOverhead + data_bytes;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

PngEncoder::PngEncoder()
    : compressor_(libdeflate_alloc_compressor(kCompressionLevel)), rows_(kMaxRowsBytes) {
  const std::size_t bound =
      compressor_ ? libdeflate_zlib_compress_bound(compressor_, kMaxRowsBytes) : 0;
  file_.resize(sizeof kSignature + 4 * kChunkOverhead + kIhdrBytes + kPaletteBytes + bound);
}

PngEncoder::~PngEncoder() {
  if (compressor_) libdeflate_free_compressor(compressor_);
}

std::span<const std::uint8_t> PngEncoder::Encode(const DisplayFrame& frame) {
  if (!compressor_) return {};
  const std::size_t width = frame.width;
  const std::size_t height = frame.height;
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = &rows_[y * (width + 1)];
    row[0] = 0;  // filter: none, as suits a paletted picture
    std::memcpy(row + 1, &frame.pixels[y * width], width);
  }
  return Finish(frame.width, frame.height, 3, &frame.dac, (width + 1) * height);
}

std::span<const std::uint8_t> PngEncoder::Encode(const RgbFrame& frame) {
  if (!compressor_) return {};
  const std::size_t row_bytes = std::size_t{frame.width} * 3;
  const std::size_t rows_bytes = (row_bytes + 1) * frame.height;
  if (rows_.size() < rows_bytes) rows_.resize(rows_bytes);
  for (std::size_t y = 0; y < frame.height; ++y) {
    std::uint8_t* row = &rows_[y * (row_bytes + 1)];
    const std::uint8_t* in = &frame.rgb[y * row_bytes];
    row[0] = 1;  // filter: each byte less the same component of the pixel on its left
    for (std::size_t i = 0; i < row_bytes; ++i)
      row[1 + i] = static_cast<std::uint8_t>(in[i] - (i >= 3 ? in[i - 3] : 0));
  }
  return Finish(frame.width, frame.height, 2, nullptr, rows_bytes);
}

std::span<const std::uint8_t> PngEncoder::Finish(int width, int height, int colour_type,
                                                 const Dac::Table* palette,
                                                 std::size_t rows_bytes) {
  const std::size_t needed = sizeof kSignature + 4 * kChunkOverhead + kIhdrBytes + kPaletteBytes +
                             libdeflate_zlib_compress_bound(compressor_, rows_bytes);
  if (file_.size() < needed) file_.resize(needed);
  std::uint8_t* p = file_.data();
  std::memcpy(p, kSignature, sizeof kSignature);
  p += sizeof kSignature;

  std::uint8_t* ihdr = p + 8;
  PutBe32(ihdr, static_cast<std::uint32_t>(width));
  PutBe32(ihdr + 4, static_cast<std::uint32_t>(height));
  ihdr[8] = 8;  // bits per index or component
  ihdr[9] = static_cast<std::uint8_t>(colour_type);
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  p = FinishChunk(p, "IHDR", kIhdrBytes);

  if (palette) {
    std::uint8_t* entries = p + 8;
    for (std::size_t i = 0; i < kPaletteBytes; ++i) entries[i] = WidenComponent((*palette)[i]);
    p = FinishChunk(p, "PLTE", kPaletteBytes);
  }

  const std::size_t room = static_cast<std::size_t>(file_.data() + file_.size() - (p + 8)) -
                           kChunkOverhead - kChunkOverhead;
  const std::size_t compressed =
      libdeflate_zlib_compress(compressor_, rows_.data(), rows_bytes, p + 8, room);
  if (compressed == 0) return {};
  p = FinishChunk(p, "IDAT", compressed);
  p = FinishChunk(p, "IEND", 0);
  return {file_.data(), static_cast<std::size_t>(p - file_.data())};
}

PngDirectory::~PngDirectory() {
  if (fd_ >= 0) ::close(fd_);
}

bool PngDirectory::Open(const std::string& dir, std::string& error, bool unnamed_files) {
  path_ = dir;
  fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  // A first file, written and removed again, shows whether files can be written here and how.
  static constexpr char kProbe[] = ".quob-probe";
  static constexpr std::uint8_t kNothing[1] = {};
  char probe[64];
  TemporaryName(kProbe, probe, sizeof probe);
  int failure = 0;
  unnamed_ = unnamed_files && WriteUnnamed(probe, kNothing, failure);
  if (!unnamed_) {
    if (unnamed_files && !NoUnnamedFiles(failure)) {
      error = dir + ": " + std::strerror(failure);
      return false;
    }
    if (!WriteRenamed(probe, kNothing, failure)) {
      error = dir + ": " + std::strerror(failure);
      return false;
    }
  }
  ::unlinkat(fd_, probe, 0);
  return true;
}

bool PngDirectory::WriteUnnamed(const char* name, std::span<const std::uint8_t> bytes,
                                int& failure) {
  const int fd = ::openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = errno;
    return false;
  }
  bool ok = WriteAll(fd, bytes) && LinkUnnamed(fd, fd_, name);
  if (!ok) failure = errno;
  if (::close(fd) != 0 && ok) {
    failure = errno;
    ::unlinkat(fd_, name, 0);
    ok = false;
  }
  return ok;
}

bool PngDirectory::WriteRenamed(const char* name, std::span<const std::uint8_t> bytes,
                                int& failure) {
  char temporary[64];
  int fd = -1;
  // The name holds this process's id; one left by a process of the same id is passed over.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    TemporaryName(name, temporary, sizeof temporary);
    fd = ::openat(fd_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    failure = errno;
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  if (!ok) failure = errno;
  if (::close(fd) != 0 && ok) {
    failure = errno;
    ok = false;
  }
  if (ok && ::renameat(fd_, temporary, fd_, name) != 0) {
    failure = errno;
    ok = false;
  }
  if (!ok) ::unlinkat(fd_, temporary, 0);
  return ok;
}

bool PngDirectory::Write(const char* name, std::span<const std::uint8_t> bytes,
                         std::string& error) {
  int failure = 0;
  const bool ok =
      unnamed_ ? WriteUnnamed(name, bytes, failure) : WriteRenamed(name, bytes, failure);
  if (!ok) error = (path_ == "." ? "" : path_ + "/") + name + ": " + std::strerror(failure);
  return ok;
}

bool WriteIndexedPng(const std::string& path, const DisplayFrame& frame, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  PngEncoder encoder;
  const std::span<const std::uint8_t> bytes = encoder.Encode(frame);
  if (bytes.empty()) {
    error = path + ": out of memory";
    return false;
  }
  PngDirectory directory;
  if (!directory.Open(dir, error)) return false;
  return directory.Write(name.c_str(), bytes, error);
}

}  // namespace quob
