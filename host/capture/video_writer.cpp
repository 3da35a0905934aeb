#include "host/capture/video_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/capture/wav_header.h"
#include "platform/timing.h"

extern char** environ;

namespace quob {

namespace {

// The sound goes to ffmpeg as stereo 32-bit floats at the mixing rate.
constexpr int kSoundChannels = 2;
constexpr std::size_t kBytesPerSampleFrame = kSoundChannels * 4;
constexpr std::size_t kSoundBytesPerRetrace = kSampleFramesPerRetrace * kBytesPerSampleFrame;
// Far more than ffmpeg ever lets one stream run ahead of the other: the sound is written in
// step with the frames, so this only absorbs the encoder's delay.
constexpr std::size_t kSoundBufferBytes = 16 * kMixRateHz * kBytesPerSampleFrame;
constexpr std::size_t kLogTailBytes = 8192;
constexpr int kLogLinesShown = 8;
constexpr std::size_t kMaxSend = std::size_t{1} << 20;

bool EndsWith(const std::string& s, const char* tail) {
  const std::size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[s.size() - n + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) return false;
  }
  return true;
}

// Moves fd above the three standard descriptors and fd 3, so that the child's dup2 onto those
// always copies (and so clears close-on-exec).
int Lift(int fd) {
  const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return lifted;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// What the frames written come as: Matroska's take the encoder's own B, G, R, 0.
const char* FramePixelFormat(VideoContainer container) {
  return container == VideoContainer::kMatroska ? "bgr0" : "rgb24";
}

std::vector<std::string> FfmpegArguments(VideoContainer container, int width, int height, int fps,
                                         bool captions, const std::string& output) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> a = {
      // Nothing is read ahead while an input opens (-nofind_stream_info, for each): ffmpeg would
      // block on one stream while the capture is writing the other.
      "ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
      "-nofind_stream_info", "-f", "rawvideo", "-pix_fmt", FramePixelFormat(container),
      "-video_size", size, "-framerate", std::to_string(fps), "-i", "pipe:0",
      // The sound as an endless WAV stream of 32-bit floats (each 16-bit sample exactly), taken a
      // retrace at a time. Raw PCM input comes in packets of a tenth of a second, and 16-bit WAV
      // is read 64 KiB ahead while it opens: ffmpeg would wait for that much sound ahead of the
      // picture, which the capture, writing in step, never has.
      "-nofind_stream_info", "-f", "wav", "-ignore_length", "1", "-max_size",
      std::to_string(kSoundBytesPerRetrace), "-i", "pipe:3",
      // Without the stream probe the output rate must be given, or ffmpeg assumes 25.
      "-map", "0:v", "-map", "1:a", "-r", std::to_string(fps),
      // The same stretch gives the same file: no creation time, no random ids and no encoder
      // versions in it, the encoders' bit-exact code paths.
      "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata",
      "-1"};
  if (captions) {
    // The captions, whole in their pipe before ffmpeg starts, as the subtitle stream: WebVTT in
    // Matroska, mov_text (3GPP timed text) in MP4.
    const auto maps = std::find(a.begin(), a.end(), std::string("-map"));
    a.insert(maps, {"-f", "webvtt", "-i", "pipe:4"});
    a.insert(a.end(), {"-map", "2:s", "-c:s",
                       container == VideoContainer::kMatroska ? "webvtt" : "mov_text",
                       "-metadata:s:s:0", "language=eng"});
  }
  if (container == VideoContainer::kMatroska) {
    // Slices let the encoder use every core. PCM rather than FLAC:
    // with FLAC ffmpeg stalls at the start the same way, waiting for sound ahead of the picture.
    a.insert(a.end(),
             {"-c:v", "ffv1", "-level", "3", "-slices", "16", "-slicecrc", "1", "-g",
              std::to_string(fps), "-pix_fmt", "bgr0", "-c:a", "pcm_s16le", "-f", "matroska"});
  } else {
    a.insert(
        a.end(),
        {"-vf",
         "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_int",
         "-c:v",
         "libx264",
         "-preset",
         "medium",
         "-crf",
         "16",
         "-pix_fmt",
         "yuv420p",
         "-colorspace",
         "bt709",
         "-color_primaries",
         "bt709",
         "-color_trc",
         "bt709",
         "-color_range",
         "tv",
         "-c:a",
         "aac",
         "-b:a",
         "256k",
         "-movflags",
         "+faststart",
         "-f",
         "mp4"});
  }
  a.push_back(output);
  return a;
}

std::string StatusText(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return " (ffmpeg exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  if (WIFSIGNALED(status))
    return " (ffmpeg ended by signal " + std::to_string(WTERMSIG(status)) + ", " +
           strsignal(WTERMSIG(status)) + ")";
  return "";
}

}  // namespace

