#include "host/capture/capture_host.h"

#include <csignal>
#include <cstring>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "host/frame_record.h"
#include "host/png_writer.h"
#include "platform/pc.h"

namespace quob {

namespace {

std::atomic<bool> g_break_signal{false};

void OnBreakSignal(int) { g_break_signal.store(true); }

constexpr std::uint8_t kOtherKeyScanCode = 0x39;  // space bar

constexpr std::uint64_t kWavHeaderBytes = 44;
constexpr std::uint64_t kWavBytesPerSampleFrame = CaptureAudio::kChannels * 2;
// RIFF sizes are 32-bit.
constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8);

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes the header again with the final sizes.
bool FinishWav(std::FILE* f, std::uint64_t sample_frames) {
  const auto header = WavHeader(sample_frames);
  return std::fseek(f, 0, SEEK_SET) == 0 &&
         std::fwrite(header.data(), 1, header.size(), f) == header.size();
}

std::FILE* OpenOutput(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) error = path + ": " + std::strerror(errno);
  return f;
}

// How messages name an output: "-" is standard output.
std::string OutputName(const std::string& path) { return path == "-" ? "standard output" : path; }
std::string StreamName(std::FILE* f) { return f == stderr ? "standard error" : "standard output"; }

bool CloseOutput(std::FILE*& f, const std::string& path, std::string& error) {
  if (!f) return true;
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (!ok && error.empty()) error = path + ": " + std::strerror(errno);
  if (f != stdout && std::fclose(f) != 0 && ok) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  f = nullptr;
  return ok;
}

}  // namespace

std::array<std::uint8_t, 44> WavHeader(std::uint64_t sample_frames) {
  const auto data_bytes = static_cast<std::uint32_t>(
      std::min(sample_frames * kWavBytesPerSampleFrame, kWavMaxDataBytes));
  std::array<std::uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(&h[4], static_cast<std::uint32_t>(kWavHeaderBytes - 8) + data_bytes, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(&h[16], 16, 4);  // format chunk size
  PutLe(&h[20], 1, 2);   // PCM
  PutLe(&h[22], CaptureAudio::kChannels, 2);
  PutLe(&h[24], CaptureAudio::kRateHz, 4);
  PutLe(&h[28], CaptureAudio::kRateHz * kWavBytesPerSampleFrame, 4);
  PutLe(&h[32], kWavBytesPerSampleFrame, 2);
  PutLe(&h[34], 16, 2);  // bits per sample
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], data_bytes, 4);
  return h;
}

void InstallBreakSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnBreakSignal;
  // A signal that lands in a blocked write (a full pipe) must not fail the write: the break is
  // taken at the next retrace, after whole records.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool BreakSignalled() { return g_break_signal.load(); }

CaptureHost::CaptureHost(const CaptureOptions& options)
    : options_(options), frame_(std::make_unique<DisplayFrame>()), record_(kFrameRecordMaxBytes) {
  if (options_.raw == "-") console_ = stderr;
}

CaptureHost::~CaptureHost() {
  std::string ignored;
  CloseOutput(raw_, options_.raw, ignored);
  CloseOutput(hashes_, options_.hashes, ignored);
  CloseOutput(events_, options_.events, ignored);
  CloseOutput(wav_, options_.wav, ignored);
}

bool CaptureHost::OpenOutputs(std::string& error) {
  if (!options_.raw.empty()) {
    raw_ = options_.raw == "-" ? stdout : OpenOutput(options_.raw, error);
    if (!raw_) return false;
  }
  if (!options_.hashes.empty() && !(hashes_ = OpenOutput(options_.hashes, error))) return false;
  if (!options_.events.empty() && !(events_ = OpenOutput(options_.events, error))) return false;
  if (!options_.wav.empty()) {
    if (!(wav_ = OpenOutput(options_.wav, error))) return false;
    const auto header = WavHeader(0);
    if (std::fwrite(header.data(), 1, header.size(), wav_) != header.size()) {
      error = options_.wav + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!options_.png_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.png_dir, ec);
    // Opening tries a file there, so that an unwritable directory fails before the program starts.
    png_ = std::make_unique<PngPool>();
    if (!png_->Open(options_.png_dir, error)) return false;
  }
  if (!options_.video.empty()) {
    video_ = std::make_unique<VideoExport>();
    const std::uint32_t expected =
        VideoRetracesExpected(options_.program, options_.from, options_.to);
    if (!video_->Open(options_.video, options_.video_width, options_.video_height, expected,
                      BreakSignalled, error)) {
      return false;
    }
  }
  return true;
}

