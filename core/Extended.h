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
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace arif {

struct Extended {
    // Bit 15: the sign; bits 0-14: the biased exponent (0 for zero and subnormals, 0x7FFF for
    // an infinity, whose significand is 0x8000000000000000).
    std::uint16_t signAndExponent = 0;
    std::uint64_t significand = 0;

    static constexpr int kBias = 16383;
    static constexpr std::uint16_t kSignBit = 0x8000;
    static constexpr std::uint16_t kExponentMask = 0x7FFF;
    static constexpr std::uint16_t kInfinityExponent = kExponentMask;

    static inline Extended fromDouble(double value);  // exact
    static inline Extended fromInteger(std::uint64_t value);  // exact
    static constexpr Extended infinity(bool negative)
    {
        return {static_cast<std::uint16_t>(kInfinityExponent | (negative ? kSignBit : 0)),
                std::uint64_t{1} << 63};
    }

    bool isNegative() const { return (signAndExponent & kSignBit) != 0; }
    bool isZero() const { return significand == 0; }
    bool isInfinite() const { return (signAndExponent & kExponentMask) == kInfinityExponent; }
    Extended negated() const
    {
        return {static_cast<std::uint16_t>(signAndExponent ^ kSignBit), significand};
    }

    // The same bits (so +0 and -0 differ).
    friend bool operator==(const Extended &, const Extended &) = default;
};

// x op y, rounded. The core never gives them a NaN, and never an infinity together with a zero
// or two infinities of opposite signs (an overflowed conversion only grows); for those the
// result is an infinity.
inline Extended add(Extended x, Extended y);
inline Extended multiply(Extended x, Extended y);
// y must not be zero (the core tests for a zero divisor before it divides).
inline Extended divide(Extended x, Extended y);
// divide(x, y) for a normal y (a power of ten from the table, say) whose significand's
// reciprocal wide::reciprocal(y.significand) is known: the same result, by two
// multiplications instead of a division.
inline Extended divideByReciprocal(Extended x, Extended y, std::uint64_t reciprocal);

// The double nearest to x, ties to even, subnormal or zero when x is too small for a normal
// double. False (and *result untouched) when the rounded magnitude reaches 2^1024.
inline bool narrowToDouble(Extended x, double *result);

// The operations above on values kept unpacked from one to the next, for the common cases of
// the core's steps: no packing, and no checks for zeros, infinities or subnormals, which the
// callers keep away or hand over to the operations above. Each result is rounded as the
// operation of the same name rounds it, and must stay within the normal extended values.
namespace detail {
struct Unpacked;
}
namespace unpacked {
using Value = detail::Unpacked;
// fromInteger(whole) for a non-zero whole; Extended::fromDouble(value) for a finite non-zero
// value.
inline Value fromInteger(std::uint64_t whole);
inline Value fromDouble(double value);
inline Value negated(Value x);
// x + y, x * y, x / y for non-zero x and y. A sum of zero (x - x) comes out as a value that
// narrowNormal hands over.
inline Value add(Value x, Value y);
inline Value multiply(Value x, Value y);
inline Value divide(Value x, Value y);
// x times a positive normal factor, or divided by a positive normal divisor with its
// reciprocal (divideByReciprocal).
inline Value multiply(Value x, Extended factor);
inline Value divide(Value x, Extended divisor, std::uint64_t reciprocal);
// roundToInteger(x) for 0 < x < 2^64.
inline std::uint64_t roundToInteger(Value x);
// narrowToDouble(x) for an x whose double is normal: false (and *result untouched) for one
// below 2^-1022 or from 2^1023 on, which the caller narrows the general way.
inline bool narrowNormal(Value x, double *result);
}  // namespace unpacked

// x rounded to an integer, ties to even, for 0 <= x < 2^64.
inline std::uint64_t roundToInteger(Extended x);

// The binary exponent e with 2^e <= |x| < 2^(e+1), for a finite non-zero x.
inline int binaryExponent(Extended x);

// Wide integer helpers, exposed so that the tests can check the portable versions against the
// compiler's 128-bit integers where it has them.
namespace wide {
struct U128 {
    std::uint64_t high;
    std::uint64_t low;
};
inline U128 multiply(std::uint64_t x, std::uint64_t y);
U128 multiplyPortable(std::uint64_t x, std::uint64_t y);
// (high * 2^64 + low) / divisor for high < divisor; the quotient, and the remainder in *rest.
inline std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                            std::uint64_t *rest);
std::uint64_t dividePortable(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                             std::uint64_t *rest);
// For a divisor with its top bit set: floor((2^128 - 1) / divisor) - 2^64.
std::uint64_t reciprocal(std::uint64_t divisor);
// divide() for a divisor with its top bit set, given its reciprocal; the same quotient and
// remainder. The portable form uses multiplyPortable.
inline std::uint64_t divideByReciprocal(std::uint64_t high, std::uint64_t low,
                                        std::uint64_t divisor, std::uint64_t reciprocal,
                                        std::uint64_t *rest);
std::uint64_t divideByReciprocalPortable(std::uint64_t high, std::uint64_t low,
                                         std::uint64_t divisor, std::uint64_t reciprocal,
                                         std::uint64_t *rest);

// The definitions below are inline so that the core's steps (core/SoftwareExtended.h and the
// steps over it) keep values in registers from the digits to the double: a call per operation
// cost about half of the time of reading an operand.

namespace detail {

// Division of a two-word number by a normalised divisor with its reciprocal v: the quotient is
// estimated from (v + 2^64) high + low, one multiplication, and the remainder of the estimate,
// one more, corrects it; the estimate is at most one too small after the first check
// (Moeller and Granlund, "Improved division by invariant integers", 2011, algorithm 4).
template <U128 (*Multiply)(std::uint64_t, std::uint64_t)>
inline std::uint64_t divideByReciprocalWith(std::uint64_t high, std::uint64_t low,
                                            std::uint64_t divisor, std::uint64_t reciprocal,
                                            std::uint64_t *rest)
{
    U128 estimate = Multiply(reciprocal, high);
    estimate.low += low;
    estimate.high += high + (estimate.low < low ? 1 : 0);
    std::uint64_t quotient = estimate.high + 1;
    std::uint64_t remainder = low - quotient * divisor;  // modulo 2^64
    if (remainder > estimate.low) {
        --quotient;
        remainder += divisor;
    }
    if (remainder >= divisor) [[unlikely]] {
        ++quotient;
        remainder -= divisor;
    }
    *rest = remainder;
    return quotient;
}

}  // namespace detail

inline U128 multiply(std::uint64_t x, std::uint64_t y)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    return multiplyPortable(x, y);
#endif
}

