/*
 * Turns a FailureKind into the matching exception: each constructor takes its message from
 * failureMessage, and raiseFailure chooses the class to throw.
 */
#include "failures/Failure.h"

namespace arif {

ConversionFailure::ConversionFailure(std::string_view text)
    : Failure(failureMessage(FailureKind::Conversion, text))
{
}

InvalidOperationFailure::InvalidOperationFailure()
    : Failure(failureMessage(FailureKind::InvalidOperation))
{
}

DivisionByZeroFailure::DivisionByZeroFailure()
    : Failure(failureMessage(FailureKind::DivisionByZero))
{
}

OverflowFailure::OverflowFailure() : Failure(failureMessage(FailureKind::Overflow)) {}

void raiseFailure(FailureKind kind, std::string_view text)
{
    switch (kind) {
    // None returns normally, so a caller can pass on whatever kind it holds; only Conversion makes
    // use of text.
    case FailureKind::None: return;
    case FailureKind::Conversion: throw ConversionFailure(text);
    case FailureKind::InvalidOperation: throw InvalidOperationFailure();
    case FailureKind::DivisionByZero: throw DivisionByZeroFailure();
    case FailureKind::Overflow: throw OverflowFailure();
    }
}

}  // namespace arif
