#include "show/numeric.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "runtime/runtime.h"

// A native x86 build with -mlong-double-128 (quob-capture-wide) has long double as IEEE binary128,
// the width WebAssembly's has, but the C library's long double functions still take the 80-bit
// format: the binary128 ones are called instead.
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 113
#define QUOB_BINARY128_ON_X86 1
extern "C" {
__float128 sinf128(__float128) noexcept;
__float128 cosf128(__float128) noexcept;
__float128 truncf128(__float128) noexcept;
__float128 nearbyintf128(__float128) noexcept;
__float128 ldexpf128(__float128, int) noexcept;
}
#endif
#if defined(QUOB_EXPECT_BINARY128) && LDBL_MANT_DIG != 113
#error "this build is meant to have long double as IEEE binary128"
#endif

namespace quob {

namespace {

#if QUOB_BINARY128_ON_X86
Extended SinOf(Extended x) { return sinf128(x); }
Extended CosOf(Extended x) { return cosf128(x); }
Extended TruncOf(Extended x) { return truncf128(x); }
Extended NearbyIntOf(Extended x) { return nearbyintf128(x); }
Extended LdexpOf(Extended x, int e) { return ldexpf128(x, e); }
#else
Extended SinOf(Extended x) { return std::sin(x); }
Extended CosOf(Extended x) { return std::cos(x); }
Extended TruncOf(Extended x) { return std::trunc(x); }
Extended NearbyIntOf(Extended x) { return std::nearbyint(x); }
Extended LdexpOf(Extended x, int e) { return std::ldexp(x, e); }
#endif

}  // namespace

Extended Real6ToExtended(const Real6& b) {
  if (b[0] == 0) return 0.0L;
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = fraction << 8 | b[i];
  fraction &= (std::uint64_t{1} << 39) - 1;
  const std::uint64_t significand = (std::uint64_t{1} << 39) | fraction;
  const Extended magnitude = LdexpOf(static_cast<Extended>(significand), int{b[0]} - 129 - 39);
  return (b[5] & 0x80) ? -magnitude : magnitude;
}

const Extended DegToRad = Real6ToExtended(kDegToRadBytes);

Extended Sin(Extended x) { return SinOf(x); }
Extended Cos(Extended x) { return CosOf(x); }

namespace {

constexpr Extended kInt32Min = -2147483648.0L;
constexpr Extended kInt32Max = 2147483647.0L;

}  // namespace

std::int32_t Trunc(Extended x, CallSite where) {
  const Extended t = TruncOf(x);
  if (!(t >= kInt32Min && t <= kInt32Max)) RuntimeError(kErrorInvalidFloatOperation, where);
  return static_cast<std::int32_t>(t);
}

std::int32_t Round(Extended x, CallSite where) {
  // nearbyint follows the current rounding mode, which is to nearest with ties to even.
  const Extended r = NearbyIntOf(x);
  if (!(r >= kInt32Min && r <= kInt32Max)) RuntimeError(kErrorInvalidFloatOperation, where);
  return static_cast<std::int32_t>(r);
}

std::uint16_t Random(std::uint16_t n) {
  RandomSeed = RandomSeed * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<std::uint16_t>((RandomSeed >> 16) % n);
}

std::int32_t DivideChecked(std::int32_t dividend, std::int32_t divisor, CallSite where) {
  if (divisor == 0 || (divisor == -1 && dividend == std::numeric_limits<std::int32_t>::min())) {
    RuntimeError(kErrorDivisionByZero, where);
  }
  return dividend / divisor;
}

}  // namespace quob