inline std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                            std::uint64_t *rest)
{
    assert(high < divisor);
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor's 128-by-64-bit division, which the compiler does not use for 128-bit
    // integers (it cannot know that the quotient fits in 64 bits, as it does for high below
    // the divisor): a library call less.
    std::uint64_t quotient, remainder;
    __asm__("divq %4" : "=a"(quotient), "=d"(remainder) : "a"(low), "d"(high), "rm"(divisor));
    *rest = remainder;
    return quotient;
#elif defined(__SIZEOF_INT128__)
    const unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
    *rest = static_cast<std::uint64_t>(dividend % divisor);
    return static_cast<std::uint64_t>(dividend / divisor);
#else
    return dividePortable(high, low, divisor, rest);
#endif
}

inline std::uint64_t divideByReciprocal(std::uint64_t high, std::uint64_t low,
                                        std::uint64_t divisor, std::uint64_t reciprocal,
                                        std::uint64_t *rest)
{
    return detail::divideByReciprocalWith<multiply>(high, low, divisor, reciprocal, rest);
}

}  // namespace wide

namespace detail {

constexpr std::uint64_t kIntegerBit = 1ULL << 63;
constexpr int kMinExponent = 1 - Extended::kBias;  // of the normal values: -16382
constexpr int kMaxExponent = Extended::kBias;  // 16383

// A finite value as sign, exponent and significand: significand x 2^(exponent - 63), the
// significand normalised (bit 63 set) unless the value is zero.
struct Unpacked {
    bool negative;
    int exponent;
    std::uint64_t significand;
};

inline Unpacked unpack(Extended x)
{
    const int biased = x.signAndExponent & Extended::kExponentMask;
    Unpacked u{x.isNegative(), biased - Extended::kBias, x.significand};
    if (biased == 0 && x.significand != 0) {
        const int shift = std::countl_zero(x.significand);
        u.significand <<= shift;
        u.exponent = kMinExponent - shift;
    }
    return u;
}

inline Extended zero(bool negative)
{
    return {static_cast<std::uint16_t>(negative ? Extended::kSignBit : 0), 0};
}

// (high, low) shifted right by count bits; the bits shifted out leave a 1 in the lowest bit
// (they matter only as zero or not).
inline void shiftRightSticky(std::uint64_t &high, std::uint64_t &low, int count)
{
    if (count <= 0)
        return;
    std::uint64_t lost;
    if (count < 64) {
        lost = low << (64 - count);
        low = (low >> count) | (high << (64 - count));
        high >>= count;
    } else if (count == 64) {
        lost = low;
        low = high;
        high = 0;
    } else if (count < 128) {
        lost = low | (high << (128 - count));
        low = high >> (count - 64);
        high = 0;
    } else {
        lost = high | low;
        low = 0;
        high = 0;
    }
    low |= lost != 0 ? 1 : 0;
}

// high rounded by the fraction low / 2^64, to nearest, ties to even; *carry when the
// rounding overflows 64 bits (high becomes 0).
inline std::uint64_t roundByFraction(std::uint64_t high, std::uint64_t low, bool *carry)
{
    // Without branches: whether to round up is as likely as not, which a prediction cannot
    // learn.
    const std::uint64_t half = low >> 63;
    const std::uint64_t above = (low << 1) != 0 ? 1 : 0;
    const std::uint64_t up = half & (above | (high & 1));
    high += up;
    *carry = (up & (high == 0 ? 1 : 0)) != 0;
    return high;
}

// The value (high + low / 2^64) x 2^(exponent - 63), high normalised, rounded to the format.
inline Extended roundAndPack(bool negative, int exponent, std::uint64_t high, std::uint64_t low)
{
    const std::uint16_t sign = negative ? Extended::kSignBit : 0;
    if (exponent > kMaxExponent)
        return Extended::infinity(negative);
    if (exponent < kMinExponent) {
        // On the subnormal grid, 2^-16445 apart; a carry into bit 63 makes the smallest normal.
        shiftRightSticky(high, low, kMinExponent - exponent);
        bool carry;
        const std::uint64_t rounded = roundByFraction(high, low, &carry);
        const std::uint16_t biased = (rounded & kIntegerBit) != 0 ? 1 : 0;
        return {static_cast<std::uint16_t>(sign | biased), rounded};
    }
    bool carry;
    std::uint64_t rounded = roundByFraction(high, low, &carry);
    if (carry) {
        rounded = kIntegerBit;
        if (++exponent > kMaxExponent)
            return Extended::infinity(negative);
    }
    return {static_cast<std::uint16_t>(sign | (exponent + Extended::kBias)), rounded};
}

// x rounded to an integer by dropping count low bits (0 to 64 and more), to nearest, ties to
// even; the result may be 2^64 only for inputs the callers never give.
inline std::uint64_t roundShifted(std::uint64_t x, int count)
{
    std::uint64_t high = x, low = 0;
    shiftRightSticky(high, low, count);
    bool carry;
    return roundByFraction(high, low, &carry);
}

// An exact result, or one whose lost bits are kept as a sticky bit, before its rounding:
// (high + low / 2^64) x 2^(exponent - 63), high normalised.
struct Unrounded {
    int exponent;
    std::uint64_t high;
    std::uint64_t low;
    bool negative = false;
};

// The sum of two non-zero finite values: exact, or with the bits beyond 128 kept as a sticky
// bit; high and low zero when they cancel.
inline Unrounded sumOf(Unpacked a, Unpacked b)
{
    if (b.exponent > a.exponent || (b.exponent == a.exponent && b.significand > a.significand)) {
        const Unpacked t = a;
        a = b;
        b = t;
    }
    // |a| >= |b|. b's significand lines up with a's in a 128-bit window.
    std::uint64_t bHigh = b.significand, bLow = 0;
    shiftRightSticky(bHigh, bLow, a.exponent - b.exponent);
    std::uint64_t high = a.significand, low = 0;
    int exponent = a.exponent;
    if (a.negative == b.negative) {
        low = bLow;
        high += bHigh;
        if (high < bHigh) {  // a carry out of bit 127
            shiftRightSticky(high, low, 1);
            high |= kIntegerBit;
            ++exponent;
        }
    } else {
        const std::uint64_t borrow = low < bLow ? 1 : 0;
        low -= bLow;
        high -= bHigh + borrow;
        if (high == 0 && low == 0)
            return {exponent, 0, 0, false};
        // Bits were lost to the sticky bit only if the exponents differ by more than 64, and
        // then at most one bit cancels; otherwise the difference is exact.
        const int shift = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(low);
        if (shift >= 64) {
            high = low << (shift - 64);
            low = 0;
        } else if (shift > 0) {
            high = (high << shift) | (low >> (64 - shift));
            low <<= shift;
        }
        exponent -= shift;
    }
    return {exponent, high, low, a.negative};
}

// The product of two non-zero finite values, exact.
inline Unrounded productOf(Unpacked a, Unpacked b)
{
    const wide::U128 product = wide::multiply(a.significand, b.significand);
    // One bit to the left when the product lies in [2^126, 2^127): as likely as not, so
    // without a branch.
    const int shift = static_cast<int>(~product.high >> 63);
    return {a.exponent + b.exponent + 1 - shift,
            (product.high << shift) | ((product.low >> 63) & static_cast<unsigned>(shift)),
            product.low << shift, a.negative != b.negative};
}

// The quotient of two non-zero finite values with the significands' quotient and remainder from
// divideSignificands(high, low, divisor, &rest), which is called with a normalised divisor and
// high below it; the remainder is kept as the half bit and the sticky bit.
template <typename DivideSignificands>
inline Unrounded quotientOf(Unpacked a, Unpacked b, DivideSignificands divideSignificands)
{
    // The quotient of the significands scaled into [2^63, 2^64), with its remainder.
    // (Selected without branches: both cases are as likely as not.)
    const int larger = a.significand >= b.significand ? 1 : 0;
    std::uint64_t rest;
    const std::uint64_t quotient = divideSignificands(
        a.significand >> larger, larger != 0 ? a.significand << 63 : 0, b.significand, &rest);
    // The remainder as a fraction below the quotient: its half bit (2 rest against the divisor)
    // and whether more follows.
    const std::uint64_t other = b.significand - rest;
    const std::uint64_t fraction = (rest != 0 && rest >= other ? kIntegerBit : 0)
        | (rest != 0 && rest != other ? 1 : 0);
    return {a.exponent - b.exponent - 1 + larger, quotient, fraction, a.negative != b.negative};
}

// The bits of the double nearest to significand x 2^(exponent - 63) (significand normalised),
// ties to even, for a value whose rounding stays within the normal doubles.
inline std::uint64_t normalDoubleBits(bool negative, int exponent, std::uint64_t significand)
{
    // The 53-bit mantissa carries its leading bit into the exponent field, and a mantissa
    // rounded up to 2^53 carries one more, which is the next binade's exponent with a zero
    // fraction.
    const std::uint64_t mantissa = roundShifted(significand, 11);
    return (negative ? 1ULL << 63 : 0)
        + ((static_cast<std::uint64_t>(exponent + 1022) << 52) + mantissa);
}

// The significands' division (quotientOf) through the divisor's reciprocal.
struct ByReciprocal {
    std::uint64_t reciprocal;
    std::uint64_t operator()(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                             std::uint64_t *rest) const
    {
        return wide::divideByReciprocal(high, low, divisor, reciprocal, rest);
    }
};

// x / y with the significands' quotient and remainder from divideSignificands (quotientOf).
template <typename DivideSignificands>
inline Extended divideWith(Extended x, Extended y, DivideSignificands divideSignificands)
{
    const bool negative = x.isNegative() != y.isNegative();
    if (x.isInfinite())
        return Extended::infinity(negative);
    if (x.isZero() || y.isInfinite())
        return zero(negative);
    const Unrounded quotient = quotientOf(unpack(x), unpack(y), divideSignificands);
    return roundAndPack(negative, quotient.exponent, quotient.high, quotient.low);
}

}  // namespace detail

