/*
 * Keeps eight registers behind an index/data pair and decodes from two of them how window accesses
 * reach the planes: Chain4 tells whether chain-4 addressing is on, and MapMask which planes a
 * write reaches when it is off.
 */
#pragma once

#include <array>
#include <cstdint>

namespace quob {

// VGA sequencer: the index/data pair at 0x3C4/0x3C5.
class Sequencer {
 public:
  static constexpr std::uint8_t kMapMask = 0x02;
  static constexpr std::uint8_t kMemoryMode = 0x04;
  static constexpr std::uint8_t kMemoryModeOddEvenOff = 0x04;
  static constexpr std::uint8_t kMemoryModeChain4 = 0x08;

  // Three bits keep the index within the array: 0x0A selects register 2.
  void WriteIndex(std::uint8_t index) { index_ = index & 0x07; }
  std::uint8_t ReadIndex() const { return index_; }
  void WriteData(std::uint8_t value) { regs_[index_] = value; }
  std::uint8_t ReadData() const { return regs_[index_]; }

  void SetRegister(std::uint8_t index, std::uint8_t value) { regs_[index & 0x07] = value; }

  bool Chain4() const { return (regs_[kMemoryMode] & kMemoryModeChain4) != 0; }
  // Bit p stands for plane p.
  std::uint8_t MapMask() const { return regs_[kMapMask] & 0x0F; }

 private:
  std::uint8_t index_ = 0;
  std::array<std::uint8_t, 8> regs_{};
};

}  // namespace quob
