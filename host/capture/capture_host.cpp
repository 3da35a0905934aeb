#include "host/capture/capture_host.h"

#include <cerrno>
#include <cstring>

#include "host/break_signals.h"
#include "host/frame_record.h"
#include "host/programs/programs.h"
#include "platform/pc.h"

namespace quob {

namespace {

constexpr std::uint8_t kOtherKeyScanCode = 0x39;  // space bar

std::string StreamName(std::FILE* f) { return f == stderr ? "standard error" : "standard output"; }

std::uint32_t WholeRunRetraces(const std::string& program) {
  const Program* p = FindProgram(program);
  return p ? p->whole_run_retraces : 0;
}

}  // namespace

CaptureHost::CaptureHost(const CaptureOptions& options)
    : options_(options), frame_(std::make_unique<DisplayFrame>()), record_(kFrameRecordMaxBytes) {
  if (options_.raw == "-") console_ = stderr;
}

CaptureHost::~CaptureHost() = default;

bool CaptureHost::OpenOutputs(std::string& error) {
  // Opened in this order, so that the first output that can't be written is the one named.
  std::unique_ptr<CaptureSink> raw, hashes, events, wav, png, video;
  if (!options_.raw.empty() && !(raw = OpenRawSink(options_.raw, error))) return false;
  if (!options_.hashes.empty() && !(hashes = OpenHashSink(options_.hashes, error))) return false;
  if (!options_.events.empty() && !(events = OpenEventSink(options_.events, error))) return false;
  if (!options_.wav.empty() && !(wav = OpenWavSink(options_.wav, error))) return false;
  if (!options_.png_dir.empty() && !(png = OpenPngSink(options_.png_dir, error))) return false;
  if (!options_.video.empty()) {
    const std::uint32_t expected =
        VideoRetracesExpected(WholeRunRetraces(options_.program), options_.from, options_.to);
    video =
        OpenVideoSink(options_.video, options_.video_width, options_.video_height, expected, error);
    if (!video) return false;
  }
  for (auto* sink : {&png, &video, &raw, &hashes, &events, &wav}) {
    if (!*sink) continue;
    mix_ = mix_ || (*sink)->TakesSound();
    sinks_.push_back(std::move(*sink));
  }
  return true;
}

void CaptureHost::GiveAwaitedSound() {
  bool mixed = false;
  for (auto& sink : sinks_) {
    if (!sink->AwaitsSound()) continue;
    // No program code runs between the last retrace and here, so the player is as it was.
    if (!mixed) audio_.RenderRetrace(audio_block_.data());
    mixed = true;
    if (!sink->Sound(audio_block_.data())) Fail(sink->Error());
  }
}

bool CaptureHost::Finish(std::string& error) {
  // A program that ended by itself, or at --to, has had every retrace asked for written.
  if (!broken_) CaptureWorkDone();
  if (error_.empty()) GiveAwaitedSound();
  for (auto& sink : sinks_) {
    std::string sink_error;
    if (!sink->Finish(error_.empty() && !broken_, sink_error)) {
      Fail(sink_error.empty() ? "an output failed" : sink_error);
    }
    if (!sink->Note().empty()) notes_.push_back(sink->Note());
  }
  if (std::fflush(console_) != 0 || std::ferror(console_)) {
    Fail(StreamName(console_) + ": " + std::strerror(errno));
  }
  error = error_;
  return error_.empty();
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

void CaptureHost::OnRetrace(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  // The sample frames of the frame that has just ended. Nothing the program sees depends on the
  // mix, so without a sink that takes it there is none.
  if (mix_) {
    audio_.RenderRetrace(audio_block_.data());
    for (auto& sink : sinks_) {
      if (error_.empty() && !sink->Sound(audio_block_.data())) Fail(sink->Error());
    }
  }
  ApplyKeys(pc, n);
  const bool in_range = n >= options_.from && (options_.to == 0 || n <= options_.to);
  if (in_range && error_.empty()) {
    RetracePicture picture(pc, *frame_, record_.data());
    for (auto& sink : sinks_) {
      if (!sink->Frame(picture)) Fail(sink->Error());
    }
  }
  if (options_.to != 0 && n >= options_.to) {
    stop_requested_ = true;
    CaptureWorkDone();
    // The sound of the last frame would be mixed at the next retrace, which never comes.
    if (error_.empty()) GiveAwaitedSound();
  }
}

void CaptureHost::OnConsoleOutput(std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), console_) != bytes.size()) {
    Fail(StreamName(console_) + ": " + std::strerror(errno));
  }
}

void CaptureHost::OnEvent(std::uint32_t retraces, std::string_view text) {
  for (auto& sink : sinks_) {
    if (!sink->Event(retraces, text)) Fail(sink->Error());
  }
}

bool CaptureHost::BreakRequested() {
  if (stop_requested_) return true;
  // A break signal ends the program here, before the retraces asked for are all written.
  broken_ = broken_ || BreakSignalled();
  return broken_;
}

}  // namespace quob
