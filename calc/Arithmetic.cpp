/*
 * Turns operand text into numbers and applies one of four operations to two doubles, with the
 * parsing and arithmetic done by the steps templates on SoftwareExtended. The try functions return
 * a FailureKind and write through a pointer; their counterparts hand that kind to raiseFailure and
 * give back the value. No state is kept between calls.
 */
#include "Arithmetic.h"

#include "CoreSteps.h"

namespace arif {

using Software = SoftwareExtended;

bool operationFromSymbol(std::string_view symbol, Operation *operation)
{
    // An empty or longer symbol such as "+-" is refused, and *operation then stays unwritten, so
    // callers must test the result first.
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

FailureKind tryConvertOperand(std::string_view text, const DecimalSeparator &separator,
                              Extended *value)
{
    // readExtended yields only a bool, so every refusal becomes Conversion; tryReadOperand passes
    // on the kind it gets.
    return steps::readExtended<Software>(text, separator, value) ? FailureKind::None
                                                                  : FailureKind::Conversion;
}

FailureKind tryReadOperand(std::string_view text, const DecimalSeparator &separator,
                           double *value)
{
    return steps::readOperand<Software>(text, separator, value);
}

Extended convertOperand(std::string_view text, const DecimalSeparator &separator)
{
    Extended value;
    const FailureKind failure = tryConvertOperand(text, separator, &value);
    if (failure != FailureKind::None)
        raiseFailure(failure, text);
    return value;
}

FailureKind tryNarrow(Extended value, double *result)
{
    return narrowToDouble(value, result) ? FailureKind::None : FailureKind::Overflow;
}

double narrow(Extended value)
{
    double result = 0.0;
    // Called on success too, so raiseFailure must return normally for FailureKind::None.
    raiseFailure(tryNarrow(value, &result));
    return result;
}

FailureKind tryApply(Operation operation, double a, double b, double *result)
{
    return steps::applyOperation<Software>(operation, a, b, result);
}

double apply(Operation operation, double a, double b)
{
    double result = 0.0;
    raiseFailure(tryApply(operation, a, b, &result));
    return result;
}

void Evaluation::storeOperand(std::string_view text, const DecimalSeparator &separator,
                              double *slot)
{
    raiseFailure(tryReadOperand(text, separator, slot), text);
}

}  // namespace arif
