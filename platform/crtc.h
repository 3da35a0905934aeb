/*
 * Holds the CRT controller's registers behind an index/data pair: the last index written picks the
 * register that data accesses reach. Register and SetRegister go past that index and leave it as
 * it was. The start address and the cursor location are 16-bit values, each split over a high and
 * a low register.
 */
#pragma once

#include <array>
#include <cstdint>

namespace quob {

// VGA CRT controller: the index/data pair at 0x3D4/0x3D5.
class Crtc {
 public:
  static constexpr std::uint8_t kMaxScanLine = 0x09;
  static constexpr std::uint8_t kCursorStart = 0x0A;
  static constexpr std::uint8_t kCursorEnd = 0x0B;
  static constexpr std::uint8_t kStartAddressHigh = 0x0C;
  static constexpr std::uint8_t kStartAddressLow = 0x0D;
  static constexpr std::uint8_t kCursorLocationHigh = 0x0E;
  static constexpr std::uint8_t kCursorLocationLow = 0x0F;
  static constexpr std::uint8_t kUnderlineLocation = 0x14;
  static constexpr std::uint8_t kModeControl = 0x17;

  static constexpr std::uint8_t kUnderlineDoubleWord = 0x40;
  static constexpr std::uint8_t kModeControlByteMode = 0x40;
  static constexpr std::uint8_t kCursorDisable = 0x20;

  void WriteIndex(std::uint8_t index) { index_ = index; }
  std::uint8_t ReadIndex() const { return index_; }
  void WriteData(std::uint8_t value) {
    // The last register is 0x18: a write beyond it is dropped, and ReadData gives 0xFF there.
    if (index_ < regs_.size()) regs_[index_] = value;
  }
  std::uint8_t ReadData() const { return index_ < regs_.size() ? regs_[index_] : 0xFF; }

  // Unchecked, unlike the data port: index must be below 0x19.
  std::uint8_t Register(std::uint8_t index) const { return regs_[index]; }
  void SetRegister(std::uint8_t index, std::uint8_t value) { regs_[index] = value; }

  // High 0x12 and low 0x34 give 0x1234.
  std::uint16_t StartAddress() const {
    return static_cast<std::uint16_t>(regs_[kStartAddressHigh] << 8 | regs_[kStartAddressLow]);
  }
  std::uint16_t CursorLocation() const {
    return static_cast<std::uint16_t>(regs_[kCursorLocationHigh] << 8 | regs_[kCursorLocationLow]);
  }
  void SetCursorLocation(std::uint16_t cell) {
    regs_[kCursorLocationHigh] = static_cast<std::uint8_t>(cell >> 8);
    regs_[kCursorLocationLow] = static_cast<std::uint8_t>(cell);
  }

 private:
  std::uint8_t index_ = 0;
  std::array<std::uint8_t, 0x19> regs_{};
};

}  // namespace quob