inline Extended Extended::fromDouble(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
    const std::uint16_t sign = negative ? Extended::kSignBit : 0;
    if (biased == 0x7FF)
        return infinity(negative);  // no NaN reaches the core
    if (biased == 0) {
        if (fraction == 0)
            return detail::zero(negative);
        const int shift = std::countl_zero(fraction);
        // fraction x 2^-1074 with its top bit moved to bit 63.
        const int exponent = 63 - shift - 1074;
        return {static_cast<std::uint16_t>(sign | (exponent + kBias)), fraction << shift};
    }
    return {static_cast<std::uint16_t>(sign | (biased - 1023 + kBias)),
            ((fraction | (1ULL << 52)) << 11)};
}

inline Extended Extended::fromInteger(std::uint64_t value)
{
    if (value == 0)
        return detail::zero(false);
    const int shift = std::countl_zero(value);
    return {static_cast<std::uint16_t>(63 - shift + kBias), value << shift};
}

inline Extended add(Extended x, Extended y)
{
    if (x.isInfinite())
        return x;
    if (y.isInfinite())
        return y;
    if (y.isZero()) {
        // x + 0 is x, and -0 + -0 is -0 while +0 + -0 is +0.
        if (x.isZero())
            return detail::zero(x.isNegative() && y.isNegative());
        return x;
    }
    if (x.isZero())
        return y;

    const detail::Unrounded sum = detail::sumOf(detail::unpack(x), detail::unpack(y));
    if (sum.high == 0)
        return detail::zero(false);  // x - x is +0 when rounding to nearest
    return detail::roundAndPack(sum.negative, sum.exponent, sum.high, sum.low);
}

