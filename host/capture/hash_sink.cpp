// --hashes: "RETRACE HASH" lines, the hash of each retrace's frame record in 16 hex digits.

#include "host/capture/capture_sink.h"
#include "host/frame_record.h"

namespace quob {

namespace {

class HashSink : public CaptureSink {
 public:
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }

  bool Frame(RetracePicture& picture) override {
    char line[kHashLineBytes];
    const int size = FormatHashLine(line, picture.Retrace(), picture.Hash());
    if (std::fprintf(file_.Get(), "%.*s\n", size, line) < 0) {
      return Fail(file_.Failure());
    }
    return true;
  }

  bool Finish(bool, std::string& error) override { return file_.Close(error); }

 private:
  OutputFile file_;
};

}  // namespace

std::unique_ptr<CaptureSink> OpenHashSink(const std::string& path, std::string& error) {
  auto sink = std::make_unique<HashSink>();
  if (!sink->Open(path, error)) return nullptr;
  return sink;
}

}  // namespace quob
