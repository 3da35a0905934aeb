#pragma once

#include <cstdint>
#include <string_view>

namespace quob {

class Pc;
class AudioOutput;

// What runs the emulated PC: the live window or the headless capture. The machine calls in at
// every retrace and for everything it shows or writes outside video memory.
class Host {
 public:
  virtual ~Host() = default;

  // The program is about to start on a freshly reset machine.
  virtual void OnProgramStart(Pc& pc) { (void)pc; }

  // A retrace has begun (pc.Retraces() is its number): present or record the display, and feed
  // the keyboard port with what happened since the last one.
  virtual void OnRetrace(Pc& pc) = 0;
  // Bytes the program writes to its standard output.
  virtual void OnConsoleOutput(std::string_view bytes) = 0;
  // A platform-visible event such as "SetVideoMode 0x13", at the given retrace count.
  virtual void OnEvent(std::uint32_t retraces, std::string_view text) {
    (void)retraces, (void)text;
  }
  // The program has reached a named part of its script (an effect, a screen), for hosts that
  // show where it is; the name is the program's own constant. No platform-visible event:
  // nothing the capture writes holds it.
  virtual void OnSection(std::uint32_t retraces, std::string_view name) {
    (void)retraces, (void)name;
  }
  // A break request (Ctrl-Break, a closed window, a signal) is pending.
  virtual bool BreakRequested() { return false; }
  // The system's audio output, or nullptr when there is none.
  virtual AudioOutput* Audio() { return nullptr; }
};

}  // namespace quob
