#pragma once
// The general path of reading an operand: its parts (core/OperandScan.h) to the extended
// value by the conversion rule of convertOperand (core/Arithmetic.h), then to the double.
//
// Accepts: the parts of any text that is a number, whatever the fast path (core/
// OperandFastPath.h) declined: a mantissa of any length, any power of ten, a double at or
// beyond the ends of the normal range.
// Guarantees: every step rounded as the rule says, from the primitives of the arithmetic
// alone; the text is not read again.
// Declines: never. It fails, as convertOperand does, when the mantissa or the scaled value
// overflows the extended range, and as narrowing does when the double would.
#include "core/ExtendedArithmetic.h"
#include "core/FailureKind.h"
#include "core/OperandScan.h"

#include <cstdint>

namespace arif::steps {

// The extended value of a mantissa scaled by 10^scale, negated when negative is set; false
// when the mantissa or the scaled value overflows.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool scaledMantissa(typename E::Value mantissa, std::int64_t scale,
                                                  bool negative, typename E::Value *value)
{
    const typename E::Value result = scaleByPowerOfTen<E>(mantissa, scale);
    // An overflow anywhere on the way leaves an infinity, which no later step undoes.
    if (E::isInfinite(mantissa) || E::isInfinite(result))
        return false;
    *value = negative ? E::negate(result) : result;
    return true;
}

// The extended value of an operand's parts; false when it overflows.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool extendedOfParts(const OperandParts<E> &parts,
                                                   typename E::Value *value)
{
    return scaledMantissa<E>(parts.mantissa.value(), parts.scale, parts.negative, value);
}

// scaledMantissa, then narrowed: a conversion failure, an overflow, or the double. Out of
// line, and given the parts' values rather than the parts, so that the callers' parts stay in
// registers.
template <ExtendedArithmetic E>
[[gnu::noinline]] FailureKind narrowScaledMantissa(typename E::Value mantissa, std::int64_t scale,
                                                   bool negative, double *value)
{
    typename E::Value extended;
    if (!scaledMantissa<E>(mantissa, scale, negative, &extended))
        return FailureKind::Conversion;
    return E::narrow(extended, value) ? FailureKind::None : FailureKind::Overflow;
}

// The parts' double, or the failure: a conversion failure or an overflow.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline FailureKind readByGeneralPath(const OperandParts<E> &parts,
                                                            double *value)
{
    return narrowScaledMantissa<E>(parts.mantissa.value(), parts.scale, parts.negative, value);
}

}  // namespace arif::steps
