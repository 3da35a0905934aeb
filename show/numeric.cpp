#include "show/numeric.h"

#include <cmath>
#include <limits>

#include "runtime/runtime.h"

namespace quob {

Extended Real6ToExtended(const Real6& b) {
  if (b[0] == 0) return 0.0L;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = fraction << 8 | b[i];
  fraction &= (std::uint64_t{1} << 39) - 1;
  const std::uint64_t significand = (std::uint64_t{1} << 39) | fraction;
  const Extended magnitude = std::ldexp(static_cast<Extended>(significand), int{b[0]} - 129 - 39);
  return (b[5] & 0x80) ? -magnitude : magnitude;
}

const Extended DegToRad = Real6ToExtended(kDegToRadBytes);

Extended Sin(Extended x) { return std::sin(x); }
Extended Cos(Extended x) { return std::cos(x); }

namespace {

constexpr Extended kInt32Min = -2147483648.0L;
constexpr Extended kInt32Max = 2147483647.0L;

}  // namespace

std::int32_t Trunc(Extended x, std::source_location where) {
  const Extended t = std::trunc(x);
  if (!(t >= kInt32Min && t <= kInt32Max)) RuntimeError(kErrorInvalidFloatOperation, where);
  return static_cast<std::int32_t>(t);
}

std::int32_t Round(Extended x, std::source_location where) {
  // nearbyint follows the current rounding mode, which is to nearest with ties to even.
  const Extended r = std::nearbyint(x);
  if (!(r >= kInt32Min && r <= kInt32Max)) RuntimeError(kErrorInvalidFloatOperation, where);
  return static_cast<std::int32_t>(r);
}

std::uint16_t Random(std::uint16_t n) {
  RandomSeed = RandomSeed * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<std::uint16_t>((RandomSeed >> 16) % n);
}

std::int32_t DivideChecked(std::int32_t dividend, std::int32_t divisor,
                           std::source_location where) {
  if (divisor == 0 || (divisor == -1 && dividend == std::numeric_limits<std::int32_t>::min())) {
    RuntimeError(kErrorDivisionByZero, where);
  }
  return dividend / divisor;
}

}  // namespace quob
