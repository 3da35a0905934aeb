#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quob {

// Video memory: four planes of 64 KiB behind the A000 graphics window, the B800 text window,
// and the character generator.
//
// Planes are stored interleaved: plane p, byte b lives at Plane4()[b * 4 + p]. Chain-4 puts
// window offset A into plane A mod 4 at byte A div 4, so in mode 0x13 the window is simply the
// first 64 KiB of that store. (The real adapter spreads chain-4 bytes to every fourth plane byte
// instead; nothing here can tell, since leaving chain-4 goes with a clear of all planes.)
class VideoMemory {
 public:
  static constexpr std::uint32_t kPlaneBytes = 65536;
  static constexpr std::uint32_t kTextBytes = 32768;
  static constexpr int kGlyphs = 256;
  static constexpr int kGlyphBytes =
      32;  // character generator slot; 16-line fonts use the first 16

  void Clear() {
    planes_.fill(0);
    text_.fill(0);
  }

  // A000 window, as the sequencer's memory mode and map mask route it.
  void WriteWindow(std::uint16_t offset, std::uint8_t value, bool chain4, std::uint8_t map_mask) {
    if (chain4) {
      planes_[offset] = value;
      return;
    }
    std::uint8_t* cell = &planes_[static_cast<std::uint32_t>(offset) * 4];
    if ((map_mask & 0x0F) == 0x0F) {
      // All four planes, as every clear writes them: one store instead of four tested ones.
      const std::uint32_t four = value * 0x01010101u;
      std::memcpy(cell, &four, sizeof four);
      return;
    }
    if (map_mask & 1) cell[0] = value;
    if (map_mask & 2) cell[1] = value;
    if (map_mask & 4) cell[2] = value;
    if (map_mask & 8) cell[3] = value;
  }
  // count bytes of value from offset upward through the window, wrapping at 64 KiB.
  void FillWindow(std::uint16_t offset, std::uint32_t count, std::uint8_t value, bool chain4,
                  std::uint8_t map_mask) {
    const bool all_planes = (map_mask & 0x0F) == 0x0F;
    if (!chain4 && !all_planes) {
      for (std::uint32_t i = 0; i < count; ++i) {
        WriteWindow(static_cast<std::uint16_t>(offset + i), value, false, map_mask);
      }
      return;
    }
    // Chain-4 bytes and all-plane cells are both runs of the store, in window order.
    const std::uint32_t scale = chain4 ? 1 : 4;
    if (count > kPlaneBytes) count = kPlaneBytes;
    const std::uint32_t first = std::min<std::uint32_t>(count, kPlaneBytes - offset);
    std::memset(&planes_[offset * scale], value, first * scale);
    std::memset(&planes_[0], value, (count - first) * scale);
  }

  std::uint8_t ReadWindow(std::uint16_t offset, bool chain4, std::uint8_t read_plane) const {
    if (chain4) return planes_[offset];
    return planes_[static_cast<std::uint32_t>(offset) * 4 + (read_plane & 3)];
  }

  std::uint8_t* Plane4() { return planes_.data(); }
  const std::uint8_t* Plane4() const { return planes_.data(); }
  std::uint8_t PlaneByte(int plane, std::uint16_t offset) const {
    return planes_[static_cast<std::uint32_t>(offset) * 4 + (plane & 3)];
  }

  // B800 text window: character and attribute bytes, cell by cell.
  std::uint8_t* Text() { return text_.data(); }
  const std::uint8_t* Text() const { return text_.data(); }

  std::uint8_t* Glyph(int code) {
    return &font_[static_cast<std::size_t>(code & 0xFF) * kGlyphBytes];
  }
  const std::uint8_t* Glyph(int code) const {
    return &font_[static_cast<std::size_t>(code & 0xFF) * kGlyphBytes];
  }

 private:
  std::array<std::uint8_t, kPlaneBytes * 4> planes_{};
  std::array<std::uint8_t, kTextBytes> text_{};
  std::array<std::uint8_t, kGlyphs * kGlyphBytes> font_{};
};

}  // namespace quob
