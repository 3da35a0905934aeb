// --raw: every retrace's frame record, back to back.

#include "host/capture/capture_sink.h"

#include <sys/uio.h>

#include <cerrno>
#include <cstdio>

namespace quob {

namespace {

class RawSink : public FileSink {
 public:
  // Straight to the file, past the stream's buffer, which would only be one more copy: most
  // records go out in one call from where the picture lies in video memory.
  bool Frame(RetracePicture& picture) override {
    const auto pieces = picture.RecordPieces();
    iovec parts[3];
    int count = 0;
    for (const auto& piece : pieces) {
      if (piece.empty()) continue;
      parts[count].iov_base = const_cast<std::uint8_t*>(piece.data());
      parts[count].iov_len = piece.size();
      ++count;
    }
    const int fd = fileno(file_.Get());
    iovec* next = parts;
    while (count > 0) {
      ssize_t n = ::writev(fd, next, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return Fail(file_.Failure());
      }
      // A pipe may take part of it.
      while (count > 0 && static_cast<std::size_t>(n) >= next->iov_len) {
        n -= static_cast<ssize_t>(next->iov_len);
        ++next;
        --count;
      }
      if (count > 0) {
        next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + n;
        next->iov_len -= static_cast<std::size_t>(n);
      }
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<CaptureSink> OpenRawSink(const std::string& path, std::string& error) {
  return OpenedSink<RawSink>(path, error);
}

}  // namespace quob
