#include "host/capture/video_export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/virtual_clock_audio.h"

namespace quob {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(250);
constexpr unsigned kMaxScalingThreads = 8;

}  // namespace

std::uint32_t VideoRetracesExpected(std::uint32_t whole_run_retraces, std::uint32_t from,
                                    std::uint32_t to) {
  if (to != 0) return to >= from ? to - from + 1 : 0;
  if (whole_run_retraces != 0 && from <= whole_run_retraces) return whole_run_retraces - from + 1;
  return 0;
}

int FormatVideoProgress(char* out, std::size_t size, std::uint32_t done, std::uint32_t total,
                        double seconds) {
  // Retraces a second since the first was written.
  const double rate = seconds > 0 && done > 1 ? (done - 1) / seconds : 0;
  int n = total != 0 ? std::snprintf(out, size, "video: %u/%u retraces", done, total)
                     : std::snprintf(out, size, "video: %u retraces", done);
  if (rate > 0 && n > 0 && static_cast<std::size_t>(n) < size) {
    n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ", %.2fx real time",
                       rate / kRetracesPerSecond);
    if (total > done && static_cast<std::size_t>(n) < size) {
      const auto left = static_cast<unsigned>((total - done) / rate + 0.5);
      n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ", %u:%02u left", left / 60,
                         left % 60);
    }
  }
  return n >= 0 && static_cast<std::size_t>(n) < size ? n : -1;
}

void VideoProgress::Start(std::uint32_t total) {
  shown_ = isatty(STDERR_FILENO) == 1;
  total_ = total;
}

void VideoProgress::Update(std::uint32_t done) {
  done_ = done;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (done == 1) first_ = now;
  // The first retrace shows at once.
  if (done != 1 && now - drawn_ < kRedraw) return;
  drawn_ = now;
  Draw(done);
}

void VideoProgress::Draw(std::uint32_t done) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - first_).count();
  char line[160];
  const int n = FormatVideoProgress(line, sizeof line, done, total_, seconds);
  if (n < 0) return;
  const std::size_t length = static_cast<std::size_t>(n);
  // Spaces over what a longer line before left behind.
  std::fprintf(stderr, "\r%s%*s", line, static_cast<int>(width_ > length ? width_ - length : 0),
               "");
  width_ = length;
  std::fflush(stderr);
}

void VideoProgress::End() {
  if (!shown_) return;
  Draw(done_);
  std::fputc('\n', stderr);
  shown_ = false;
}

bool VideoExport::Open(const std::string& path, int width, int height,
                       std::uint32_t expected_retraces, bool (*interrupted)(), std::string& error,
                       std::string_view captions) {
  path_ = path;
  // Scaling is the capture's own share of an export and would otherwise be one thread's work
  // while ffmpeg's encoder waits; beyond a few threads the writing to ffmpeg is the limit.
  const int parts = static_cast<int>(std::min(UsableCpus(), kMaxScalingThreads));
  // Matroska's FFV1 stores B, G, R, 0: scaled straight into that order, ffmpeg's encoder takes
  // the frames as they come instead of converting each on one thread first.
  const SharpScaler::Layout layout = VideoContainerOf(path) == VideoContainer::kMatroska
                                         ? SharpScaler::Layout::kBgrx
                                         : SharpScaler::Layout::kRgb;
  scaler_ = std::make_unique<SharpScaler>(width, height, parts, layout);
  scaling_ = std::make_unique<PartPool>(scaler_->Parts());
  for (Held& held : held_) {
    held.frame = std::make_unique<DisplayFrame>();
    held.rgb = std::make_unique<RgbFrame>();
  }
  writer_.SetInterrupt(interrupted);
  if (!writer_.Open(path, width, height, kRetracesPerSecond, error, captions)) return false;
  progress_.Start(expected_retraces);
  return true;
}

bool VideoExport::Frame(const DisplayFrame& frame) {
  // Every frame's sound comes before kSoundLag more frames have.
  if (held_count_ == held_.size()) return false;
  // Only what the scaler reads: the size, the colour table and the shown pixels.
  Held& held = held_[(held_first_ + held_count_++) % held_.size()];
  held.colours = false;
  DisplayFrame& copy = *held.frame;
  copy.retrace = frame.retrace;
  copy.width = frame.width;
  copy.height = frame.height;
  copy.dac = frame.dac;
  std::memcpy(copy.pixels.data(), frame.pixels.data(),
              static_cast<std::size_t>(frame.width) * frame.height);
  return true;
}

bool VideoExport::Frame(const RgbFrame& frame) {
  if (held_count_ == held_.size()) return false;
  Held& held = held_[(held_first_ + held_count_++) % held_.size()];
  held.colours = true;
  RgbFrame& copy = *held.rgb;
  copy.retrace = frame.retrace;
  copy.width = frame.width;
  copy.height = frame.height;
  std::memcpy(copy.rgb.data(), frame.rgb.data(),
              static_cast<std::size_t>(frame.width) * frame.height * 3);
  return true;
}

bool VideoExport::Sound(const std::int16_t* block) {
  const std::uint32_t shown = sound_blocks_++;
  if (held_count_ == 0) return true;
  const Held& held = held_[held_first_];
  if ((held.colours ? held.rgb->retrace : held.frame->retrace) != shown) return true;
  held_first_ = (held_first_ + 1) % held_.size();
  --held_count_;
  // The copy stays as it is until the next Frame, after this.
  if (held.colours) {
    scaler_->Begin(*held.rgb);
  } else {
    scaler_->Begin(*held.frame);
  }
  scaling_->Run([](void* scaler, int part) { static_cast<SharpScaler*>(scaler)->ScalePart(part); },
                scaler_.get());
  if (!writer_.WriteSound(block, kSampleFramesPerRetrace) ||
      !writer_.WriteFrame(scaler_->Frame(), scaler_->FrameBytes())) {
    return false;
  }
  progress_.Update(++frames_);
  return true;
}

bool VideoExport::Finish(bool keep, std::string& error) {
  progress_.End();
  if (keep && frames_ == 0) {
    writer_.Finish(false, error);
    error = path_ + ": no retrace was written (the program ended before the first one asked for)";
    return false;
  }
  return writer_.Finish(keep, error);
}

}  // namespace quob
