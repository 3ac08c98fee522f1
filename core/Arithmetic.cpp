/*
 * Binds the templated steps to the software arithmetic and maps their outcomes to FailureKinds.
 * Calling convertOperand and then narrow gives the same double as readOperand, which tries
 * shortcuts first. No state is kept between calls.
 */
#include "core/Arithmetic.h"

#include "core/OperandFastPath.h"
#include "core/OperandReading.h"
#include "core/OperationSteps.h"
#include "core/SoftwareExtended.h"

namespace arif {

using Software = SoftwareExtended;
// The shortcuts the steps are to find in the software arithmetic.
static_assert(ScalesAndNarrows<Software> && NarrowsOperations<Software>);

bool operationFromSymbol(std::string_view symbol, Operation *operation)
{
    // Also keeps symbol[0] from being read on an empty view.
    if (symbol.size() != 1)
        return false;
    switch (symbol[0]) {
    case '+': *operation = Operation::Add; return true;
    case '-': *operation = Operation::Subtract; return true;
    case '*': *operation = Operation::Multiply; return true;
    case '/': *operation = Operation::Divide; return true;
    default: return false;
    }
}

FailureKind convertOperand(std::string_view text, const DecimalSeparator &separator,
                           Extended *value)
{
    // Malformed text and extended overflow both end as Conversion; "1e400" still fits here and
    // overflows only in narrow.
    return steps::readExtended<Software>(text, separator, value) ? FailureKind::None
                                                                 : FailureKind::Conversion;
}

FailureKind narrow(Extended value, double *result)
{
    return Software::narrow(value, result) ? FailureKind::None : FailureKind::Overflow;
}

FailureKind readOperand(std::string_view text, const DecimalSeparator &separator, double *value)
{
    // "12.5" becomes the integer 125 with scale -1; texts the shortcuts decline are parsed again
    // from the start.
    return steps::readOperand<Software>(text, separator, value);
}

FailureKind apply(Operation operation, double a, double b, double *result)
{
    // Zero or subnormal operands skip the shortcut, so a zero divisor is caught before divide,
    // which must not receive one.
    return steps::applyOperation<Software>(operation, a, b, result);
}

}  // namespace arif
