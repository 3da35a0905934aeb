#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quob {

// What the file name says the video is: .mkv lossless (FFV1 and 16-bit PCM), .mp4 H.264 and
// AAC.
enum class VideoContainer { kNone, kMatroska, kMp4 };
VideoContainer VideoContainerOf(const std::string& path);

// Encodes a video through an ffmpeg process: frames go down one socket, the sound (stereo 32-bit
// floats at 44,100 Hz, each of the mixer's 16-bit samples exactly) down another, both written
// without blocking so that neither stream can hold up the other inside ffmpeg. ffmpeg writes
// PATH.partial, renamed to PATH only when everything succeeded.
class VideoWriter {
 public:
  VideoWriter() = default;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  // Creates the partial file and starts ffmpeg; false with a message when either fails. With
  // captions (a WebVTT file's text), the video has them as a subtitle stream in English.
  bool Open(const std::string& path, int width, int height, int frames_per_second,
            std::string& error, std::string_view captions = {});
  // One frame, width x height: B, G, R, 0 for .mkv, packed RGB for .mp4.
  bool WriteFrame(const std::uint8_t* pixels, std::size_t bytes);
  // Interleaved stereo sample frames.
  bool WriteSound(const std::int16_t* samples, std::size_t sample_frames);
  // Ends both streams and waits for ffmpeg. With keep the partial file becomes PATH; without
  // it, or when anything failed, the partial file is removed. False with a message on failure.
  bool Finish(bool keep, std::string& error);

  const std::string& Error() const { return error_; }
  // The ffmpeg process, while it runs; -1 otherwise.
  pid_t Pid() const { return pid_; }
  // A break gave the video up.
  bool Interrupted() const { return abandoned_; }
  // Asked before and whenever a signal interrupts a wait for ffmpeg: true gives up the video at
  // once, and the writes after that do nothing.
  void SetInterrupt(bool (*interrupted)()) { interrupted_ = interrupted; }

 private:
  bool Fail(const std::string& message);
  // Stops ffmpeg and removes the partial file.
  void Discard();
  // Writes until the frame is out and the sound buffer has room for `room` bytes.
  bool Pump(std::size_t room);
  void ReadLog();
  std::string LastLogLines() const;
  void CloseFd(int& fd);
  int Reap();

  std::string path_;
  std::string partial_;
  pid_t pid_ = -1;
  int video_fd_ = -1;
  int sound_fd_ = -1;
  int log_fd_ = -1;
  const std::uint8_t* frame_ = nullptr;
  std::size_t frame_left_ = 0;
  std::vector<std::uint8_t> sound_;  // ring of sound bytes not yet taken by ffmpeg
  std::size_t sound_start_ = 0;
  std::size_t sound_size_ = 0;
  std::vector<char> log_;  // the tail of what ffmpeg printed
  std::size_t log_size_ = 0;
  std::string error_;
  bool (*interrupted_)() = nullptr;
  bool abandoned_ = false;
};

}  // namespace quob
