// --video: the retraces as a video with their sound, through VideoExport and ffmpeg.

#include "host/break_signals.h"
#include "host/capture/capture_sink.h"
#include "host/capture/video_export.h"

namespace quob {

namespace {

class VideoSink : public CaptureSink {
 public:
  bool Open(const std::string& path, int width, int height, const VideoStyle& style,
            std::uint32_t expected_retraces, std::string_view captions, std::string& error) {
    path_ = path;
    return video_.Open(path, width, height, style, expected_retraces, BreakEndsOutputWait, error,
                       captions);
  }

  bool Frame(RetracePicture& picture) override {
    const RgbFrame* shown = picture.Shown();
    return (shown ? video_.Frame(*shown) : video_.Frame(picture.Frame())) || Fail(video_.Error());
  }
  bool TakesSound() const override { return true; }
  std::uint32_t SoundLag() const override { return VideoExport::kSoundLag; }
  bool AwaitsSound() const override { return video_.WantsSound(); }
  bool Sound(const std::int16_t* block) override {
    return video_.Sound(block) || Fail(video_.Error());
  }
  bool Finish(bool complete, std::string& error) override {
    std::string finish_error;
    const bool ok = video_.Finish(complete, finish_error);
    if (!complete || video_.Interrupted()) {
      // Broken off, or another output failed: a part of a video is no video. Not a failure of
      // its own, but the user asked for this file and must hear that it is not there.
      SetNote(path_ + ": not finished, and removed");
      return true;
    }
    if (!ok) error = finish_error;
    return ok;
  }

 private:
  std::string path_;
  VideoExport video_;
};

}  // namespace

std::unique_ptr<CaptureSink> OpenVideoSink(const std::string& path, int width, int height,
                                           const VideoStyle& style, std::uint32_t expected_retraces,
                                           std::string_view captions, std::string& error) {
  return OpenedSink<VideoSink>(path, width, height, style, expected_retraces, captions, error);
}

}  // namespace quob
