// quob-video-peer DATA FROM TO WxH OUT: the peer of a --video export, ffmpeg alone encoding the
// same frames and sound with the same arguments. The program runs as the capture runs it and the
// frames from FROM to TO (TO 0: the program's end) are scaled as the export scales them, with
// the same sound; a stretch of them is made while ffmpeg is stopped (SIGSTOP) and then handed to
// it as fast as it takes them, so that only ffmpeg's own time counts. Prints "SECONDS BYTES":
// the time ffmpeg ran, from its start to its end less the stops, and the video's size.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/part_pool.h"
#include "host/capture/video_writer.h"
#include "host/sharp_scaler.h"
#include "host/virtual_clock_audio.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "runtime/runtime.h"
#include "show/intro/show_sequence.h"

namespace quob {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kMaxScalingThreads = 8;            // as the export
constexpr std::size_t kStretchBytes = 1600ull << 20;  // frames made ahead while ffmpeg stops
constexpr int kSamples = kSampleFramesPerRetrace * VirtualClockAudio::kChannels;

class PeerHost : public Host {
 public:
  PeerHost(std::uint32_t from, std::uint32_t to, int width, int height, std::string out)
      : from_(from), to_(to), out_(std::move(out)) {
    const SharpScaler::Layout layout = VideoContainerOf(out_) == VideoContainer::kMatroska
                                           ? SharpScaler::Layout::kBgrx
                                           : SharpScaler::Layout::kRgb;
    const int parts = static_cast<int>(std::min(UsableCpus(), kMaxScalingThreads));
    scaler_ = std::make_unique<SharpScaler>(width, height, parts, layout);
    pool_ = std::make_unique<PartPool>(scaler_->Parts());
    width_ = width;
    height_ = height;
    // Whole groups of 70 frames, each beginning with a key frame as in the export.
    const std::size_t groups =
        std::max<std::size_t>(1, kStretchBytes / scaler_->FrameBytes() / kRetracesPerSecond);
    stretch_ = groups * kRetracesPerSecond;
    frames_.assign(stretch_ * scaler_->FrameBytes(), 0);
    sound_.assign(stretch_ * kSamples, 0);
  }

  void OnRetrace(Pc& pc) override {
    const std::uint32_t n = pc.Retraces();
    // The sound mixed now plays under the frame before.
    std::int16_t block[kSamples];
    audio_.RenderRetrace(block);
    if (held_ > sounded_) Sound(block);
    if (n >= from_ && (to_ == 0 || n <= to_)) {
      RenderDisplay(pc, *frame_);
      scaler_->Begin(*frame_);
      pool_->Run([](void* s, int part) { static_cast<SharpScaler*>(s)->ScalePart(part); },
                 scaler_.get());
      std::copy(scaler_->Frame(), scaler_->Frame() + scaler_->FrameBytes(),
                frames_.begin() + static_cast<std::ptrdiff_t>(held_ * scaler_->FrameBytes()));
      ++held_;
    }
    if (to_ != 0 && n >= to_) {
      // The last frame's sound, mixed at once as the export mixes it.
      audio_.RenderRetrace(block);
      Sound(block);
      stop_ = true;
    }
  }
  void OnConsoleOutput(std::string_view) override {}
  bool BreakRequested() override { return stop_; }
  AudioOutput* Audio() override { return &audio_; }

  // After the program's end: the last frame's sound, the rest of the frames, ffmpeg's end.
  bool Finish(std::string& error) {
    if (held_ > sounded_) {
      std::int16_t block[kSamples];
      audio_.RenderRetrace(block);
      Sound(block);
    }
    if (!Hand(error)) return false;
    if (stopped_) Resume();
    const bool ok = writer_.Finish(true, error);
    running_ += Clock::now() - resumed_;
    return ok;
  }

  double Seconds() const { return std::chrono::duration<double>(running_).count(); }
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }

 private:
  void Sound(const std::int16_t* block) {
    std::copy(block, block + kSamples,
              sound_.begin() + static_cast<std::ptrdiff_t>(sounded_ * kSamples));
    ++sounded_;
    if (sounded_ == stretch_ && !Hand(error_)) {
      failed_ = true;
      stop_ = true;
    }
  }

  // Starts ffmpeg, or lets it go on, and hands it the frames made; stops it again after them.
  bool Hand(std::string& error) {
    if (sounded_ == 0) return true;
    if (!started_) {
      started_ = true;
      resumed_ = Clock::now();
      if (!writer_.Open(out_, width_, height_, kRetracesPerSecond, error)) return false;
    } else {
      Resume();
    }
    for (std::size_t i = 0; i < sounded_; ++i) {
      if (!writer_.WriteSound(&sound_[i * kSamples], kSampleFramesPerRetrace) ||
          !writer_.WriteFrame(&frames_[i * scaler_->FrameBytes()], scaler_->FrameBytes())) {
        error = writer_.Error();
        return false;
      }
    }
    held_ = sounded_ = 0;
    if (!stop_) {
      // ffmpeg still has the last frames queued; they are encoded when it goes on.
      kill(writer_.Pid(), SIGSTOP);
      int status = 0;
      waitpid(writer_.Pid(), &status, WUNTRACED);
      running_ += Clock::now() - resumed_;
      stopped_ = true;
    }
    return true;
  }

  void Resume() {
    resumed_ = Clock::now();
    kill(writer_.Pid(), SIGCONT);
    stopped_ = false;
  }

  std::uint32_t from_, to_;
  std::string out_;
  int width_ = 0, height_ = 0;
  std::unique_ptr<SharpScaler> scaler_;
  std::unique_ptr<PartPool> pool_;
  std::unique_ptr<DisplayFrame> frame_ = std::make_unique<DisplayFrame>();
  VirtualClockAudio audio_;
  std::size_t stretch_ = 0;
  std::vector<std::uint8_t> frames_;
  std::vector<std::int16_t> sound_;
  std::size_t held_ = 0;     // frames made in this stretch
  std::size_t sounded_ = 0;  // of them with their sound
  bool stop_ = false;
  bool started_ = false;
  bool stopped_ = false;
  bool failed_ = false;
  std::string error_;
  VideoWriter writer_;
  Clock::time_point resumed_{};
  Clock::duration running_{};
};

}  // namespace
}  // namespace quob

int main(int argc, char** argv) {
  int width = 0, height = 0;
  if (argc != 6 || std::sscanf(argv[4], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: quob-video-peer DATA FROM TO WxH OUT.mkv|OUT.mp4\n");
    return 2;
  }
  const auto from = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto to = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  quob::PeerHost host(from, to, width, height, argv[5]);
  quob::RunProgram(host, quob::kIntroProgram, argv[1]);
  std::string error;
  if (host.Failed() || !host.Finish(error)) {
    std::fprintf(stderr, "quob-video-peer: %s\n",
                 host.Failed() ? host.Error().c_str() : error.c_str());
    return 1;
  }
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(argv[5], ec);
  std::printf("%.4f %llu\n", host.Seconds(), static_cast<unsigned long long>(ec ? 0 : bytes));
  return 0;
}
