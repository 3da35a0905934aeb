#pragma once

// Small MOD files built by the tests themselves: one looping square-wave instrument, patterns
// of a few rows, any signature, or the 15-instrument form.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace quob::testing {

struct ModNote {
  int row;
  int channel;
  int period;  // 0: no note
  int sample;  // 0: none
  int effect;
  int param;
};

struct ModLayout {
  // The four bytes at offset 1080; ignored in the 15-instrument form.
  std::string signature = "M.K.";
  int channels = 4;
  bool fifteen_instruments = false;
  // Rows played of each 64-row pattern: a pattern break ends it after this many.
  int rows = 8;
  std::vector<std::vector<ModNote>> patterns;
  std::vector<std::uint8_t> orders;
  std::uint8_t restart = 0x7F;
};

inline constexpr int kPeriodC2 = 428;
inline constexpr int kPeriodA2 = 254;
inline constexpr int kEffectSetVolume = 0x0C;
inline constexpr int kEffectPatternBreak = 0x0D;
inline constexpr int kEffectSetSpeed = 0x0F;

// A note of instrument 1 at full volume on channel 0, row 0.
inline std::vector<ModNote> TonePattern(int volume = 64) {
  return {{0, 0, kPeriodC2, 1, kEffectSetVolume, volume}};
}

inline std::string BuildMod(const ModLayout& layout) {
  const int instruments = layout.fifteen_instruments ? 15 : 31;
  const int channels = layout.fifteen_instruments ? 4 : layout.channels;
  const bool paired = !layout.fifteen_instruments && layout.signature == "FLT8";
  std::string out;
  auto put8 = [&](int v) { out.push_back(static_cast<char>(v & 0xFF)); };
  auto put16 = [&](int v) {
    put8(v >> 8);
    put8(v);
  };
  auto put_text = [&](const char* text, std::size_t size) {
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < size; ++i) put8(i < n ? text[i] : 0);
  };

  constexpr int kSampleWords = 32;
  put_text("quob test", 20);
  for (int i = 0; i < instruments; ++i) {
    put_text(i == 0 ? "square" : "", 22);
    put16(i == 0 ? kSampleWords : 0);
    put8(0);                           // finetune
    put8(i == 0 ? 64 : 0);             // volume
    put16(0);                          // loop start
    put16(i == 0 ? kSampleWords : 1);  // loop length
  }
  put8(static_cast<int>(layout.orders.size()));
  put8(layout.restart);
  for (int i = 0; i < 128; ++i) {
    const int order = i < static_cast<int>(layout.orders.size()) ? layout.orders[i] : 0;
    put8(paired ? order * 2 : order);
  }
  if (!layout.fifteen_instruments) out.append(layout.signature, 0, 4);

  int highest = 0;
  for (std::uint8_t o : layout.orders) highest = std::max<int>(highest, o);
  for (int p = 0; p <= highest; ++p) {
    std::vector<std::uint8_t> cells(64 * channels * 4, 0);
    auto set = [&](const ModNote& n) {
      std::uint8_t* c = &cells[(n.row * channels + n.channel) * 4];
      c[0] = static_cast<std::uint8_t>((n.sample & 0xF0) | (n.period >> 8));
      c[1] = static_cast<std::uint8_t>(n.period & 0xFF);
      c[2] = static_cast<std::uint8_t>((n.sample & 0x0F) << 4 | n.effect);
      c[3] = static_cast<std::uint8_t>(n.param);
    };
    if (p < static_cast<int>(layout.patterns.size())) {
      for (const ModNote& n : layout.patterns[p]) set(n);
    }
    if (layout.rows < 64) set({layout.rows - 1, channels - 1, 0, 0, kEffectPatternBreak, 0});
    if (paired) {
      // Channels 0..3 of every row, then channels 4..7.
      for (int half = 0; half < 2; ++half) {
        for (int r = 0; r < 64; ++r) {
          out.append(reinterpret_cast<const char*>(&cells[(r * 8 + half * 4) * 4]), 16);
        }
      }
    } else {
      out.append(reinterpret_cast<const char*>(cells.data()), cells.size());
    }
  }
  for (int i = 0; i < kSampleWords * 2; ++i) put8(i < kSampleWords ? 90 : -90);
  return out;
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A short song: two patterns of the tone, played in a loop by the show.
inline std::string ShortSong() {
  ModLayout layout;
  layout.patterns = {TonePattern(64), {{0, 1, kPeriodA2, 1, kEffectSetVolume, 40}}};
  layout.orders = {0, 1};
  return BuildMod(layout);
}

}  // namespace quob::testing
