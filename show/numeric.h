#pragma once

// The arithmetic under the effects' tables: extended precision (long double, the 80-bit format on
// x86), the program's own degree constant and the never-reseeded generator.
//
// The web page computes the tables in double precision (QUOB_TABLES_IN_DOUBLE): its long double
// is binary128 in software, which took a tenth of the page's time, and double gives the same
// integers, since no entry lies near enough to a boundary of Trunc or Round for the narrower
// format to move it.

#include <array>
#include <cstdint>

#include "runtime/call_site.h"
#include "runtime/runtime.h"

namespace quob {

#ifdef QUOB_TABLES_IN_DOUBLE
using Extended = double;
#else
using Extended = long double;
#endif

// A 6-byte real: exponent byte (bias 129, 0 = zero), 39-bit fraction low byte first, sign in
// bit 7 of the last byte.
using Real6 = std::array<std::uint8_t, 6>;
Extended Real6ToExtended(const Real6& bytes);

// 3.1415/180 as the program stores it, not pi/180.
inline constexpr Real6 kDegToRadBytes = {0x7B, 0xF5, 0xB8, 0x20, 0xF9, 0x0E};
extern const Extended DegToRad;

Extended Sin(Extended x);
Extended Cos(Extended x);

// Toward zero / to nearest with halves to even; a result outside signed 32 bits is runtime
// error 207.
std::int32_t Trunc(Extended x, CallSite where = CallSite::Here());
std::int32_t Round(Extended x, CallSite where = CallSite::Here());

// Draws from RandomSeed, the runtime's generator state (0 at the start of every run).
std::uint16_t Random(std::uint16_t n);

// Integer division as the processor does it: a zero divisor is runtime error 200.
std::int32_t DivideChecked(std::int32_t dividend, std::int32_t divisor,
                           CallSite where = CallSite::Here());

}  // namespace quob