inline Extended multiply(Extended x, Extended y)
{
    const bool negative = x.isNegative() != y.isNegative();
    if (x.isInfinite() || y.isInfinite())
        return Extended::infinity(negative);
    if (x.isZero() || y.isZero())
        return detail::zero(negative);
    const detail::Unrounded product = detail::productOf(detail::unpack(x), detail::unpack(y));
    return detail::roundAndPack(negative, product.exponent, product.high, product.low);
}

inline Extended divide(Extended x, Extended y)
{
    assert(!y.isZero());
    return detail::divideWith(x, y, wide::divide);
}

inline Extended divideByReciprocal(Extended x, Extended y, std::uint64_t reciprocal)
{
    [[maybe_unused]] const int biased = y.signAndExponent & Extended::kExponentMask;
    assert(biased != 0 && biased != Extended::kInfinityExponent
           && (y.significand & detail::kIntegerBit) != 0);
    assert(wide::reciprocal(y.significand) == reciprocal);
    return detail::divideWith(x, y, detail::ByReciprocal{reciprocal});
}

inline bool narrowToDouble(Extended x, double *result)
{
    if (x.isInfinite())
        return false;
    std::uint64_t bits = x.isNegative() ? 1ULL << 63 : 0;
    if (!x.isZero()) {
        const detail::Unpacked u = detail::unpack(x);
        if (u.exponent >= -1022) {
            if (u.exponent > 1023)
                return false;
            bits = detail::normalDoubleBits(x.isNegative(), u.exponent, u.significand);
            if ((bits & ~(1ULL << 63)) >= 0x7FFULL << 52)  // rounded up to 2^1024
                return false;
        } else {
            // Multiples of 2^-1074; rounding up to 2^52 of them gives the smallest normal
            // double, whose bits are the same number.
            bits |= detail::roundShifted(u.significand, -1011 - u.exponent);
        }
    }
    std::memcpy(result, &bits, sizeof bits);
    return true;
}

