#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/display_frame.h"
#include "platform/host.h"

namespace quob {

struct KeyScript {
  enum class Kind { kEscDown, kEscUp, kKey };
  std::uint32_t retrace;
  Kind kind;
};

struct CaptureOptions {
  std::string program;
  std::string dir = ".";
  std::uint32_t from = 1;
  std::uint32_t to = 0;  // 0: until the program ends
  std::string raw;       // "-" for standard output
  std::string png_dir;
  std::string hashes;
  std::string events;
  std::vector<KeyScript> keys;
};

// Runs a program headless on the virtual clock, as fast as it goes, and records every retrace.
class CaptureHost : public Host {
 public:
  explicit CaptureHost(const CaptureOptions& options);
  ~CaptureHost() override;

  // Opens the outputs; false with a one-line message when one can't be written.
  bool OpenOutputs(std::string& error);
  // Flushes and closes the outputs; false with a message when something failed on the way.
  bool Finish(std::string& error);

  void OnProgramStart(Pc& pc) override;
  void OnRetrace(Pc& pc) override;
  void OnConsoleOutput(std::string_view bytes) override;
  void OnEvent(std::uint32_t retraces, std::string_view text) override;
  bool BreakRequested() override;

  bool Failed() const { return !error_.empty(); }

 private:
  void ApplyKeys(Pc& pc, std::uint32_t retrace);
  void Fail(const std::string& message);

  CaptureOptions options_;
  std::FILE* raw_ = nullptr;
  std::FILE* hashes_ = nullptr;
  std::FILE* events_ = nullptr;
  std::FILE* console_ = stdout;
  bool stop_requested_ = false;
  std::string error_;
  std::unique_ptr<DisplayFrame> frame_;
  std::vector<std::uint8_t> record_;
};

// Signal handlers that turn SIGINT and SIGTERM into a break request.
void InstallBreakSignals();
bool BreakSignalled();

}  // namespace quob