bool CaptureHost::Finish(std::string& error) {
  std::string close_error;
  if (png_ && !png_->Finish(close_error)) Fail(close_error);
  if (video_) {
    // The last frame's sound, when the program ended before mixing it.
    if (video_->WantsSound() && error_.empty()) {
      audio_.RenderRetrace(audio_block_.data());
      if (!video_->Sound(audio_block_.data())) Fail(video_->Error());
    }
    std::string video_error;
    if (!video_->Finish(error_.empty() && !BreakSignalled(), video_error)) Fail(video_error);
  }
  bool ok = error_.empty();
  if (!ok) error = error_;
  ok = CloseOutput(raw_, OutputName(options_.raw), close_error) && ok;
  ok = CloseOutput(hashes_, options_.hashes, close_error) && ok;
  ok = CloseOutput(events_, options_.events, close_error) && ok;
  if (wav_ && !FinishWav(wav_, wav_sample_frames_)) {
    if (close_error.empty()) close_error = options_.wav + ": " + std::strerror(errno);
    ok = false;
  }
  ok = CloseOutput(wav_, options_.wav, close_error) && ok;
  if (std::fflush(console_) != 0 || std::ferror(console_)) {
    if (close_error.empty()) close_error = StreamName(console_) + ": " + std::strerror(errno);
    ok = false;
  }
  if (error.empty()) error = close_error;
  return ok;
}

void CaptureHost::Fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  stop_requested_ = true;
}

void CaptureHost::OnProgramStart(Pc& pc) { ApplyKeys(pc, 0); }

void CaptureHost::ApplyKeys(Pc& pc, std::uint32_t retrace) {
  for (const KeyScript& k : options_.keys) {
    if (k.retrace != retrace) continue;
    switch (k.kind) {
      case KeyScript::Kind::kEscDown:
        pc.keyboard.Press(KeyboardPort::kEscapePress);
        break;
      case KeyScript::Kind::kEscUp:
        pc.keyboard.Release(KeyboardPort::kEscapePress);
        break;
      case KeyScript::Kind::kKey:
        pc.keyboard.Press(kOtherKeyScanCode);
        pc.keyboard.Release(kOtherKeyScanCode);
        break;
    }
  }
}

void CaptureHost::RecordAudio() {
  // Without --wav or --video nobody hears the mix, and nothing the program sees depends on it.
  if (!wav_ && !video_) return;
  audio_.RenderRetrace(audio_block_.data());
  if (!wav_ || Failed()) return;
  if ((wav_sample_frames_ + CaptureAudio::kSampleFramesPerRetrace) * kWavBytesPerSampleFrame >
      kWavMaxDataBytes) {
    Fail(options_.wav + ": too long for a WAV file");
    return;
  }
  for (std::size_t i = 0; i < audio_block_.size(); ++i) {
    PutLe(&wav_block_[i * 2], static_cast<std::uint16_t>(audio_block_[i]), 2);
  }
  if (std::fwrite(wav_block_.data(), 1, wav_block_.size(), wav_) != wav_block_.size()) {
    Fail(options_.wav + ": " + std::strerror(errno));
    return;
  }
  wav_sample_frames_ += CaptureAudio::kSampleFramesPerRetrace;
}

void CaptureHost::OnRetrace(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  // The sample frames of the frame that has just ended.
  RecordAudio();
  if (video_ && error_.empty() && !video_->Sound(audio_block_.data())) Fail(video_->Error());
  ApplyKeys(pc, n);
  const bool in_range = n >= options_.from && (options_.to == 0 || n <= options_.to);
  if (in_range && error_.empty()) {
    if (hashes_ && !raw_ && !png_ && !video_) {
      WriteHash(n, HashDisplay(pc, *frame_, record_.data()));
    } else if (raw_ || hashes_ || png_ || video_) {
      RenderDisplay(pc, *frame_);
      if (raw_ || hashes_) {
        const std::size_t size = EncodeFrameRecord(*frame_, record_.data());
        if (raw_ && std::fwrite(record_.data(), 1, size, raw_) != size) {
          Fail(OutputName(options_.raw) + ": " + std::strerror(errno));
        }
        if (hashes_) WriteHash(n, HashBytes(record_.data() + 8, size - 8));
      }
      if (png_) {
        png_->Submit(*frame_);
        if (png_->Failed()) stop_requested_ = true;
      }
      if (video_ && !video_->Frame(*frame_)) Fail(video_->Error());
    }
  }
  if (options_.to != 0 && n >= options_.to) {
    stop_requested_ = true;
    // The sound of the last frame is mixed at the next retrace, which never comes. No program code
    // runs between here and the break, so it is mixed now, while the player is still open.
    if (video_ && error_.empty() && video_->WantsSound()) {
      audio_.RenderRetrace(audio_block_.data());
      if (!video_->Sound(audio_block_.data())) Fail(video_->Error());
    }
  }
}

void CaptureHost::WriteHash(std::uint32_t retrace, std::uint64_t hash) {
  if (std::fprintf(hashes_, "%u %016llx\n", retrace, static_cast<unsigned long long>(hash)) < 0) {
    Fail(options_.hashes + ": " + std::strerror(errno));
  }
}

void CaptureHost::OnConsoleOutput(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), console_) != bytes.size()) {
    Fail(StreamName(console_) + ": " + std::strerror(errno));
  }
}

void CaptureHost::OnEvent(std::uint32_t retraces, std::string_view text) {
  if (!events_) return;
  if (std::fprintf(events_, "%u %.*s\n", retraces, static_cast<int>(text.size()), text.data()) <
      0) {
    Fail(options_.events + ": " + std::strerror(errno));
  }
}

bool CaptureHost::BreakRequested() { return stop_requested_ || BreakSignalled(); }

}  // namespace quob