namespace unpacked {

inline Value fromInteger(std::uint64_t whole)
{
    const int shift = std::countl_zero(whole);
    return {false, 63 - shift, whole << shift};
}

inline Value fromDouble(double value)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
    if (biased == 0) [[unlikely]] {
        const int shift = std::countl_zero(fraction);
        return {negative, 63 - shift - 1074, fraction << shift};
    }
    return {negative, biased - 1023, (fraction | (1ULL << 52)) << 11};
}

inline Value negated(Value x) { return {!x.negative, x.exponent, x.significand}; }

namespace detail {
using namespace arif::detail;
inline Value unpackNormal(Extended x)
{
    return {false, x.signAndExponent - Extended::kBias, x.significand};
}
inline Value rounded(Unrounded u)
{
    bool carry;
    const std::uint64_t significand = roundByFraction(u.high, u.low, &carry);
    if (carry) [[unlikely]]
        return {u.negative, u.exponent + 1, kIntegerBit};
    return {u.negative, u.exponent, significand};
}
}  // namespace detail

inline Value add(Value x, Value y)
{
    const arif::detail::Unrounded sum = arif::detail::sumOf(x, y);
    if (sum.high == 0)
        return {false, arif::detail::kMinExponent, 0};  // outside narrowNormal's range
    return detail::rounded(sum);
}

