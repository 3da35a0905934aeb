#pragma once

// What the fuzz targets run a program on: the capture's mixer on the virtual clock, Escape held
// from the start when asked, a count of events, and a fresh current directory that the input
// is written into.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/virtual_clock_audio.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/pc.h"

namespace quob::fuzz {

class FuzzHost : public Host {
 public:
  bool hold_escape = false;
  VirtualClockAudio audio;
  int player_closes = 0;
  // The sound of the retrace that has just begun is all zeros.
  bool last_retrace_silent = true;

  void OnProgramStart(Pc& pc) override {
    if (hold_escape) pc.keyboard.Press(KeyboardPort::kEscapePress);
  }
  void OnRetrace(Pc&) override {
    audio.RenderRetrace(block_);
    last_retrace_silent = true;
    for (std::int16_t s : block_) last_retrace_silent = last_retrace_silent && s == 0;
  }
  void OnConsoleOutput(std::string_view) override {}
  void OnEvent(std::uint32_t, std::string_view text) override {
    player_closes += text == "PlayerClose";
  }
  AudioOutput* Audio() override { return &audio; }

 private:
  std::int16_t block_[kSampleFramesPerRetrace * VirtualClockAudio::kChannels];
};

// The program's current directory for the whole fuzz run, removed at exit. A plain array, so
// that it outlives the exit handler that removes it.
inline const char* WorkDir() {
  static char dir[256] = "";
  if (dir[0] == '\0') {
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "quob-fuzz-XXXXXX").string();
    if (pattern.size() >= sizeof dir) std::abort();
    pattern.copy(dir, pattern.size());
    if (!::mkdtemp(dir)) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
  }
  return dir;
}

inline void WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = std::string(WorkDir()) + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// A broken promise of the code under test: libFuzzer reports it like a crash.
#define QUOB_FUZZ_CHECK(condition)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

}  // namespace quob::fuzz
