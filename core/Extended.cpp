#include "Extended.h"

#include <bit>
#include <cstring>

namespace arif {

namespace wide {

U128 multiplyPortable(std::uint64_t x, std::uint64_t y)
{
    constexpr std::uint64_t kLow32 = 0xFFFFFFFFULL;
    const std::uint64_t x0 = x & kLow32, x1 = x >> 32;
    const std::uint64_t y0 = y & kLow32, y1 = y >> 32;
    const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kLow32)};
}

U128 multiply(std::uint64_t x, std::uint64_t y)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    return multiplyPortable(x, y);
#endif
}

// Long division in base 2^32 with a normalised divisor: two quotient digits, each estimated
// from the top digits and corrected at most twice.
std::uint64_t dividePortable(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                             std::uint64_t *rest)
{
    constexpr std::uint64_t kBase = 1ULL << 32;
    const int shift = std::countl_zero(divisor);
    const std::uint64_t v = divisor << shift;
    const std::uint64_t v1 = v >> 32, v0 = v & (kBase - 1);
    const std::uint64_t u32 = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
    const std::uint64_t u10 = low << shift;
    const std::uint64_t u1 = u10 >> 32, u0 = u10 & (kBase - 1);

    std::uint64_t q1 = u32 / v1;
    std::uint64_t estimateRest = u32 - q1 * v1;
    while (q1 >= kBase || q1 * v0 > ((estimateRest << 32) | u1)) {
        --q1;
        estimateRest += v1;
        if (estimateRest >= kBase)
            break;
    }
    const std::uint64_t u21 = (u32 << 32) + u1 - q1 * v;  // modulo 2^64, fits by construction

    std::uint64_t q0 = u21 / v1;
    estimateRest = u21 - q0 * v1;
    while (q0 >= kBase || q0 * v0 > ((estimateRest << 32) | u0)) {
        --q0;
        estimateRest += v1;
        if (estimateRest >= kBase)
            break;
    }
    *rest = ((u21 << 32) + u0 - q0 * v) >> shift;
    return (q1 << 32) + q0;
}

std::uint64_t divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                     std::uint64_t *rest)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
    *rest = static_cast<std::uint64_t>(dividend % divisor);
    return static_cast<std::uint64_t>(dividend / divisor);
#else
    return dividePortable(high, low, divisor, rest);
#endif
}

}  // namespace wide

