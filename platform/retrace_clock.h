#pragma once

#include <cstdint>

namespace quob {

// The virtual clock behind bit 3 of input status register 1. Time inside a retrace interval is
// measured in status reads only: the flag reads 1 for the first kRetraceStatusReads reads of an
// interval and 0 after that. A read that finds 0 ends the visible part of the frame at once, so
// the next interval starts and its first read is read 1.
inline constexpr int kRetraceStatusReads = 64;

class RetraceClock {
 public:
  static constexpr std::uint8_t kVerticalRetrace = 0x08;
  static constexpr std::uint8_t kDisplayInactive = 0x01;

  // Returns the register value and whether this read started a new interval (after it).
  struct Read {
    std::uint8_t status;
    bool next_interval_begins;
  };

  Read ReadStatus() {
    if (reads_left_ > 0) {
      --reads_left_;
      return {static_cast<std::uint8_t>(kVerticalRetrace | kDisplayInactive), false};
    }
    return {0, true};
  }

  // Called when a new interval begins: counts the retrace and refills the interval.
  void BeginInterval() {
    ++retraces_;
    reads_left_ = kRetraceStatusReads;
  }

  std::uint32_t Retraces() const { return retraces_; }

  void Reset() {
    retraces_ = 0;
    reads_left_ = 0;  // a program starts in the visible part of a frame
  }

 private:
  std::uint32_t retraces_ = 0;
  int reads_left_ = 0;
};

}  // namespace quob
