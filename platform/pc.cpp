/*
 * Routes port reads and writes to the devices and moves the machine's time on. Time passes only as
 * the program reads the input status port: the read that uses up an interval runs BeginRetrace,
 * which latches the start address, calls the host and may throw BreakRequest.
 */
#include "platform/pc.h"

#include "platform/bios.h"

namespace quob {

Pc g_pc;

void Pc::Reset(Host* host) {
  host_ = nullptr;  // the power-on mode set is no program event
  clock.Reset();
  keyboard.Reset();
  dos.CloseAll();
  dos.AttachPc(this);
  sequencer = Sequencer{};
  crtc = Crtc{};
  dac = Dac{};
  BiosSetVideoMode(*this, 0x03);
  latched_start_ = 0;
  break_checks_ = true;
  host_ = host;
}

std::uint8_t Pc::In(std::uint16_t port) {
  switch (port) {
    case port::kKeyboardData:
      return keyboard.Data();
    case port::kSequencerIndex:
      return sequencer.ReadIndex();
    case port::kSequencerData:
      return sequencer.ReadData();
    case port::kDacData:
      return dac.ReadData();
    case port::kCrtcIndex:
      return crtc.ReadIndex();
    case port::kCrtcData:
      return crtc.ReadData();
    case port::kInputStatus1: {
      const RetraceClock::Read r = clock.ReadStatus();
      // The host runs inside this port read. The program then gets status 0, and its next 64
      // status reads show the retrace flag.
      if (r.next_interval_begins) BeginRetrace();
      return r.status;
    }
    default:
      return 0xFF;
  }
}

void Pc::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case port::kSequencerIndex:
      sequencer.WriteIndex(value);
      break;
    case port::kSequencerData:
      sequencer.WriteData(value);
      break;
    case port::kDacReadIndex:
      dac.ReadIndex(value);
      break;
    case port::kDacWriteIndex:
      dac.WriteIndex(value);
      break;
    case port::kDacData:
      dac.WriteData(value);
      break;
    case port::kCrtcIndex:
      crtc.WriteIndex(value);
      break;
    case port::kCrtcData:
      crtc.WriteData(value);
      break;
    default:
      break;
  }
}

void Pc::OutWord(std::uint16_t port, std::uint16_t value) {
  // Low byte first, so that the index is set before the data: 0x0F02 to port 0x3C4 selects
  // register 2, then writes 0x0F to it.
  Out(port, static_cast<std::uint8_t>(value));
  Out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void Pc::BeginRetrace() {
  // Counted first, so that the host sees the new retrace's number.
  clock.BeginInterval();
  // The CRT controller takes over the start address as the retrace begins.
  latched_start_ = crtc.StartAddress();
  if (host_) host_->OnRetrace(*this);
  // After the host call, so that a request arising there takes effect at this retrace.
  CheckBreak();
}

void Pc::Event(std::string_view text) {
  if (host_) host_->OnEvent(clock.Retraces(), text);
}

void Pc::CheckBreak() {
  if (break_checks_ && host_ && host_->BreakRequested()) {
    // Switched off before the throw, so that DOS calls on the exit path do not throw again.
    break_checks_ = false;
    throw BreakRequest{};
  }
}

}  // namespace quob
