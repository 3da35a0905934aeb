#include <gtest/gtest.h>

#include <cmath>

#include "runtime/runtime.h"
#include "show/numeric.h"
#include "support/test_host.h"

namespace quob {
namespace {

TEST(DegToRad, IsTheStoredRealExactly) {
  EXPECT_EQ(DegToRad, 0x1.1df24171eap-6L);
  EXPECT_NE(static_cast<double>(DegToRad), 3.14159265358979323846 / 180);
  // 360 degrees of the program fall short of a full turn.
  EXPECT_NEAR(static_cast<double>(360 * DegToRad), 6.283, 1e-12);
  EXPECT_EQ(Real6ToExtended({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0.0L);
  EXPECT_EQ(Real6ToExtended({129, 0, 0, 0, 0, 0x80}), -1.0L);
  EXPECT_EQ(Real6ToExtended({130, 0, 0, 0, 0, 0x40}), 3.0L);
}

TEST(Conversions, TruncAndRoundCheckValues) {
  struct Case {
    Extended x;
    std::int32_t trunc, round;
  };
  const Case cases[] = {
      {2.5L, 2, 2},   {3.5L, 3, 4},    {-2.5L, -2, -2},        {-0.5L, 0, 0},
      {-0.7L, 0, -1}, {-1.3L, -1, -1}, {0.49999999999L, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trunc(c.x), c.trunc) << static_cast<double>(c.x);
    EXPECT_EQ(Round(c.x), c.round) << static_cast<double>(c.x);
  }
}

TEST(Trig, ProgramDegreesMissTheRightAngle) {
  const Extended d = DegToRad;
  EXPECT_EQ(Trunc(100 * Sin(90 * d)), 99);
  EXPECT_EQ(Round(100 * Sin(90 * d)), 100);
  EXPECT_NEAR(static_cast<double>(Sin(90 * d)), 0.99999999893, 1e-11);
  EXPECT_GT(Sin(180 * d), 0);
  EXPECT_NEAR(static_cast<double>(Sin(180 * d)), 0.0000926536, 1e-10);
  EXPECT_EQ(Trunc(50 * Sin(180 * d) + 70), 70);
  EXPECT_NEAR(static_cast<double>(Cos(180 * d)), -0.9999999957, 1e-10);
  EXPECT_NEAR(static_cast<double>(Sin(360 * d)), -0.000185307, 1e-9);
  EXPECT_EQ(Trunc(100 * Cos(360 * d)), 99);
  EXPECT_EQ(Trunc(100 * Cos(0)), 100);
  EXPECT_EQ(Sin(0), 0);
  EXPECT_EQ(Cos(0), 1);
}

TEST(RandomGenerator, StartsFromSeedZeroAndAdvancesEvenForZero) {
  RandomSeed = 0;
  const std::uint16_t expected[] = {0, 206, 189, 326, 126, 357, 165, 243};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Random(370), expected[i]) << "call " << i;
    if (i == 0) {
      EXPECT_EQ(RandomSeed, 1u);
    }
    if (i == 1) {
      EXPECT_EQ(RandomSeed, 134775814u);
    }
  }
  const std::uint32_t before = RandomSeed;
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(RandomSeed, before * 134775813u + 1u);
}

TEST(RandomGenerator, EveryProgramRunStartsFromZero) {
  testing::TestHost host;
  static std::uint16_t first;
  RandomSeed = 12345;
  testing::RunProcedure(host, [] { first = Random(370); });
  EXPECT_EQ(first, 0);
}

TEST(Conversions, OutOfRangeIsRuntimeError207) {
  for (Extended x : {2147483648.0L, -2147483649.0L, static_cast<Extended>(INFINITY),
                     static_cast<Extended>(NAN)}) {
    EXPECT_THROW(Trunc(x), RuntimeErrorTermination);
    try {
      Round(x);
      ADD_FAILURE() << "no error for " << static_cast<double>(x);
    } catch (const RuntimeErrorTermination& e) {
      EXPECT_EQ(e.code, 207);
    }
  }
  EXPECT_EQ(Trunc(2147483647.9L), 2147483647);
  EXPECT_EQ(Round(-2147483648.4L), -2147483647 - 1);
}

TEST(Division, ZeroDivisorIsRuntimeError200) {
  EXPECT_EQ(DivideChecked(-7, 2), -3);
  try {
    DivideChecked(1, 0);
    ADD_FAILURE();
  } catch (const RuntimeErrorTermination& e) {
    EXPECT_EQ(e.code, 200);
  }
}

// The address of a runtime error is the line of the failing call in the caller's file, whichever
// checked operation raised it.
TEST(RuntimeErrors, AddressIsTheLineOfTheFailingCall) {
  struct Case {
    const char* what;
    unsigned line;
    void (*call)();
  };
  // clang-format off
  const Case cases[] = {
      {"Trunc", __LINE__, [] { Trunc(1e12L); }},
      {"Round", __LINE__, [] { Round(-1e12L); }},
      {"DivideChecked", __LINE__, [] { DivideChecked(1, 0); }},
      {"RuntimeError", __LINE__, [] { RuntimeError(kErrorFloatOverflow); }},
  };
  // clang-format on
  std::uint16_t segment = 0;
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << " raised nothing";
    } catch (const RuntimeErrorTermination& e) {
      EXPECT_EQ(e.offset, c.line) << c.what;
      if (&c == cases) segment = e.segment;
      EXPECT_EQ(e.segment, segment) << c.what << ": same file, same segment";
    }
  }
}

}  // namespace
}  // namespace quob
