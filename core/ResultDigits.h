#pragma once
// The digits of a result over any extended arithmetic: 18 digits of the magnitude formed in
// extended arithmetic, rounded to 15 by the 16th digit alone (half away from zero), trailing
// zeros removed; the result text is laid out from them by core/ResultFormat.h.
#include "core/ExtendedArithmetic.h"
#include "core/ResultFormat.h"

#include <concepts>
#include <cstdint>

namespace arif {

// A shortcut: for a positive finite d and -512 < n < 512 that make the result below 2^64,
// scaledToInteger(d, n) is roundToInteger(scaleByPowerOfTen(fromDouble(d), n)).
template <typename E>
concept ScalesToInteger = requires(double d, int n)
{
    {
        E::scaledToInteger(d, n)
        } -> std::same_as<std::uint64_t>;
};

namespace steps {

// The digits of a result.
template <ExtendedArithmetic E>
DecimalDigits digitsOf(double value)
{
    DecimalDigits form;
    if (value == 0.0)
        return form;

    // The magnitude, widened exactly (a subnormal double becomes a normal extended value).
    const double magnitude = value < 0.0 ? -value : value;
    // 2^e2 <= |x| < 2^(e2+1), subnormals included.
    const int e2 = E::binaryExponent(E::fromDouble(magnitude));
    // 19728 / 65536 lies just below log10(2); the shift floors toward minus infinity.
    int exponent = ((e2 * 19728) >> 16) + 1;

    // |18 - exponent| < 512, where the scaling's split of the power is units[n % 32] and then
    // thirtytwos[n / 32] when n >= 32. The result lies below 10^19 < 2^64, so an integer holds
    // it; every integer below 2^64 is an extended value.
    constexpr std::uint64_t kTen15 = 1000000000000000ULL;
    constexpr std::uint64_t kTen17 = 100000000000000000ULL;
    constexpr std::uint64_t kTen18 = 1000000000000000000ULL;
    std::uint64_t whole;
    if constexpr (ScalesToInteger<E>)
        whole = E::scaledToInteger(magnitude, 18 - exponent);
    else
        whole = E::roundToInteger(scaleByPowerOfTen<E>(E::fromDouble(magnitude), 18 - exponent));
    if (whole >= kTen18) {
        whole = E::roundToInteger(divideByPower<E, PowerTable::Units>(E::fromInteger(whole), 1));
        ++exponent;
    }
    if (whole < kTen17) {
        whole = whole * 10;  // exact: below 10^18
        --exponent;
    }

    std::uint64_t fifteen = whole / 1000;
    const unsigned sixteenth = static_cast<unsigned>((whole / 100) % 10);
    fifteen += sixteenth >= 5 ? 1 : 0;  // without a branch: as likely as not
    if (fifteen == kTen15) {  // only by rounding up
        fifteen = 1;
        ++exponent;
    }
    // The trailing zeros off, the largest powers first (below 10^15 there are at most 14).
    if (fifteen % 100000000 == 0)
        fifteen /= 100000000;
    if (fifteen % 10000 == 0)
        fifteen /= 10000;
    if (fifteen % 100 == 0)
        fifteen /= 100;
    if (fifteen % 10 == 0)
        fifteen /= 10;

    // The digits from the last, two at a time.
    char buffer[16];
    int start = 16;
    while (fifteen >= 10) {
        const auto pair = static_cast<unsigned>(fifteen % 100);
        fifteen /= 100;
        buffer[--start] = static_cast<char>('0' + pair % 10);
        buffer[--start] = static_cast<char>('0' + pair / 10);
    }
    if (fifteen != 0)
        buffer[--start] = static_cast<char>('0' + fifteen);
    const int count = 16 - start;
    for (int k = 0; k < count; ++k)
        form.digits[k] = buffer[start + k];
    form.count = count;
    form.exponent = exponent;
    form.negative = value < 0.0;
    return form;
}

}  // namespace steps
}  // namespace arif
