#include "host/capture/video_export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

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
  writer_.SetInterrupt(interrupted);
  if (!writer_.Open(path, width, height, kRetracesPerSecond, error, captions)) return false;
  progress_.Start(expected_retraces);
  return true;
}

bool VideoExport::Frame(const DisplayFrame& frame) {
  // Every frame is followed by its sound before the next one comes.
  if (held_) return false;
  scaler_->Begin(frame);
  ScaleHeld();
  return true;
}

bool VideoExport::Frame(const RgbFrame& frame) {
  if (held_) return false;
  scaler_->Begin(frame);
  ScaleHeld();
  return true;
}

void VideoExport::ScaleHeld() {
  scaling_->Run([](void* scaler, int part) { static_cast<SharpScaler*>(scaler)->ScalePart(part); },
                scaler_.get());
  held_ = scaler_->Frame();
}

bool VideoExport::Sound(const std::int16_t* block) {
  if (!held_) return true;
  const std::uint8_t* frame = held_;
  held_ = nullptr;
  if (!writer_.WriteSound(block, kSampleFramesPerRetrace) ||
      !writer_.WriteFrame(frame, scaler_->FrameBytes())) {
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
