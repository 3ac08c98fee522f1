#pragma once
// The four operations on doubles over any extended arithmetic: the exact result rounded to
// extended, then narrowed, with the failures of apply (core/Arithmetic.h).
#include "core/Arithmetic.h"
#include "core/ExtendedArithmetic.h"
#include "core/FailureKind.h"

#include <concepts>

namespace arif {

// A shortcut: for finite a and b, narrowOperation(op, a, b, &d) sets d to the double of the
// operation's rounded result on fromDouble(a) and fromDouble(b), and is true; or is false
// (nothing written), always where that is not a normal double or an operand is zero or
// subnormal, and as the arithmetic chooses elsewhere.
template <typename E>
concept NarrowsOperations = requires(Operation operation, double a, double b, double *result)
{
    {
        E::narrowOperation(operation, a, b, result)
        } -> std::same_as<bool>;
};

namespace steps {

// a op b: the exact result rounded to extended, then narrowed.
template <ExtendedArithmetic E>
FailureKind applyOperation(Operation operation, double a, double b, double *result)
{
    if constexpr (NarrowsOperations<E>) {
        if (E::narrowOperation(operation, a, b, result))
            return FailureKind::None;
    }
    const typename E::Value x = E::fromDouble(a);
    const typename E::Value y = E::fromDouble(b);
    typename E::Value rounded;
    switch (operation) {
    case Operation::Add: rounded = E::add(x, y); break;
    case Operation::Subtract: rounded = E::add(x, E::negate(y)); break;
    case Operation::Multiply: rounded = E::multiply(x, y); break;
    case Operation::Divide:
        if (E::isZero(y))
            return E::isZero(x) ? FailureKind::InvalidOperation : FailureKind::DivisionByZero;
        rounded = E::divide(x, y);
        break;
    default: return FailureKind::InvalidOperation;
    }
    return E::narrow(rounded, result) ? FailureKind::None : FailureKind::Overflow;
}

}  // namespace steps
}  // namespace arif
