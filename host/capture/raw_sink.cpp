// --raw: every retrace's frame record, back to back.

#include "host/capture/capture_sink.h"

namespace quob {

namespace {

class RawSink : public CaptureSink {
 public:
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }

  bool Frame(RetracePicture& picture) override {
    const std::span<const std::uint8_t> record = picture.Record();
    if (std::fwrite(record.data(), 1, record.size(), file_.Get()) != record.size()) {
      return Fail(file_.Failure());
    }
    return true;
  }

  bool Finish(bool, std::string& error) override { return file_.Close(error); }

 private:
  OutputFile file_;
};

}  // namespace

std::unique_ptr<CaptureSink> OpenRawSink(const std::string& path, std::string& error) {
  auto sink = std::make_unique<RawSink>();
  if (!sink->Open(path, error)) return nullptr;
  return sink;
}

}  // namespace quob
