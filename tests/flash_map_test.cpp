// The flash map and the reduce-flashing stage on small synthetic runs with known answers.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "host/access/colour_measure.h"
#include "host/access/flash_limiter.h"
#include "host/access/flash_map.h"
#include "host/rgb_frame.h"

namespace quob {
namespace {

constexpr std::uint8_t kBlack = 0, kWhite = 1, kRed = 2, kGrey = 3, kDarkRed = 4, kLight = 5;

// A 320 x 200 frame per retrace, from a painter of (retrace, x, y) to a colour index.
using Painter = std::function<std::uint8_t(std::uint32_t, int, int)>;

void Paint(DisplayFrame& f, std::uint32_t retrace, const Painter& paint) {
  f.retrace = retrace;
  f.width = 320;
  f.height = 200;
  f.dac = {};
  const std::uint8_t entries[][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {31, 31, 31}, {40, 0, 0},
                                     {58, 58, 58}};
  for (int e = 0; e < 6; ++e) {
    for (int c = 0; c < 3; ++c) f.dac[static_cast<std::size_t>(e * 3 + c)] = entries[e][c];
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) f.pixels[static_cast<std::size_t>(y * 320 + x)] = paint(retrace, x, y);
  }
}

// Two colours swapped every `period` retraces, inside a square of `side` pixels (0: the screen).
Painter Swap(std::uint8_t a, std::uint8_t b, std::uint32_t period, int side = 0,
             std::uint32_t until = 0xFFFFFFFF) {
  return [=](std::uint32_t n, int x, int y) -> std::uint8_t {
    if (side && (x >= side || y >= side)) return kBlack;
    const std::uint32_t t = std::min(n, until);
    return ((t - 1) / period) % 2 ? b : a;
  };
}

struct Case {
  const char* name;
  Painter paint;
  std::uint32_t retraces;
  const char* map;
};

std::string MapOf(const Case& c, bool colours) {
  auto frame = std::make_unique<DisplayFrame>();
  auto rgb = std::make_unique<RgbFrame>();
  FlashMeter meter;
  for (std::uint32_t n = 1; n <= c.retraces; ++n) {
    Paint(*frame, n, c.paint);
    if (colours) {
      ShownColours(*frame, *rgb);
      meter.Add(*rgb);
    } else {
      meter.Add(*frame);
    }
  }
  return FormatFlashMap(meter.Stretches());
}

const Case kCases[] = {
    // 70 / 9 = 7.8 changes a second, 3.9 flashes; a window of 70 retraces holds up to 8.
    {"full screen black and white every 9 retraces", Swap(kBlack, kWhite, 9), 210,
     "1 210 general 4 100\n"},
    // 1.9 flashes a second.
    {"full screen black and white every 18 retraces", Swap(kBlack, kWhite, 18), 280, "none\n"},
    // The seventh last change at 82 leaves the last second over at 82 + 69.
    {"flashing that stops", Swap(kBlack, kWhite, 9, 0, 140), 280, "1 151 general 4 100\n"},
    // Slow enough that a softened picture still swings through a transition each time.
    {"full screen black and white every 6 retraces", Swap(kBlack, kWhite, 6), 140,
     "1 140 general 6 100\n"},
    {"three changes a second less than a retrace apart", Swap(kBlack, kWhite, 2), 140,
     "1 140 general 17.5 100\n"},
    // The field is 107 x 67 pixels; a quarter of it, 1,792 pixels.
    {"a 40 x 40 square", Swap(kBlack, kWhite, 4, 40), 140, "none\n"},
    {"a 48 x 48 square", Swap(kBlack, kWhite, 4, 48), 140, "1 140 general 9 4\n"},
    // Red against a grey as bright: only the red threshold.
    {"saturated red and grey", Swap(kRed, kGrey, 9), 140, "1 140 red 4 100\n"},
    {"saturated red and black", Swap(kRed, kBlack, 9), 140,
     "1 140 general 4 100\n1 140 red 4 100\n"},
    // The red measure counts how much red there is, not only its hue.
    {"red and dark red", Swap(kRed, kDarkRed, 9), 140, "1 140 general 4 100\n1 140 red 4 100\n"},
    {"white and a light grey, both above 0.8", Swap(kWhite, kLight, 9), 140, "none\n"},
};

TEST(FlashMap, SyntheticRuns) {
  for (const Case& c : kCases) {
    EXPECT_EQ(MapOf(c, false), c.map) << c.name;
    EXPECT_EQ(MapOf(c, true), c.map) << c.name << ", from its colours";
  }
}

TEST(FlashMap, LuminanceAndRedMeasures) {
  EXPECT_EQ(MeasureColour(0, 0, 0).luminance, 0);
  EXPECT_EQ(MeasureColour(255, 255, 255).luminance, kLuminanceOne);
  EXPECT_EQ(MeasureColour(255, 0, 0).luminance, 2126);
  EXPECT_EQ(MeasureColour(0, 255, 0).luminance, 7152);
  EXPECT_EQ(MeasureColour(255, 0, 0).red, 320 * kRedScale);
  EXPECT_TRUE(MeasureColour(255, 0, 0).saturated_red);
  EXPECT_TRUE(MeasureColour(255, 128, 0).saturated_red);  // 0.82 of the linear sum
  EXPECT_FALSE(MeasureColour(255, 160, 0).saturated_red);
  EXPECT_EQ(MeasureColour(0, 0, 255).red, 0);
  for (int v = 0; v < 256; ++v) {
    const auto c = static_cast<std::uint8_t>(v);
    EXPECT_EQ(SrgbComponent(LinearComponent(c)), c);
  }
}

// A bar `side` pixels wide moving `speed` pixels a retrace, white on black.
Painter Bar(int side, int speed) {
  return [=](std::uint32_t n, int x, int) -> std::uint8_t {
    const int at = static_cast<int>(n) * speed % 320;
    return x >= at && x < at + side ? kWhite : kBlack;
  };
}

TEST(FlashLimiter, ShowsWhatDoesNotFlashAsItIs) {
  struct Still {
    const char* name;
    Painter paint;
  };
  const Still cases[] = {
      {"a cut to white and one back, 30 retraces apart",
       [](std::uint32_t n, int, int) { return n >= 10 && n < 40 ? kWhite : kBlack; }},
      {"a moving bar", Bar(6, 3)},
      // Too small to flash, however fast it turns.
      {"a 20 x 20 square turning every 2 retraces", Swap(kBlack, kWhite, 2, 20)},
  };
  auto frame = std::make_unique<DisplayFrame>();
  auto shown = std::make_unique<RgbFrame>();
  for (const Still& c : cases) {
    FlashLimiter limiter;
    for (std::uint32_t n = 1; n <= 210; ++n) {
      Paint(*frame, n, c.paint);
      ShownColours(*frame, *shown);
      const RgbFrame& limited = limiter.Apply(*frame);
      ASSERT_EQ(0, std::memcmp(limited.rgb.data(), shown->rgb.data(), 320 * 200 * 3))
          << c.name << " at " << n;
    }
  }
}

TEST(FlashLimiter, CalmsAFlashingRegionAllOfAPieceAndLetsGo) {
  // The left half swapped every 4 retraces for two seconds; the right half still.
  const Painter paint = [](std::uint32_t n, int x, int y) -> std::uint8_t {
    if (x >= 160) return y % 8 < 4 ? kGrey : kLight;
    return Swap(kBlack, kWhite, 4, 0, 140)(n, x, y);
  };
  auto frame = std::make_unique<DisplayFrame>();
  auto shown = std::make_unique<RgbFrame>();
  FlashLimiter limiter;
  for (std::uint32_t n = 1; n <= 400; ++n) {
    Paint(*frame, n, paint);
    ShownColours(*frame, *shown);
    const RgbFrame& limited = limiter.Apply(*frame);
    const auto at = [&](const RgbFrame& f, int x, int y) {
      return MeasureColour(f.rgb[(y * 320 + x) * 3], f.rgb[(y * 320 + x) * 3 + 1],
                           f.rgb[(y * 320 + x) * 3 + 2]).luminance;
    };
    if (n >= 70 && n <= 140) {
      // Calm: the half swings far less than from black to white, and its neighbours alike.
      for (int y = 0; y < 200; y += 7) {
        for (int x = 0; x < 150; ++x) {
          const std::int32_t l = at(limited, x, y);
          ASSERT_GT(l, kLuminanceOne / 10) << n << " " << x << "," << y;
          ASSERT_LT(l, kLuminanceOne * 9 / 10) << n << " " << x << "," << y;
          ASSERT_LE(std::abs(l - at(limited, x + 1, y)), kLuminanceOne / 100)
              << n << " " << x << "," << y;
        }
      }
    }
    // The still half far from it is shown as it is, and so is all of it a while after it stops.
    const int from = n >= 360 ? 0 : 300;
    for (int y = 0; y < 200; ++y) {
      ASSERT_EQ(0, std::memcmp(&limited.rgb[(y * 320 + from) * 3], &shown->rgb[(y * 320 + from) * 3],
                               static_cast<std::size_t>(320 - from) * 3))
          << n << " row " << y;
    }
  }
}

TEST(FlashLimiter, ItsOutputIsUnderEveryThreshold) {
  for (const Case& c : kCases) {
    auto frame = std::make_unique<DisplayFrame>();
    FlashLimiter limiter;
    FlashMeter meter;
    for (std::uint32_t n = 1; n <= c.retraces; ++n) {
      Paint(*frame, n, c.paint);
      meter.Add(limiter.Apply(*frame));
    }
    EXPECT_EQ(FormatFlashMap(meter.Stretches()), "none\n") << c.name;
  }
}

}  // namespace
}  // namespace quob