VideoContainer VideoContainerOf(const std::string& path) {
  if (EndsWith(path, ".mkv")) return VideoContainer::kMatroska;
  if (EndsWith(path, ".mp4")) return VideoContainer::kMp4;
  return VideoContainer::kNone;
}

VideoWriter::~VideoWriter() { Discard(); }

void VideoWriter::Discard() {
  if (pid_ > 0) kill(pid_, SIGKILL);
  CloseFd(video_fd_);
  CloseFd(sound_fd_);
  CloseFd(log_fd_);
  Reap();
  if (!partial_.empty()) std::remove(partial_.c_str());
  partial_.clear();
}

bool VideoWriter::Open(const std::string& path, int width, int height, int frames_per_second,
                       std::string& error, std::string_view captions) {
  const VideoContainer container = VideoContainerOf(path);
  if (container == VideoContainer::kNone) {
    error = path + ": a video file name ends in .mkv or .mp4";
    return false;
  }
  path_ = path;
  // Created here so that an unwritable place fails before the program starts.
  const std::string partial = path + ".partial";
  const int probe = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (probe < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(probe);
  partial_ = partial;

  int video[2], sound[2], log[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, video) != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    Discard();
    return false;
  }
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sound) != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    close(video[0]);
    close(video[1]);
    Discard();
    return false;
  }
  if (pipe2(log, O_CLOEXEC) != 0) {
    error = std::string("cannot start ffmpeg: ") + std::strerror(errno);
    for (int fd : {video[0], video[1], sound[0], sound[1]}) close(fd);
    Discard();
    return false;
  }
  video_fd_ = video[0];
  sound_fd_ = sound[0];
  log_fd_ = log[0];
  const int child_video = Lift(video[1]);
  const int child_sound = Lift(sound[1]);
  const int child_log = Lift(log[1]);
  int child_captions = -1;
  if (!captions.empty()) {
    // Written whole before ffmpeg starts: it reads the captions to their end as it opens them.
    int pipe_fds[2];
    bool written = pipe2(pipe_fds, O_CLOEXEC) == 0;
    if (written) {
      if (captions.size() > 65536) fcntl(pipe_fds[1], F_SETPIPE_SZ, static_cast<int>(captions.size()));
      written = fcntl(pipe_fds[1], F_GETPIPE_SZ) >= static_cast<int>(captions.size()) &&
                write(pipe_fds[1], captions.data(), captions.size()) ==
                    static_cast<ssize_t>(captions.size());
      close(pipe_fds[1]);
      child_captions = Lift(pipe_fds[0]);
    }
    if (!written || child_captions < 0) {
      error = std::string("cannot give ffmpeg the captions: ") + std::strerror(errno);
      for (int fd : {child_video, child_sound, child_log, child_captions})
        if (fd >= 0) close(fd);
      Discard();
      return false;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_video, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, child_log, 2);
  posix_spawn_file_actions_adddup2(&actions, child_sound, 3);
  if (child_captions >= 0) posix_spawn_file_actions_adddup2(&actions, child_captions, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own: Ctrl+C is a break for the capture, which then ends ffmpeg itself.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Ignored, a file-size limit would leave ffmpeg alive and no longer reading.
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args =
      FfmpegArguments(container, width, height, frames_per_second, !captions.empty(), partial_);
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "ffmpeg", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (int fd : {child_video, child_sound, child_log}) close(fd);
  if (child_captions >= 0) close(child_captions);
  if (spawned != 0) {
    pid_ = -1;
    error = spawned == ENOENT ? std::string(
                                    "--video needs ffmpeg, which was not found on PATH; "
                                    "install it with: sudo apt-get install ffmpeg")
                              : std::string("cannot start ffmpeg: ") + std::strerror(spawned);
    Discard();
    return false;
  }
  if (!SetNonBlocking(video_fd_) || !SetNonBlocking(sound_fd_) || !SetNonBlocking(log_fd_)) {
    error = std::string("cannot drive ffmpeg: ") + std::strerror(errno);
    Discard();
    return false;
  }
  sound_.assign(kSoundBufferBytes, 0);
  log_.assign(kLogTailBytes, 0);
  const auto header =
      WavHeader(WavSamples::kFloat32, kSoundChannels, kMixRateHz, kWavEndlessDataBytes);
  std::copy(header.begin(), header.end(), sound_.begin());
  sound_size_ = header.size();
  return true;
}

bool VideoWriter::WriteFrame(const std::uint8_t* pixels, std::size_t bytes) {
  if (abandoned_) return true;
  if (!error_.empty()) return false;
  frame_ = pixels;
  frame_left_ = bytes;
  return Pump(0);
}

bool VideoWriter::WriteSound(const std::int16_t* samples, std::size_t sample_frames) {
  if (abandoned_) return true;
  if (!error_.empty()) return false;
  const std::size_t bytes = sample_frames * kBytesPerSampleFrame;
  if (bytes > sound_.size()) return Fail("sound block too large");
  if (!Pump(bytes)) return false;
  for (std::size_t i = 0; i < sample_frames * 2; ++i) {
    const float f = static_cast<float>(samples[i]) / 32768.0f;
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    for (int b = 0; b < 4; ++b) {
      sound_[(sound_start_ + sound_size_) % sound_.size()] =
          static_cast<std::uint8_t>(v >> (8 * b));
      ++sound_size_;
    }
  }
  return true;
}

bool VideoWriter::Pump(std::size_t room) {
  for (;;) {
    ReadLog();
    if (frame_left_ == 0 && sound_.size() - sound_size_ >= room) return true;
    pollfd fds[3];
    nfds_t n = 0;
    int video = -1, sound = -1;
    if (frame_left_ > 0 && video_fd_ >= 0) {
      video = static_cast<int>(n);
      fds[n++] = {video_fd_, POLLOUT, 0};
    }
    if (sound_size_ > 0 && sound_fd_ >= 0) {
      sound = static_cast<int>(n);
      fds[n++] = {sound_fd_, POLLOUT, 0};
    }
    if (log_fd_ >= 0) fds[n++] = {log_fd_, POLLIN, 0};
    if (video < 0 && sound < 0) return Fail("ffmpeg stopped taking input");
    // A break that came between two waits counts as one that came during a wait.
    const bool polled = !(interrupted_ && interrupted_()) && poll(fds, n, -1) >= 0;
    if (!polled) {
      if (interrupted_ && interrupted_()) {
        Discard();
        abandoned_ = true;
        frame_left_ = 0;
        sound_size_ = 0;
        return true;
      }
      if (errno == EINTR) continue;
      return Fail(std::string("waiting for ffmpeg: ") + std::strerror(errno));
    }
    if (video >= 0 && fds[video].revents != 0) {
      const ssize_t sent =
          send(video_fd_, frame_, std::min(frame_left_, kMaxSend), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        frame_ += sent;
        frame_left_ -= static_cast<std::size_t>(sent);
      } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return Fail("ffmpeg stopped reading the frames");
      }
    }
    if (sound >= 0 && fds[sound].revents != 0) {
      const std::size_t piece = std::min(sound_size_, sound_.size() - sound_start_);
      const ssize_t sent =
          send(sound_fd_, &sound_[sound_start_], piece, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        sound_start_ = (sound_start_ + static_cast<std::size_t>(sent)) % sound_.size();
        sound_size_ -= static_cast<std::size_t>(sent);
      } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return Fail("ffmpeg stopped reading the sound");
      }
    }
  }
}

