#pragma once

// An in-process host for tests: runs a program on the virtual clock, lets a test look at the
// machine at every retrace, scripts the keyboard and records events and console output.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/event_line.h"
#include "platform/display_frame.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "runtime/runtime.h"

namespace quob::testing {

class TestHost : public Host {
 public:
  struct Key {
    std::uint32_t retrace;  // 0: before the program starts
    std::uint8_t code;      // the byte the keyboard sends (press code, or press | 0x80)
  };

  // Called at every retrace, after scripted keys for that retrace took effect.
  std::function<void(Pc&)> on_retrace;
  // Break request after this retrace (0: never).
  std::uint32_t stop_after = 0;
  std::vector<Key> keys;

  std::vector<std::pair<std::uint32_t, std::string>> events;
  std::string console;

  void OnProgramStart(Pc& pc) override {
    retraces_ = 0;
    Apply(pc, 0);
  }
  void OnRetrace(Pc& pc) override {
    retraces_ = pc.Retraces();
    Apply(pc, retraces_);
    if (on_retrace) on_retrace(pc);
  }
  void OnConsoleOutput(std::string_view bytes) override { console.append(bytes); }
  void OnEvent(std::uint32_t retraces, std::string_view text) override {
    events.emplace_back(retraces, std::string(text));
  }
  bool BreakRequested() override { return stop_after != 0 && retraces_ >= stop_after; }

  // The events as "RETRACE TEXT" lines, as quob-capture writes them.
  std::vector<std::string> EventLines() const {
    std::vector<std::string> out;
    for (const auto& [r, t] : events) out.push_back(EventLine(r, t));
    return out;
  }

 private:
  std::uint32_t retraces_ = 0;  // as the machine last told at a retrace

  void Apply(Pc& pc, std::uint32_t retrace) {
    for (const Key& k : keys) {
      if (k.retrace != retrace) continue;
      if (k.code & KeyboardPort::kReleaseBit) {
        pc.keyboard.Release(k.code & 0x7F);
      } else {
        pc.keyboard.Press(k.code);
      }
    }
  }
};

// Runs a bare procedure as a program (for testing one effect or primitive on its own).
inline int RunProcedure(TestHost& host, void (*entry)(), const char* dir = ".") {
  const Program program{"test", entry, nullptr};
  return RunProgram(host, program, dir);
}

// The display as it is right now (or as the host would see it at this retrace).
inline DisplayFrame Snapshot(const Pc& pc) {
  DisplayFrame f;
  RenderDisplay(pc, f);
  return f;
}

}  // namespace quob::testing
