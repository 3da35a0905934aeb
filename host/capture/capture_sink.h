#pragma once

// The outputs of a capture. Each output (raw records, hashes, PNG frames, events, WAV, video) is
// one sink in a file of its own; the capture host calls every sink it opened at each step and
// does nothing else with them. A new output is a new sink and one line where the host opens
// them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "host/rgb_frame.h"
#include "host/capture/video_export.h"
#include "host/capture/whole_file.h"
#include "platform/display_frame.h"

namespace quob {

class Pc;

// What the display shows at one retrace, in the forms the sinks take: the frame, its raw
// record, the record's hash. Each is made when a sink first asks for it, and at most once.
class RetracePicture {
 public:
  RetracePicture(const Pc& pc, DisplayFrame& frame, std::uint8_t* record)
      : pc_(pc), frame_(frame), record_(record) {}

  // The retrace that has begun.
  std::uint32_t Retrace() const;
  const DisplayFrame& Frame();
  // The frame record (host/frame_record.h).
  std::span<const std::uint8_t> Record();
  // The same record as pieces to be written one after another: where video memory holds the
  // picture as shown and nothing has been made yet, its header, the colour table and the pixels
  // where they lie, copying nothing; otherwise the whole record and two empty pieces.
  std::array<std::span<const std::uint8_t>, 3> RecordPieces();
  // The hash of the record from byte 8 on, as the --hashes lines give it.
  std::uint64_t Hash();
  // The picture as the reduce-flashing mode shows it (--safe), or nullptr without it: what the
  // outputs that show the picture (--png, --video, --flashes) take instead of Frame.
  const RgbFrame* Shown() const { return shown_; }
  void SetShown(const RgbFrame* shown) { shown_ = shown; }

 private:
  const Pc& pc_;
  DisplayFrame& frame_;
  std::uint8_t* record_;
  bool rendered_ = false;
  std::size_t record_bytes_ = 0;
  std::uint8_t header_[16] = {};
  const RgbFrame* shown_ = nullptr;
};

class CaptureSink {
 public:
  virtual ~CaptureSink() = default;

  // A retrace of the stretch asked for (--from to --to) has begun.
  virtual bool Frame(RetracePicture& picture) {
    (void)picture;
    return true;
  }
  // kSampleFramesPerRetrace stereo sample frames, one block for every retrace in order from
  // program start on: block N plays while retrace N is shown, and is mixed when retrace N + 1
  // begins. Mixed only when some sink TakesSound, beside the program, so a block comes up to
  // SoundLag() retraces later still, after the Frames of the retraces since.
  virtual bool Sound(const std::int16_t* block) {
    (void)block;
    return true;
  }
  // A platform event, at the retraces completed so far.
  virtual bool Event(std::uint32_t retraces, std::string_view text) {
    (void)retraces, (void)text;
    return true;
  }
  // Writes out what is left and closes. complete: the capture ended without a failure or a
  // break, so far as the sinks finished before this one know; an output that is worth nothing
  // in part (the video) is kept only then. False with a message when something failed.
  virtual bool Finish(bool complete, std::string& error) = 0;

  virtual bool TakesSound() const { return false; }
  // How many retraces after it is mixed a block may come, at most.
  virtual std::uint32_t SoundLag() const { return kAnySoundLag; }
  static constexpr std::uint32_t kAnySoundLag = ~std::uint32_t{0};
  // A frame waits for the sound that plays while it is shown. The capture's end comes before
  // that sound is mixed, so it is mixed once more for a sink that waits.
  virtual bool AwaitsSound() const { return false; }

  // Why Frame, Sound or Event returned false. Empty when the sink only asks the capture to stop
  // and tells why at Finish.
  const std::string& Error() const { return error_; }
  // After Finish: what the user must be told though nothing failed (an output removed because
  // the capture was broken off), or empty.
  const std::string& Note() const { return note_; }

 protected:
  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }
  void SetNote(std::string message) { note_ = std::move(message); }

 private:
  std::string error_;
  std::string note_;
};

// Whether a break (SIGINT, SIGTERM) ends an output's wait now (ffmpeg taking the last frames, or
// finishing). While the retraces asked for are still being written, any break does: the program
// ends at it and the output is incomplete. Once they all are written (the program has ended or
// passed --to), the work is done and the first break no longer throws it away; a second one
// still ends the wait.
bool BreakEndsOutputWait();
// The retraces asked for are all written.
void CaptureWorkDone();

// Each returns nullptr with a message when the output can't be written, before the program
// starts. "-" for the raw records is standard output.
std::unique_ptr<CaptureSink> OpenRawSink(const std::string& path, std::string& error);
std::unique_ptr<CaptureSink> OpenHashSink(const std::string& path, std::string& error);
std::unique_ptr<CaptureSink> OpenEventSink(const std::string& path, std::string& error);
// The music as mixed: 16-bit PCM stereo at the mixing rate from program start.
std::unique_ptr<CaptureSink> OpenWavSink(const std::string& path, std::string& error);
// DIR/NNNNN.png for every retrace, written on worker threads; with colour, of the shown picture
// as 24-bit RGB.
std::unique_ptr<CaptureSink> OpenPngSink(const std::string& dir, bool colour, std::string& error);
// The flash map of the retraces written (host/access/flash_map.h), written at the end.
std::unique_ptr<CaptureSink> OpenFlashSink(const std::string& path, std::string& error);
// expected_retraces: for the progress line, 0 when not known; captions: a WebVTT file's text
// for a subtitle stream, or empty.
std::unique_ptr<CaptureSink> OpenVideoSink(const std::string& path, int width, int height,
                                           const VideoStyle& style, std::uint32_t expected_retraces,
                                           std::string_view captions, std::string& error);
// The notes' text box as UTF-8 text (host/access/text_screen_text.h), a block headed
// "RETRACE N" each time its characters change.
std::unique_ptr<CaptureSink> OpenNotesTextSink(const std::string& path, std::string& error);
// The text given (the captions), written whole at the end.
std::unique_ptr<CaptureSink> OpenTextSink(const std::string& path, std::string text,
                                          std::string& error);

// A capture's output file, its failures told under its name. Where the name is a regular file
// or none yet, what is written goes to a new file that takes the name's place at Close
// (output_target.h); until then the name holds what it held before.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without Close, the name is left as it was.
  ~OutputFile();

  // "-" is standard output.
  bool Open(const std::string& path, std::string& error);
  std::FILE* Get() const { return file_; }
  // "NAME: what went wrong", after a failed call on the file.
  std::string Failure() const;
  // Flushes, puts the file in the name's place and closes, after a failure on the way too, so
  // that the name holds all that was written; false with a message (unless error already holds
  // one) on a failure.
  bool Close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  std::string name_;
  ReplacingFile replacing_;
  bool replaces_ = false;
};

// A sink writing one file, opened on its path and closed at Finish.
class FileSink : public CaptureSink {
 public:
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }
  bool Finish(bool, std::string& error) override { return file_.Close(error); }

 protected:
  OutputFile file_;
};

// A new Sink opened with args (the last one its error message): nullptr when Open fails.
template <class Sink, class... Args>
std::unique_ptr<CaptureSink> OpenedSink(Args&&... args) {
  auto sink = std::make_unique<Sink>();
  if (!sink->Open(std::forward<Args>(args)...)) return nullptr;
  return sink;
}

}  // namespace quob
