#pragma once

#include <cstdint>

namespace quob {

// Keyboard controller data port: holds the last byte the keyboard sent.
class KeyboardPort {
 public:
  static constexpr std::uint8_t kEscapePress = 0x01;
  static constexpr std::uint8_t kReleaseBit = 0x80;

  void Press(std::uint8_t scan_code) { data_ = scan_code & 0x7F; }
  void Release(std::uint8_t scan_code) {
    data_ = static_cast<std::uint8_t>(scan_code | kReleaseBit);
  }
  std::uint8_t Data() const { return data_; }
  void Reset() { data_ = 0; }

 private:
  std::uint8_t data_ = 0;
};

}  // namespace quob
