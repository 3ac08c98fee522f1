#pragma once
// The calculator's extended format, computed in software so that every machine gives the same
// bits: a sign, a 15-bit exponent with bias 16383 and a 64-bit significand with an explicit
// integer bit, the layout of the x87 80-bit format. Largest finite value (2^64 - 1) x 2^16320;
// below 2^-16382 the values are subnormal (exponent field 0, no integer bit) down to 2^-16445.
//
// Every operation gives the exact result rounded to nearest, ties to even, with a 64-bit
// significand (or to the subnormal grid): the results of the x87 unit under precision control
// 64 and round to nearest with all exceptions masked. An overflow gives an infinity, an
// underflow a subnormal or zero; nothing traps and no global state is read or written.
// Only 64-bit integer arithmetic is needed (128-bit integers are used where the compiler has
// them, for speed only).
#include <cstdint>

namespace arif {

struct Extended {
    // Bit 15: the sign; bits 0-14: the biased exponent (0 for zero and subnormals, 0x7FFF for
    // an infinity, whose significand is 0x8000000000000000).
    std::uint16_t signAndExponent = 0;
    std::uint64_t significand = 0;

    static constexpr int kBias = 16383;
    static constexpr std::uint16_t kInfinityExponent = 0x7FFF;

    static Extended fromDouble(double value);  // exact
    static Extended fromInteger(std::uint64_t value);  // exact
    static constexpr Extended infinity(bool negative)
    {
        return {static_cast<std::uint16_t>(kInfinityExponent | (negative ? 0x8000 : 0)),
                std::uint64_t{1} << 63};
    }

    bool isNegative() const { return (signAndExponent & 0x8000) != 0; }
    bool isZero() const { return significand == 0; }
    bool isInfinite() const { return (signAndExponent & 0x7FFF) == kInfinityExponent; }
    Extended negated() const
    {
        return {static_cast<std::uint16_t>(signAndExponent ^ 0x8000), significand};
    }

    // The same bits (so +0 and -0 differ).
    friend bool operator==(const Extended &, const Extended &) = default;
};

// x op y, rounded. The core never gives them a NaN, and never an infinity together with a zero
// or two infinities of opposite signs (an overflowed conversion only grows); for those the
// result is an infinity.
Extended add(Extended x, Extended y);
Extended multiply(Extended x, Extended y);
// y must not be zero (the core tests for a zero divisor before it divides).
Extended divide(Extended x, Extended y);

// The double nearest to x, ties to even, subnormal or zero when x is too small for a normal
// double. False (and *result untouched) when the rounded magnitude reaches 2^1024.
bool narrowToDouble(Extended x, double *result);

// x rounded to an integer, ties to even, for 0 <= x < 2^64.
std::uint64_t roundToInteger(Extended x);

// The binary exponent e with 2^e <= |x| < 2^(e+1), for a finite non-zero x.
int binaryExponent(Extended x);

// Wide integer helpers, exposed so that the tests can check the portable versions against the
// compiler's 128-bit integers where it has them.
namespace wide {
struct U128 {
    std::uint64_t high;
    std::uint64_t low;
};
U128 multiply(std::uint64_t x, std::uint64_t y);
U128 multiplyPortable(std::uint64_t x, std::uint64_t y);
// (high * 2^64 + low) / divisor for high < divisor; the quotient, and the remainder in *rest.
std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                     std::uint64_t *rest);
std::uint64_t dividePortable(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                             std::uint64_t *rest);
}  // namespace wide

}  // namespace arif
