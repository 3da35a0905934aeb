#include "host/capture/video_export.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/frame_words.h"
#include "host/presentation_rule.h"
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

bool VideoExport::Open(const std::string& path, int width, int height, const VideoStyle& style,
                       std::uint32_t expected_retraces, bool (*interrupted)(), std::string& error,
                       std::string_view captions) {
  path_ = path;
  style_ = style;
  style_.fps = std::clamp(style_.fps, 1, kRetracesPerSecond);
  if (style_.blend) {
    constexpr std::size_t kPixels = std::size_t{DisplayFrame::kMaxWidth} * DisplayFrame::kMaxHeight;
    mixer_ = std::make_unique<WordMixer>(kPixels);
    words_.resize(kPixels);
    mixed_words_.resize(kPixels);
    mixed_ = std::make_unique<RgbFrame>();
  }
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
  if (!writer_.Open(path, width, height, style_.fps, error, captions)) return false;
  progress_.Start(expected_retraces);
  return true;
}

void VideoExport::MakePart(void* export_, int part) {
  auto* self = static_cast<VideoExport*>(export_);
  self->scaler_->ScalePart(part);
  if (self->style_.look == Look::kCrt) {
    const auto [first, end] = self->scaler_->PartRows(part);
    self->crt_.Apply(
        self->scaler_->Frame(),
        static_cast<std::size_t>(self->scaler_->Width()) *
            (self->scaler_->FrameBytes() / (static_cast<std::size_t>(self->scaler_->Width()) *
                                            static_cast<std::size_t>(self->scaler_->Height()))),
        first, end);
  }
}

void VideoExport::Make(const DisplayFrame* frame, const RgbFrame* shown) {
  if (shown) {
    scaler_->Begin(*shown);
  } else {
    scaler_->Begin(*frame);
  }
  if (style_.look == Look::kCrt) {
    if (shown) {
      crt_.MakeGlow(*shown);
    } else {
      crt_.MakeGlow(*frame);
    }
    crt_.Spread(
        scaler_->Width(), scaler_->Height(),
        scaler_->FrameBytes() == static_cast<std::size_t>(scaler_->Width()) * scaler_->Height() * 3
            ? SharpScaler::Layout::kRgb
            : SharpScaler::Layout::kBgrx);
  }
  scaling_->Run(MakePart, this);
  made_ = scaler_->Frame();
  ++frames_;
}

bool VideoExport::Frame(const DisplayFrame& frame) {
  // Every retrace's sound comes before kSoundLag more retraces have.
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

void VideoExport::Take(const DisplayFrame* frame, const RgbFrame* shown) {
  const std::int64_t r = retraces_++;
  // Frame k lasts [70 k, 70 k + 70) in ticks of 1/(70 fps) s, retrace r [fps r, fps r + fps).
  const std::int64_t fps = style_.fps;
  const auto frame_span = [&](std::int64_t k) {
    return RefreshSpan{k * kRetracesPerSecond, kRetracesPerSecond, fps};
  };
  if (!style_.blend) {
    // Each retrace shows in one frame at most; a frame shows the retrace due as it starts.
    if (ShownRetrace(frame_span(frames_)) == r) Make(frame, shown);
    return;
  }
  // Frame `frames_` is being mixed; this retrace may be the first of it and the last.
  const RefreshMix mix = MixedRetraces(frame_span(frames_));
  if (r < mix.first || r > mix.last) return;
  const std::uint16_t width = shown ? shown->width : frame->width;
  const std::uint16_t height = shown ? shown->height : frame->height;
  if (!mixing_ || width != mixed_->width || height != mixed_->height) {
    // A mode change within a frame: the mix goes on in the newer size only.
    mixer_->Start(std::size_t{width} * height);
    mixed_->width = width;
    mixed_->height = height;
    mixing_ = true;
  }
  if (shown) {
    FrameWords(*shown, WordOrder::kArgb, words_.data());
  } else {
    FrameWords(*frame, WordOrder::kArgb, words_.data());
  }
  mixer_->Add(words_.data(), static_cast<std::uint32_t>(mix.Share(r, kMixOne)));
  if (r == mix.last) {
    MakeMixed();
    // The retrace that ends this frame may begin the next.
    const RefreshMix next = MixedRetraces(frame_span(frames_));
    if (next.first == r) {
      mixer_->Start(std::size_t{width} * height);
      mixing_ = true;
      mixer_->Add(words_.data(), static_cast<std::uint32_t>(next.Share(r, kMixOne)));
    }
  }
}

void VideoExport::MakeMixed() {
  mixer_->Finish(mixed_words_.data());
  RgbOfWords(mixed_words_.data(), mixed_->width, mixed_->height, *mixed_);
  mixing_ = false;
  Make(nullptr, mixed_.get());
}

bool VideoExport::Sound(const std::int16_t* block) {
  // Only the sound of a retrace of the stretch belongs to the video.
  const std::uint32_t shown = sound_blocks_++;
  if (held_count_ == 0) return true;
  const Held& held = held_[held_first_];
  if ((held.colours ? held.rgb->retrace : held.frame->retrace) != shown) return true;
  held_first_ = (held_first_ + 1) % held_.size();
  --held_count_;
  // The copy stays as it is until the next Frame, after this.
  made_ = nullptr;
  if (held.colours) {
    Take(nullptr, held.rgb.get());
  } else {
    Take(held.frame.get(), nullptr);
  }
  const std::uint8_t* frame = made_;
  made_ = nullptr;
  if (!writer_.WriteSound(block, kSampleFramesPerRetrace) ||
      (frame && !writer_.WriteFrame(frame, scaler_->FrameBytes()))) {
    return false;
  }
  progress_.Update(retraces_);
  return true;
}

bool VideoExport::Finish(bool keep, std::string& error) {
  progress_.End();
  if (keep && mixing_ && mixer_->Weight() > 0 && writer_.Error().empty()) {
    // The stretch ended inside a frame: it mixes what there was of it.
    MakeMixed();
    if (!writer_.WriteFrame(made_, scaler_->FrameBytes())) {
      error = writer_.Error();
      writer_.Finish(false, error);
      return false;
    }
    made_ = nullptr;
  }
  if (keep && frames_ == 0) {
    writer_.Finish(false, error);
    error = path_ + ": no retrace was written (the program ended before the first one asked for)";
    return false;
  }
  return writer_.Finish(keep, error);
}

}  // namespace quob