inline Value multiply(Value x, Value y) { return detail::rounded(detail::productOf(x, y)); }

inline Value divide(Value x, Value y)
{
    return detail::rounded(detail::quotientOf(x, y, wide::divide));
}

inline Value multiply(Value x, Extended factor)
{
    assert(!factor.isNegative() && (factor.significand & arif::detail::kIntegerBit) != 0);
    return detail::rounded(detail::productOf(x, detail::unpackNormal(factor)));
}

inline Value divide(Value x, Extended divisor, std::uint64_t reciprocal)
{
    assert(!divisor.isNegative() && (divisor.significand & arif::detail::kIntegerBit) != 0);
    assert(wide::reciprocal(divisor.significand) == reciprocal);
    return detail::rounded(
        detail::quotientOf(x, detail::unpackNormal(divisor), detail::ByReciprocal{reciprocal}));
}

inline std::uint64_t roundToInteger(Value x)
{
    return arif::detail::roundShifted(x.significand, 63 - x.exponent);
}

inline bool narrowNormal(Value x, double *result)
{
    // Exponents up to 1022 cannot round up to 2^1024.
    if (x.exponent < -1022 || x.exponent > 1022)
        return false;
    *result = std::bit_cast<double>(
        arif::detail::normalDoubleBits(x.negative, x.exponent, x.significand));
    return true;
}

}  // namespace unpacked

inline std::uint64_t roundToInteger(Extended x)
{
    if (x.isZero())
        return 0;
    const detail::Unpacked u = detail::unpack(x);
    return detail::roundShifted(u.significand, 63 - u.exponent);
}

inline int binaryExponent(Extended x) { return detail::unpack(x).exponent; }

}  // namespace arif
