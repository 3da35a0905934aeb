#include "host/capture/capture_host.h"

#include <csignal>
#include <cstring>

#include <atomic>
#include <cerrno>

#include "host/frame_record.h"
#include "host/png_writer.h"
#include "platform/pc.h"

namespace quob {

namespace {

std::atomic<bool> g_break_signal{false};

void OnBreakSignal(int) { g_break_signal.store(true); }

constexpr std::uint8_t kOtherKeyScanCode = 0x39;  // space bar

std::FILE* OpenOutput(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) error = path + ": " + std::strerror(errno);
  return f;
}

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

void InstallBreakSignals() {
  struct sigaction sa{};
  sa.sa_handler = OnBreakSignal;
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
}

bool CaptureHost::OpenOutputs(std::string& error) {
  if (!options_.raw.empty()) {
    raw_ = options_.raw == "-" ? stdout : OpenOutput(options_.raw, error);
    if (!raw_) return false;
  }
  if (!options_.hashes.empty() && !(hashes_ = OpenOutput(options_.hashes, error))) return false;
  if (!options_.events.empty() && !(events_ = OpenOutput(options_.events, error))) return false;
  if (!options_.png_dir.empty()) {
    // Probe the directory now, so that an unwritable one fails before the program starts.
    const std::string probe = options_.png_dir + "/.quob-capture-probe";
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
      error = options_.png_dir + ": " + std::strerror(errno);
      return false;
    }
    std::fclose(f);
    std::remove(probe.c_str());
  }
  return true;
}

bool CaptureHost::Finish(std::string& error) {
  bool ok = error_.empty();
  if (!ok) error = error_;
  std::string close_error;
  ok = CloseOutput(raw_, options_.raw, close_error) && ok;
  ok = CloseOutput(hashes_, options_.hashes, close_error) && ok;
  ok = CloseOutput(events_, options_.events, close_error) && ok;
  if (std::fflush(console_) != 0) ok = false;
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

void CaptureHost::OnRetrace(Pc& pc) {
  const std::uint32_t n = pc.Retraces();
  ApplyKeys(pc, n);
  const bool in_range = n >= options_.from && (options_.to == 0 || n <= options_.to);
  if (in_range && error_.empty() && (raw_ || hashes_ || !options_.png_dir.empty())) {
    RenderDisplay(pc, *frame_);
    if (raw_ || hashes_) {
      const std::size_t size = EncodeFrameRecord(*frame_, record_.data());
      if (raw_ && std::fwrite(record_.data(), 1, size, raw_) != size) {
        Fail(options_.raw + ": " + std::strerror(errno));
      }
      if (hashes_) {
        const std::uint64_t h = HashBytes(record_.data() + 8, size - 8);
        if (std::fprintf(hashes_, "%u %016llx\n", n, static_cast<unsigned long long>(h)) < 0) {
          Fail(options_.hashes + ": " + std::strerror(errno));
        }
      }
    }
    if (!options_.png_dir.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "/%05u.png", n);
      std::string png_error;
      if (!WriteIndexedPng(options_.png_dir + name, *frame_, png_error)) Fail(png_error);
    }
  }
  if (options_.to != 0 && n >= options_.to) stop_requested_ = true;
}

void CaptureHost::OnConsoleOutput(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), console_);
}

void CaptureHost::OnEvent(std::uint32_t retraces, std::string_view text) {
  if (!events_) return;
  if (std::fprintf(events_, "%u %.*s\n", retraces, static_cast<int>(text.size()), text.data()) < 0) {
    Fail(options_.events + ": " + std::strerror(errno));
  }
}

bool CaptureHost::BreakRequested() { return stop_requested_ || BreakSignalled(); }

}  // namespace quob
