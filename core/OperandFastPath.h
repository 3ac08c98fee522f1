#pragma once
// The fast path of reading an operand: its parts (core/OperandScan.h) straight to the double.
//
// Accepts: parts whose mantissa is still the integer below 2^64 (at most nineteen or twenty
// digits) and whose power of ten lies strictly between -512 and 512, so that at most two
// entries of the power table scale it.
// Guarantees: the double is bit for bit the one the general path (core/OperandGeneralPath.h)
// gives for the same parts, the sign of a zero included; nothing is written when it declines.
// Declines: parts outside what it accepts, and a double that would be subnormal or overflow,
// or (as the arithmetic's shortcut chooses) normal but close to the ends of the range: those
// go to the general path.
#include "core/ExtendedArithmetic.h"
#include "core/OperandScan.h"

#include <cmath>
#include <concepts>
#include <cstdint>

namespace arif {

// A shortcut: for -512 < n < 512, narrowScaled(whole, n, negative, &d) sets d to the double of
// scaleByPowerOfTen(fromInteger(whole), n), negated when negative is set, and is true; or is
// false (nothing written) when that double would not be zero or normal, and perhaps when it
// would be normal but close to the ends of the range.
template <typename E>
concept ScalesAndNarrows = requires(std::uint64_t whole, int n, bool negative, double *result)
{
    {
        E::narrowScaled(whole, n, negative, result)
        } -> std::same_as<bool>;
};

namespace steps {

// The parts' double, and true; or false, nothing written, where the fast path declines.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool readByFastPath(const OperandParts<E> &parts, double *value)
{
    if (!parts.mantissa.exact() || parts.scale <= -512 || parts.scale >= 512)
        return false;
    const std::uint64_t whole = parts.mantissa.whole();
    const int n = static_cast<int>(parts.scale);
    if constexpr (ScalesAndNarrows<E>) {
        return E::narrowScaled(whole, n, parts.negative, value);
    } else {
        // From the primitives: the general path's steps without its checks for an overflow,
        // which two entries of the table cannot reach from below 2^64.
        const typename E::Value scaled = scaleByPowerOfTen<E>(E::fromInteger(whole), n);
        double narrowed;
        if (!E::narrow(parts.negative ? E::negate(scaled) : scaled, &narrowed)
            || (!std::isnormal(narrowed) && narrowed != 0.0))
            return false;
        *value = narrowed;
        return true;
    }
}

}  // namespace steps
}  // namespace arif
