/*
 * Multiplies and divides 128-bit quantities with 64-bit operations alone, and computes the
 * reciprocal that lets repeated divisions by one divisor use multiplications instead.
 */
#include "core/Extended.h"

#include <bit>

namespace arif::wide {

U128 multiplyPortable(std::uint64_t x, std::uint64_t y)
{
    constexpr std::uint64_t kLow32 = 0xFFFFFFFFULL;
    const std::uint64_t x0 = x & kLow32, x1 = x >> 32;
    const std::uint64_t y0 = y & kLow32, y1 = y >> 32;
    const std::uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    // Three terms below 2^32 cannot overflow here, and the upper half is the carry into the high
    // word: two factors of 2^64 - 1 give a middle of 2^32, a carry of 1.
    const std::uint64_t middle = (p00 >> 32) + (p01 & kLow32) + (p10 & kLow32);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kLow32)};
}

// Long division in base 2^32 with a normalised divisor: two quotient digits, each estimated
// from the top digits and corrected at most twice.
std::uint64_t dividePortable(std::uint64_t high, std::uint64_t low, std::uint64_t divisor,
                             std::uint64_t *rest)
{
    constexpr std::uint64_t kBase = 1ULL << 32;
    // Since high is below the divisor, the divisor is not zero, shift is at most 63 and high <<
    // shift loses no bits.
    const int shift = std::countl_zero(divisor);
    const std::uint64_t v = divisor << shift;
    const std::uint64_t v1 = v >> 32, v0 = v & (kBase - 1);
    // Shift 0 is handled apart because shifting a 64-bit value by 64 is undefined.
    const std::uint64_t u32 = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
    const std::uint64_t u10 = low << shift;
    const std::uint64_t u1 = u10 >> 32, u0 = u10 & (kBase - 1);

    std::uint64_t q1 = u32 / v1;
    std::uint64_t estimateRest = u32 - q1 * v1;
    while (q1 >= kBase || q1 * v0 > ((estimateRest << 32) | u1)) {
        --q1;
        estimateRest += v1;
        // From 2^32 on, the rest exceeds what any one-digit estimate times v0 can reach, and
        // shifting it left by 32 would lose its top bit.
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

// Dropping 2^64 from the full quotient makes it fit one word: a divisor of 2^63 gives 2^64 - 1.
std::uint64_t reciprocal(std::uint64_t divisor)
{
    // 2^128 - 1 - 2^64 divisor is (2^64 - 1 - divisor, 2^64 - 1), and its high half is below
    // the divisor.
    std::uint64_t rest;
    return divide(~divisor, ~std::uint64_t{0}, divisor, &rest);
}

std::uint64_t divideByReciprocalPortable(std::uint64_t high, std::uint64_t low,
                                         std::uint64_t divisor, std::uint64_t reciprocal,
                                         std::uint64_t *rest)
{
    return detail::divideByReciprocalWith<multiplyPortable>(high, low, divisor, reciprocal, rest);
}

}  // namespace arif::wide
