// --flashes FILE: the flash map of the retraces written, as shown (with --safe, as the
// reduce-flashing mode shows them); --captions FILE: the captions' WebVTT; --text FILE: the
// notes' text.

#include "host/access/flash_map.h"
#include "host/access/text_screen_text.h"
#include "host/capture/capture_sink.h"

namespace quob {

namespace {

class FlashSink : public FileSink {
 public:
  bool Frame(RetracePicture& picture) override {
    if (const RgbFrame* shown = picture.Shown()) {
      meter_.Add(*shown);
    } else {
      meter_.Add(picture.Frame());
    }
    return true;
  }

  bool Finish(bool complete, std::string& error) override {
    const std::string map = FormatFlashMap(meter_.Stretches());
    if (std::fwrite(map.data(), 1, map.size(), file_.Get()) != map.size() && error.empty())
      error = file_.Failure();
    return FileSink::Finish(complete, error) && error.empty();
  }

 private:
  FlashMeter meter_;
};

// The captions: known before the program starts, written at its end.
class TextSink : public FileSink {
 public:
  bool Open(const std::string& path, std::string text, std::string& error) {
    text_ = std::move(text);
    return FileSink::Open(path, error);
  }
  bool Finish(bool complete, std::string& error) override {
    if (std::fwrite(text_.data(), 1, text_.size(), file_.Get()) != text_.size() && error.empty())
      error = file_.Failure();
    return FileSink::Finish(complete, error) && error.empty();
  }

 private:
  std::string text_;
};

// The notes as text: a block headed "RETRACE N" whenever the text box's characters change.
class NotesTextSink : public FileSink {
 public:
  bool Frame(RetracePicture& picture) override {
    const DisplayFrame& frame = picture.Frame();
    if (!frame.text) return true;
    std::string text = TextScreenText(frame);
    if (text == last_) return true;
    last_ = std::move(text);
    const std::string block = "RETRACE " + std::to_string(picture.Retrace()) + "\n" + last_ + "\n";
    return std::fwrite(block.data(), 1, block.size(), file_.Get()) == block.size() ||
           Fail(file_.Failure());
  }

 private:
  std::string last_;
};

}  // namespace

std::unique_ptr<CaptureSink> OpenNotesTextSink(const std::string& path, std::string& error) {
  return OpenedSink<NotesTextSink>(path, error);
}

std::unique_ptr<CaptureSink> OpenTextSink(const std::string& path, std::string text,
                                          std::string& error) {
  return OpenedSink<TextSink>(path, std::move(text), error);
}

std::unique_ptr<CaptureSink> OpenFlashSink(const std::string& path, std::string& error) {
  return OpenedSink<FlashSink>(path, error);
}

}  // namespace quob
