// --hashes: "RETRACE HASH" lines, the hash of each retrace's frame record in 16 hex digits.

#include "host/capture/capture_sink.h"
#include "host/frame_record.h"

namespace quob {

namespace {

class HashSink : public FileSink {
 public:
  bool Frame(RetracePicture& picture) override {
    char line[kHashLineBytes];
    const int size = FormatHashLine(line, picture.Retrace(), picture.Hash());
    if (std::fprintf(file_.Get(), "%.*s\n", size, line) < 0) {
      return Fail(file_.Failure());
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<CaptureSink> OpenHashSink(const std::string& path, std::string& error) {
  return OpenedSink<HashSink>(path, error);
}

}  // namespace quob
