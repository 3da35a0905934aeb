// --events: the platform's events as event lines (host/event_line.h).

#include "host/capture/capture_sink.h"
#include "host/event_line.h"

namespace quob {

namespace {

class EventSink : public CaptureSink {
 public:
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }

  bool Event(std::uint32_t retraces, std::string_view text) override {
    if (!WriteEventLine(file_.Get(), retraces, text)) return Fail(file_.Failure());
    return true;
  }

  bool Finish(bool, std::string& error) override { return file_.Close(error); }

 private:
  OutputFile file_;
};

}  // namespace

std::unique_ptr<CaptureSink> OpenEventSink(const std::string& path, std::string& error) {
  auto sink = std::make_unique<EventSink>();
  if (!sink->Open(path, error)) return nullptr;
  return sink;
}

}  // namespace quob
