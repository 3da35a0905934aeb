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

TEST(FlashLimiter, LeavesThePictureAloneUntilItTurnsTwiceInASecond) {
  auto frame = std::make_unique<DisplayFrame>();
  auto shown = std::make_unique<RgbFrame>();
  FlashLimiter limiter;
  // One cut to white and one back, 30 retraces apart: both shown at once.
  const Painter cuts = [](std::uint32_t n, int, int) {
    return n >= 10 && n < 40 ? kWhite : kBlack;
  };
  for (std::uint32_t n = 1; n <= 100; ++n) {
    Paint(*frame, n, cuts);
    ShownColours(*frame, *shown);
    const RgbFrame& limited = limiter.Apply(*frame);
    ASSERT_EQ(0, std::memcmp(limited.rgb.data(), shown->rgb.data(), 320 * 200 * 3)) << n;
  }
  // Turning every retrace: the third turn within the second is held down.
  FlashLimiter turning;
  for (std::uint32_t n = 1; n <= 4; ++n) {
    Paint(*frame, n, Swap(kBlack, kWhite, 1));
    const RgbFrame& limited = turning.Apply(*frame);
    const std::int32_t luminance =
        MeasureColour(limited.rgb[0], limited.rgb[1], limited.rgb[2]).luminance;
    if (n == 4) {
      // One step of 0.0065, and the rounding to 8 bits.
      EXPECT_GT(luminance, 0);
      EXPECT_LE(luminance, 65 + 45);
    } else {
      EXPECT_EQ(luminance, n == 2 ? kLuminanceOne : 0) << n;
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
