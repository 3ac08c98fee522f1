#pragma once
// Reading an operand text: one scan into its parts (core/OperandScan.h), then the fast path
// (core/OperandFastPath.h) or, where it declines, the general path (core/OperandGeneralPath.h)
// on the same parts. readExtended is convertOperand (core/Arithmetic.h) over any arithmetic,
// readOperand the conversion and narrowing in one step.
#include "core/DecimalSeparator.h"
#include "core/ExtendedArithmetic.h"
#include "core/FailureKind.h"
#include "core/OperandFastPath.h"
#include "core/OperandGeneralPath.h"
#include "core/OperandScan.h"

#include <string_view>

namespace arif::steps {

// The extended value of an operand text; false for a text that is not a number or overflows.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool readExtended(std::string_view text,
                                                const DecimalSeparator &separator,
                                                typename E::Value *value)
{
    OperandParts<E> parts;
    return scanOperand(text, separator, &parts) && extendedOfParts<E>(parts, value);
}

// The double of an operand's parts, by the fast path or else the general one.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline FailureKind readParts(const OperandParts<E> &parts, double *value)
{
    if (readByFastPath(parts, value))
        return FailureKind::None;
    return readByGeneralPath(parts, value);
}

// readOperand for a text that scanShortOperand did not take, out of line.
template <ExtendedArithmetic E>
[[gnu::noinline]] FailureKind readAnyOperand(std::string_view text,
                                             const DecimalSeparator &separator, double *value)
{
    OperandParts<E> parts;
    if (!scanAnyOperand(text, separator, &parts))
        return FailureKind::Conversion;
    return readParts(parts, value);
}

// Conversion and narrowing in one step. scanOperand written out: the short texts, most
// operands, are read with their parts in registers, while the other texts are scanned out of
// line.
template <ExtendedArithmetic E>
FailureKind readOperand(std::string_view text, const DecimalSeparator &separator, double *value)
{
    return scanShortOperand<E>(
        text, separator,
        [value](const OperandParts<E> &parts)
            __attribute__((always_inline)) { return readParts(parts, value); },
        [&] { return readAnyOperand<E>(text, separator, value); });
}

}  // namespace arif::steps
