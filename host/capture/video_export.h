#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/capture/part_pool.h"
#include "host/capture/video_writer.h"
#include "host/crt_look.h"
#include "host/frame_mix.h"
#include "host/sharp_scaler.h"
#include "platform/display_frame.h"
#include "platform/timing.h"

namespace quob {

inline constexpr int kVideoDefaultWidth = 1440;
inline constexpr int kVideoDefaultHeight = 1080;
inline constexpr int kVideoMinSide = 4;
inline constexpr int kVideoMaxSide = 8192;

// How the retraces become the video's frames.
struct VideoStyle {
  // Frames a second, 1 to 70. For a stretch from retrace N, frame k shows retrace
  // N + floor(70 k / fps); blended, it mixes the retraces over [k / fps, (k + 1) / fps) by the
  // share of it each covers (host/presentation_rule.h). The sound is the same at any rate.
  int fps = kRetracesPerSecond;
  bool blend = false;
  Look look = Look::kSharp;
};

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

// The --video output of a capture: the retraces written, presented as the live window shows
// them, with the sound that plays while they are shown. Retrace N is shown from sample frame
// 630 N on, so the sound mixed at retrace N + 1 is the sound of retrace N. A video frame made at
// a retrace is held back until that retrace's sound is there and the two go to ffmpeg together:
// ffmpeg opening its inputs waits for the first bytes of each, and must never wait for sound
// behind a frame the capture is still writing.
class VideoExport {
 public:
  // Retraces held back for their sound at most: the sound may come a retrace late, after the
  // next retrace (kSoundLag).
  static constexpr std::uint32_t kSoundLag = 1;

  // interrupted: as VideoWriter::SetInterrupt.
  // interrupted: as VideoWriter::SetInterrupt; captions: as VideoWriter::Open.
  bool Open(const std::string& path, int width, int height, const VideoStyle& style,
            std::uint32_t expected_retraces, bool (*interrupted)(), std::string& error,
            std::string_view captions = {});
  // The next retrace of the stretch, as its frame or as the colours shown (the reduce-flashing
  // mode's picture). Each holds a copy until the retrace's sound comes.
  bool Frame(const DisplayFrame& frame);
  bool Frame(const RgbFrame& frame);
  // The next retrace's mixed sound, counted from program start (block N is retrace N's): taken
  // for the retrace held back that it belongs to, dropped when there is none.
  bool Sound(const std::int16_t* block);
  bool WantsSound() const { return held_count_ > 0; }
  // With keep the video is finished and put in place; otherwise it is thrown away.
  bool Finish(bool keep, std::string& error);
  // A break ended a wait for ffmpeg and the video was thrown away.
  bool Interrupted() const { return writer_.Interrupted(); }
  const std::string& Error() const { return writer_.Error(); }

 private:
  // A retrace waiting for its sound: its frame's copy, or the colours' where it came as colours
  // (the reduce-flashing picture).
  struct Held {
    bool colours = false;
    std::unique_ptr<DisplayFrame> frame;
    std::unique_ptr<RgbFrame> rgb;
  };

  // The retrace taken, made the frame to be written next when it is one.
  void Take(const DisplayFrame* frame, const RgbFrame* shown);
  // Scales the frame, or the colours shown where they are set (the reduce-flashing mode's
  // picture, a mix), in the look, to be written next.
  void Make(const DisplayFrame* frame, const RgbFrame* shown);
  static void MakePart(void* export_, int part);
  // The mix made so far, made the frame to be written next.
  void MakeMixed();

  std::string path_;
  VideoStyle style_;
  std::unique_ptr<SharpScaler> scaler_;
  std::unique_ptr<PartPool> scaling_;  // the scaler's parts, one a thread
  CrtLook crt_;
  VideoWriter writer_;
  VideoProgress progress_;
  // The retraces waiting for their sound, oldest first from held_first_.
  std::array<Held, kSoundLag + 1> held_;
  std::size_t held_first_ = 0;
  std::size_t held_count_ = 0;
  std::uint32_t sound_blocks_ = 0;      // blocks of sound come so far
  const std::uint8_t* made_ = nullptr;  // the last frame made, not yet written
  std::uint32_t retraces_ = 0;          // of the stretch, taken so far
  std::uint32_t frames_ = 0;            // made so far
  // Blended: the mix of the frame being made, of the retraces so far that fall within it.
  std::unique_ptr<WordMixer> mixer_;
  std::vector<std::uint32_t> words_;
  std::vector<std::uint32_t> mixed_words_;
  std::unique_ptr<RgbFrame> mixed_;  // the mix as shown, at the size it has
  bool mixing_ = false;
};

}  // namespace quob