namespace {

constexpr std::uint64_t kIntegerBit = 1ULL << 63;
constexpr int kMinExponent = 1 - Extended::kBias;   // of the normal values: -16382
constexpr int kMaxExponent = Extended::kBias;       // 16383

// A finite value as sign, exponent and significand: significand x 2^(exponent - 63), the
// significand normalised (bit 63 set) unless the value is zero.
struct Unpacked {
    bool negative;
    int exponent;
    std::uint64_t significand;
};

Unpacked unpack(Extended x)
{
    const int biased = x.signAndExponent & 0x7FFF;
    Unpacked u{x.isNegative(), biased - Extended::kBias, x.significand};
    if (biased == 0 && x.significand != 0) {
        const int shift = std::countl_zero(x.significand);
        u.significand <<= shift;
        u.exponent = kMinExponent - shift;
    }
    return u;
}

Extended zero(bool negative) { return {static_cast<std::uint16_t>(negative ? 0x8000 : 0), 0}; }

// (high, low) shifted right by count bits; the bits shifted out leave a 1 in the lowest bit
// (they matter only as zero or not).
void shiftRightSticky(std::uint64_t &high, std::uint64_t &low, int count)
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
std::uint64_t roundByFraction(std::uint64_t high, std::uint64_t low, bool *carry)
{
    const bool half = (low >> 63) != 0;
    const bool above = (low << 1) != 0;
    *carry = false;
    if (half && (above || (high & 1) != 0)) {
        ++high;
        *carry = high == 0;
    }
    return high;
}

// The value (high + low / 2^64) x 2^(exponent - 63), high normalised, rounded to the format.
Extended roundAndPack(bool negative, int exponent, std::uint64_t high, std::uint64_t low)
{
    const std::uint16_t sign = negative ? 0x8000 : 0;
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
std::uint64_t roundShifted(std::uint64_t x, int count)
{
    std::uint64_t high = x, low = 0;
    shiftRightSticky(high, low, count);
    bool carry;
    return roundByFraction(high, low, &carry);
}

}  // namespace

Extended Extended::fromDouble(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((1ULL << 52) - 1);
    const std::uint16_t sign = negative ? 0x8000 : 0;
    if (biased == 0x7FF)
        return infinity(negative);  // no NaN reaches the core
    if (biased == 0) {
        if (fraction == 0)
            return zero(negative);
        const int shift = std::countl_zero(fraction);
        // fraction x 2^-1074 with its top bit moved to bit 63.
        const int exponent = 63 - shift - 1074;
        return {static_cast<std::uint16_t>(sign | (exponent + kBias)), fraction << shift};
    }
    return {static_cast<std::uint16_t>(sign | (biased - 1023 + kBias)),
            ((fraction | (1ULL << 52)) << 11)};
}

Extended Extended::fromInteger(std::uint64_t value)
{
    if (value == 0)
        return zero(false);
    const int shift = std::countl_zero(value);
    return {static_cast<std::uint16_t>(63 - shift + kBias), value << shift};
}

Extended add(Extended x, Extended y)
{
    if (x.isInfinite())
        return x;
    if (y.isInfinite())
        return y;
    if (y.isZero()) {
        // x + 0 is x, and -0 + -0 is -0 while +0 + -0 is +0.
        if (x.isZero())
            return zero(x.isNegative() && y.isNegative());
        return x;
    }
    if (x.isZero())
        return y;

    Unpacked a = unpack(x);
    Unpacked b = unpack(y);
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
            return zero(false);  // x - x is +0 when rounding to nearest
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
    return roundAndPack(a.negative, exponent, high, low);
}

Extended multiply(Extended x, Extended y)
{
    const bool negative = x.isNegative() != y.isNegative();
    if (x.isInfinite() || y.isInfinite())
        return Extended::infinity(negative);
    if (x.isZero() || y.isZero())
        return zero(negative);
    const Unpacked a = unpack(x);
    const Unpacked b = unpack(y);
    wide::U128 product = wide::multiply(a.significand, b.significand);
    int exponent = a.exponent + b.exponent + 1;
    if ((product.high & kIntegerBit) == 0) {  // the product lies in [2^126, 2^127)
        product.high = (product.high << 1) | (product.low >> 63);
        product.low <<= 1;
        --exponent;
    }
    return roundAndPack(negative, exponent, product.high, product.low);
}

Extended divide(Extended x, Extended y)
{
    const bool negative = x.isNegative() != y.isNegative();
    if (x.isInfinite())
        return Extended::infinity(negative);
    if (x.isZero() || y.isInfinite())
        return zero(negative);
    const Unpacked a = unpack(x);
    const Unpacked b = unpack(y);
    // The quotient of the significands scaled into [2^63, 2^64), with its remainder.
    std::uint64_t rest;
    std::uint64_t quotient;
    int exponent;
    if (a.significand >= b.significand) {
        quotient = wide::divide(a.significand >> 1, a.significand << 63, b.significand, &rest);
        exponent = a.exponent - b.exponent;
    } else {
        quotient = wide::divide(a.significand, 0, b.significand, &rest);
        exponent = a.exponent - b.exponent - 1;
    }
    // The remainder as a fraction below the quotient: its half bit and whether more follows.
    std::uint64_t fraction = 0;
    if (rest != 0) {
        const std::uint64_t other = b.significand - rest;  // 2 rest against the divisor
        if (rest > other)
            fraction = kIntegerBit | 1;
        else if (rest == other)
            fraction = kIntegerBit;
        else
            fraction = 1;
    }
    return roundAndPack(negative, exponent, quotient, fraction);
}

bool narrowToDouble(Extended x, double *result)
{
    if (x.isInfinite())
        return false;
    std::uint64_t bits = x.isNegative() ? 1ULL << 63 : 0;
    if (!x.isZero()) {
        const Unpacked u = unpack(x);
        if (u.exponent >= -1022) {
            std::uint64_t mantissa = roundShifted(u.significand, 11);
            int exponent = u.exponent;
            if (mantissa == 1ULL << 53) {
                mantissa >>= 1;
                ++exponent;
            }
            if (exponent > 1023)
                return false;
            bits |= (static_cast<std::uint64_t>(exponent + 1023) << 52)
                    | (mantissa & ((1ULL << 52) - 1));
        } else {
            // Multiples of 2^-1074; rounding up to 2^52 of them gives the smallest normal
            // double, whose bits are the same number.
            bits |= roundShifted(u.significand, -1011 - u.exponent);
        }
    }
    std::memcpy(result, &bits, sizeof bits);
    return true;
}

std::uint64_t roundToInteger(Extended x)
{
    if (x.isZero())
        return 0;
    const Unpacked u = unpack(x);
    return roundShifted(u.significand, 63 - u.exponent);
}

int binaryExponent(Extended x) { return unpack(x).exponent; }

}  // namespace arif
