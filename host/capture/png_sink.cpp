// --png DIR: every retrace as DIR/NNNNN.png, encoded on the PNG pool's worker threads.

#include <filesystem>

#include "host/capture/capture_sink.h"
#include "host/capture/png_pool.h"

namespace quob {

namespace {

class PngSink : public CaptureSink {
 public:
  bool Open(const std::string& dir, bool colour, std::string& error) {
    return pool_.Open(dir, error, 0, colour);
  }

  bool Frame(RetracePicture& picture) override {
    if (const RgbFrame* shown = picture.Shown()) {
      pool_.Submit(*shown);
    } else {
      pool_.Submit(picture.Frame());
    }
    // The pool tells which frame failed and why when it finishes.
    return !pool_.Failed();
  }

  bool Finish(bool, std::string& error) override { return pool_.Finish(error); }

 private:
  PngPool pool_;
};

}  // namespace

std::unique_ptr<CaptureSink> OpenPngSink(const std::string& dir, bool colour, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // The reason the directory could not be made, rather than the missing file that follows.
  if (ec) {
    error = dir + ": " + ec.message();
    return nullptr;
  }
  // Opening tries a file there, so that an unwritable directory fails before the program starts.
  return OpenedSink<PngSink>(dir, colour, error);
}

}  // namespace quob
