#pragma once

#include <array>
#include <cstdint>

namespace quob {

// The colour table and its port protocol: an index write, then red, green and blue through the
// data port, after which the index moves on by itself.
class Dac {
 public:
  static constexpr int kEntries = 256;
  using Table = std::array<std::uint8_t, kEntries * 3>;

  void WriteIndex(std::uint8_t index) {
    write_index_ = index;
    write_component_ = 0;
  }
  void ReadIndex(std::uint8_t index) {
    read_index_ = index;
    read_component_ = 0;
  }
  void WriteData(std::uint8_t value) {
    // The table is 6 bits wide: the top two bits of a component are dropped.
    table_[write_index_ * 3 + write_component_] = value & 0x3F;
    if (++write_component_ == 3) {
      write_component_ = 0;
      ++write_index_;
    }
  }
  std::uint8_t ReadData() {
    const std::uint8_t value = table_[read_index_ * 3 + read_component_];
    if (++read_component_ == 3) {
      read_component_ = 0;
      ++read_index_;
    }
    return value;
  }

  const Table& Entries() const { return table_; }
  void Load(const Table& table) { table_ = table; }

 private:
  Table table_{};
  std::uint8_t write_index_ = 0;
  std::uint8_t write_component_ = 0;
  std::uint8_t read_index_ = 0;
  std::uint8_t read_component_ = 0;
};

// A 6-bit component at the full 8-bit range, as every host shows the table: the two low bits
// repeat the two high ones, so 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t WidenComponent(std::uint8_t six_bit) {
  return static_cast<std::uint8_t>((six_bit << 2) | (six_bit >> 4));
}

// The adapter's power-on 256-colour table: 16 text colours, 16 greys, nine hue rings of 24, then
// black.
Dac::Table DefaultPalette();

}  // namespace quob
