#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/capture/part_pool.h"
#include "host/capture/video_writer.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"

namespace quob {

inline constexpr int kVideoDefaultWidth = 1440;
inline constexpr int kVideoDefaultHeight = 1080;
inline constexpr int kVideoMinSide = 4;
inline constexpr int kVideoMaxSide = 8192;

// How many retraces a capture from `from` to `to` (0: the program's end) will write, for the
// progress line, when a whole run of the program takes whole_run_retraces (0: not known);
// 0 when that isn't known.
std::uint32_t VideoRetracesExpected(std::uint32_t whole_run_retraces, std::uint32_t from,
                                    std::uint32_t to);

// The progress line for done of total retraces (total 0: not known), `seconds` after the first
// was written; its length, or -1.
int FormatVideoProgress(char* out, std::size_t size, std::uint32_t done, std::uint32_t total,
                        double seconds);

// A "done of total, speed, time left" line on standard error, redrawn a few times a second,
// only when standard error is a terminal.
class VideoProgress {
 public:
  void Start(std::uint32_t total);
  void Update(std::uint32_t done);
  void End();

 private:
  void Draw(std::uint32_t done);

  bool shown_ = false;
  std::uint32_t total_ = 0;
  std::uint32_t done_ = 0;
  std::size_t width_ = 0;
  std::chrono::steady_clock::time_point first_{};  // when the first retrace was written
  std::chrono::steady_clock::time_point drawn_{};
};

// The --video output of a capture: every frame written, presented as the live window shows it,
// with the sound that plays while it is shown. Retrace N is shown from sample frame 630 N on, so
// the sound mixed at retrace N + 1 is the sound of frame N. A frame is held back until its sound
// is there and the two go to ffmpeg together: ffmpeg opening its inputs waits for the first
// bytes of each, and must never wait for sound behind a frame the capture is still writing.
class VideoExport {
 public:
  // Frames held back for their sound at most: the sound may come a retrace late, after the
  // next frame (kSoundLag).
  static constexpr std::uint32_t kSoundLag = 1;

  // interrupted: as VideoWriter::SetInterrupt.
  // captions: as VideoWriter::Open.
  bool Open(const std::string& path, int width, int height, std::uint32_t expected_retraces,
            bool (*interrupted)(), std::string& error, std::string_view captions = {});
  // Each holds a copy of the frame until its sound comes.
  bool Frame(const DisplayFrame& frame);
  bool Frame(const RgbFrame& frame);
  // The next retrace's mixed sound, counted from program start (block N is frame N's): taken
  // for the frame held back that it belongs to, dropped when there is none.
  bool Sound(const std::int16_t* block);
  bool WantsSound() const { return held_count_ > 0; }
  // With keep the video is finished and put in place; otherwise it is thrown away.
  bool Finish(bool keep, std::string& error);
  // A break ended a wait for ffmpeg and the video was thrown away.
  bool Interrupted() const { return writer_.Interrupted(); }
  const std::string& Error() const { return writer_.Error(); }

 private:
  // A frame waiting for its sound: the frame's copy, or the colours' where the frame came as
  // colours (the reduce-flashing picture).
  struct Held {
    bool colours = false;
    std::unique_ptr<DisplayFrame> frame;
    std::unique_ptr<RgbFrame> rgb;
  };

  std::string path_;
  std::unique_ptr<SharpScaler> scaler_;
  std::unique_ptr<PartPool> scaling_;  // the scaler's parts, one a thread
  VideoWriter writer_;
  VideoProgress progress_;
  // The frames waiting for their sound, oldest first from held_first_.
  std::array<Held, kSoundLag + 1> held_;
  std::size_t held_first_ = 0;
  std::size_t held_count_ = 0;
  std::uint32_t sound_blocks_ = 0;  // blocks of sound come so far
  std::uint32_t frames_ = 0;
};

}  // namespace quob
