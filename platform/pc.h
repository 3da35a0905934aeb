#pragma once

#include <cstdint>
#include <string_view>

#include "platform/crtc.h"
#include "platform/dac.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/retrace_clock.h"
#include "platform/sequencer.h"
#include "platform/video_memory.h"

namespace quob {

// Thrown through the program when a break request is noticed; the runtime turns it into the
// exit path with exit code 255.
struct BreakRequest {};

// The emulated PC: as much of it as the two programs touch.
class Pc {
 public:
  VideoMemory vram;
  Sequencer sequencer;
  Crtc crtc;
  Dac dac;
  RetraceClock clock;
  KeyboardPort keyboard;
  Dos dos;

  // Power-on state with the given host attached: text mode 3, an empty screen, time 0.
  void Reset(Host* host);
  Host* AttachedHost() const { return host_; }

  // Port I/O, as the programs do it.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  // A word write: low byte to the port, high byte to the port after it.
  void OutWord(std::uint16_t port, std::uint16_t value);

  // A000 window through the sequencer's routing.
  void WriteWindow(std::uint16_t offset, std::uint8_t value) {
    vram.WriteWindow(offset, value, sequencer.Chain4(), sequencer.MapMask());
  }
  void FillWindow(std::uint16_t offset, std::uint32_t count, std::uint8_t value) {
    vram.FillWindow(offset, count, value, sequencer.Chain4(), sequencer.MapMask());
  }
  std::uint8_t ReadWindow(std::uint16_t offset) const {
    return vram.ReadWindow(offset, sequencer.Chain4(), 0);
  }

  std::uint32_t Retraces() const { return clock.Retraces(); }
  std::uint16_t LatchedStart() const { return latched_start_; }
  std::uint8_t VideoMode() const { return video_mode_; }
  void SetVideoModeNumber(std::uint8_t mode) { video_mode_ = mode; }
  bool Unchained() const { return !sequencer.Chain4() && !IsTextMode(); }
  bool IsTextMode() const { return video_mode_ != 0x13; }

  // Reports a platform-visible event to the host, tagged with the retraces completed so far.
  void Event(std::string_view text);
  // Ends the program through its exit path when a break request is pending.
  void CheckBreak();
  // Break checks are off while the exit path runs.
  void SetBreakChecks(bool on) { break_checks_ = on; }

 private:
  void BeginRetrace();

  Host* host_ = nullptr;
  std::uint16_t latched_start_ = 0;
  std::uint8_t video_mode_ = 0x03;
  bool break_checks_ = true;
};

// The one machine the programs run on.
extern Pc g_pc;

}  // namespace quob
