// --events: the platform's events as event lines (host/event_line.h).

#include "host/capture/capture_sink.h"
#include "host/event_line.h"

namespace quob {

namespace {

class EventSink : public FileSink {
 public:
  bool Event(std::uint32_t retraces, std::string_view text) override {
    if (!WriteEventLine(file_.Get(), retraces, text)) return Fail(file_.Failure());
    return true;
  }
};

}  // namespace

std::unique_ptr<CaptureSink> OpenEventSink(const std::string& path, std::string& error) {
  return OpenedSink<EventSink>(path, error);
}

}  // namespace quob
