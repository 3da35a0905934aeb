#include "host/capture/png_writer.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <stdio.h>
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
constexpr std::size_t kMaxColourRowsBytes =
    std::size_t{DisplayFrame::kMaxWidth * 3 + 1} * DisplayFrame::kMaxHeight;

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

PngEncoder::PngEncoder() : compressor_(libdeflate_alloc_compressor(kCompressionLevel)) {}

PngEncoder::~PngEncoder() {
  if (compressor_) libdeflate_free_compressor(compressor_);
}

std::size_t PngEncoder::MaxFileBytes(bool colours) const {
  const std::size_t rows = colours ? kMaxColourRowsBytes : kMaxRowsBytes;
  return sizeof kSignature + 4 * kChunkOverhead + kIhdrBytes + kPaletteBytes +
         (compressor_ ? libdeflate_zlib_compress_bound(compressor_, rows) : 0);
}

std::span<const std::uint8_t> PngEncoder::Encode(std::uint16_t frame_width,
                                                 std::uint16_t frame_height,
                                                 const std::uint8_t* pixels,
                                                 const Dac::Table& dac) {
  if (!compressor_) return {};
  const std::size_t width = frame_width;
  const std::size_t height = frame_height;
  const std::size_t rows_bytes = (width + 1) * height;
  if (rows_.size() < rows_bytes) rows_.resize(rows_bytes);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = &rows_[y * (width + 1)];
    row[0] = 0;  // filter: none, as suits a paletted picture
    std::memcpy(row + 1, &pixels[y * width], width);
  }
  return Finish(frame_width, frame_height, 3, &dac, rows_bytes);
}

std::span<const std::uint8_t> PngEncoder::EncodeColours(std::uint16_t width, std::uint16_t height,
                                                        const std::uint8_t* rgb) {
  if (!compressor_) return {};
  const std::size_t row_bytes = std::size_t{width} * 3;
  const std::size_t rows_bytes = (row_bytes + 1) * height;
  if (rows_.size() < rows_bytes) rows_.resize(rows_bytes);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = &rows_[y * (row_bytes + 1)];
    const std::uint8_t* in = &rgb[y * row_bytes];
    row[0] = 1;  // filter: each byte less the same component of the pixel on its left
    for (std::size_t i = 0; i < row_bytes; ++i)
      row[1 + i] = static_cast<std::uint8_t>(in[i] - (i >= 3 ? in[i - 3] : 0));
  }
  return Finish(width, height, 2, nullptr, rows_bytes);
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
  {
    Writer writer(*this);
    unnamed_ = unnamed_files && writer.WriteUnnamed(probe, kNothing, failure);
  }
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
  struct stat st {};
  if (::fstatat(fd_, probe, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    new_mode_ = st.st_mode & 07777;
    new_uid_ = st.st_uid;
    new_gid_ = st.st_gid;
  } else {
    no_exchange_ = true;  // nothing is written over without knowing what a new file would be
  }
  ::unlinkat(fd_, probe, 0);
  return true;
}

bool PngDirectory::LikeANewFile(const struct stat& st) const {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && (st.st_mode & 07777) == new_mode_ &&
         st.st_uid == new_uid_ && st.st_gid == new_gid_;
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
  Writer writer(*this);
  return writer.Write(name, bytes, error);
}

PngDirectory::Writer::~Writer() {
  if (holds_spare_) ::unlinkat(directory_.fd_, spare_, 0);
}

bool PngDirectory::Writer::Write(const char* name, std::span<const std::uint8_t> bytes,
                                 std::string& error) {
  int failure = 0;
  bool ok = false;
  if (!directory_.unnamed_) {
    ok = directory_.WriteRenamed(name, bytes, failure);
  } else if (holds_spare_) {
    // The earlier file kept from the name before is written over, where it is still there.
    ok =
        WriteSpare(bytes, failure) ? PlaceSpare(name, failure) : WriteUnnamed(name, bytes, failure);
  } else {
    ok = WriteUnnamed(name, bytes, failure);
  }
  if (!ok) {
    error = (directory_.path_ == "." ? "" : directory_.path_ + "/") + name + ": " +
            std::strerror(failure);
  }
  return ok;
}