void VideoWriter::ReadLog() {
  while (log_fd_ >= 0) {
    char buffer[4096];
    const ssize_t got = read(log_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseFd(log_fd_);
      return;
    }
    auto n = static_cast<std::size_t>(got);
    if (log_.empty()) continue;
    if (n >= log_.size()) {
      std::memcpy(log_.data(), buffer + n - log_.size(), log_.size());
      log_size_ = log_.size();
      continue;
    }
    if (log_size_ + n > log_.size()) {
      const std::size_t drop = log_size_ + n - log_.size();
      std::memmove(log_.data(), log_.data() + drop, log_size_ - drop);
      log_size_ -= drop;
    }
    std::memcpy(log_.data() + log_size_, buffer, n);
    log_size_ += n;
  }
}

std::string VideoWriter::LastLogLines() const {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < log_size_; ++i) {
    const char c = log_[i];
    if (c == '\n' || c == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::string out;
  const std::size_t first = lines.size() > kLogLinesShown ? lines.size() - kLogLinesShown : 0;
  for (std::size_t i = first; i < lines.size(); ++i) out += "\n  ffmpeg: " + lines[i];
  return out;
}

void VideoWriter::CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

int VideoWriter::Reap() {
  int status = 0;
  while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

bool VideoWriter::Fail(const std::string& message) {
  if (!error_.empty()) return false;
  error_ = path_ + ": " + message;
  // ffmpeg has usually given up already; let it finish saying why.
  CloseFd(video_fd_);
  CloseFd(sound_fd_);
  while (log_fd_ >= 0) {
    pollfd p{log_fd_, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
    ReadLog();
  }
  CloseFd(log_fd_);
  if (pid_ > 0) error_ += StatusText(Reap());
  error_ += LastLogLines();
  if (!partial_.empty()) std::remove(partial_.c_str());
  partial_.clear();
  return false;
}

bool VideoWriter::Finish(bool keep, std::string& error) {
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  if (!keep || abandoned_) {
    Discard();
    if (keep) error = error_ = path_ + ": interrupted";
    return !keep;
  }
  // The frames end first: ffmpeg then takes the rest of the sound, whatever it was waiting for.
  const bool flushed = Pump(0) && (CloseFd(video_fd_), Pump(sound_.size()));
  if (flushed && !abandoned_) {
    CloseFd(sound_fd_);
    // ffmpeg closes its standard error as it exits.
    while (log_fd_ >= 0) {
      if (interrupted_ && interrupted_()) {
        Discard();
        abandoned_ = true;
        break;
      }
      pollfd p{log_fd_, POLLIN, 0};
      if (poll(&p, 1, -1) < 0) {
        if (errno != EINTR) break;
        continue;
      }
      ReadLog();
    }
  }
  if (abandoned_) {
    error = error_ = path_ + ": interrupted while ffmpeg was finishing; the video was removed";
    return false;
  }
  if (!flushed) {
    error = error_;
    return false;
  }
  const int status = Reap();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Fail("ffmpeg failed" + StatusText(status));
    error = error_;
    return false;
  }
  if (std::rename(partial_.c_str(), path_.c_str()) != 0) {
    Fail(std::string("cannot rename the finished video: ") + std::strerror(errno));
    error = error_;
    return false;
  }
  partial_.clear();
  return true;
}

}  // namespace quob