bool PngDirectory::Writer::WriteUnnamed(const char* name, std::span<const std::uint8_t> bytes,
                                        int& failure) {
  const int dir = directory_.fd_;
  const int fd = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    failure = errno;
    return false;
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  bool ok = WriteAll(fd, bytes);
  bool placed = false;
  if (ok) {
    placed = ::linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) == 0;
    if (!placed && errno == EEXIST) {
      // An earlier run's file: the new one is named as the spare and swapped in, so that the
      // name never stands empty.
      for (int attempt = 0; attempt < 100 && !holds_spare_; ++attempt) {
        TemporaryName("quob-spare", spare_, sizeof spare_);
        holds_spare_ = ::linkat(AT_FDCWD, self, dir, spare_, AT_SYMLINK_FOLLOW) == 0;
        if (!holds_spare_ && errno != EEXIST) break;
      }
      ok = holds_spare_;
    } else if (!placed) {
      ok = false;
    }
  }
  if (!ok) failure = errno;
  if (::close(fd) != 0 && ok) {
    failure = errno;
    ::unlinkat(dir, placed ? name : spare_, 0);
    if (!placed) holds_spare_ = false;
    return false;
  }
  if (!ok || placed) return ok;
  return PlaceSpare(name, failure);
}

bool PngDirectory::Writer::WriteSpare(std::span<const std::uint8_t> bytes, int& failure) {
  const int fd = ::openat(directory_.fd_, spare_, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  // A write lease is had only on a file no one else holds open: one that a reader opened under
  // its earlier name keeps what it read, and is let go of instead.
  bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (ok) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    // Written over from the start and cut only where it was longer: freeing its blocks and
    // taking new ones cost more than all the rest of writing a file.
    ok = WriteAll(fd, bytes) &&
         (spare_bytes_ <= bytes.size() || ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0);
    if (!ok) failure = errno;
  }
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    failure = errno;
    ok = false;
  }
  if (!ok) {
    // Gone, held open elsewhere, or not to be written: the file takes the usual way.
    ::unlinkat(directory_.fd_, spare_, 0);
    holds_spare_ = false;
  }
  return ok;
}

bool PngDirectory::Writer::PlaceSpare(const char* name, int& failure) {
  const int dir = directory_.fd_;
  // Where the system swaps no names (the web page's), the spare only ever replaces.
#ifdef RENAME_EXCHANGE
  struct stat earlier {};
  if (!directory_.no_exchange_.load(std::memory_order_relaxed) &&
      ::fstatat(dir, name, &earlier, AT_SYMLINK_NOFOLLOW) == 0 &&
      directory_.LikeANewFile(earlier)) {
    if (::renameat2(dir, spare_, dir, name, RENAME_EXCHANGE) == 0) {
      // The spare now holds the earlier file, to be written over next; unless another writer
      // had put something else there meanwhile, which goes as a plain rename would have let it.
      struct stat kept {};
      if (::fstatat(dir, spare_, &kept, AT_SYMLINK_NOFOLLOW) != 0 ||
          kept.st_ino != earlier.st_ino || kept.st_dev != earlier.st_dev ||
          !directory_.LikeANewFile(kept)) {
        ::unlinkat(dir, spare_, 0);
        holds_spare_ = false;
      }
      spare_bytes_ = static_cast<std::size_t>(kept.st_size);
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) directory_.no_exchange_ = true;
  }
#endif
  // No file there, or one not to be written over, or no swapping here: the spare replaces it.
  holds_spare_ = false;
  if (::renameat(dir, spare_, dir, name) != 0) {
    failure = errno;
    ::unlinkat(dir, spare_, 0);
    return false;
  }
  return true;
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
