/*
 * Turns a failure kind into the text the user reads and, on request, into a thrown exception. The
 * exception constructors take their text from failureMessage, so a failure handed back as a kind
 * and one thrown read the same.
 */
#include "Failure.h"

namespace arif {

std::string failureMessage(FailureKind kind, std::string_view text)
{
    switch (kind) {
    case FailureKind::None:
        return {};
    case FailureKind::Conversion: {
        std::string message;
        // The fixed parts take 38 bytes, one quote before the text and 37 characters after it, so
        // 42 spares the appends a reallocation.
        message.reserve(text.size() + 42);
        message += '\'';
        message += text;
        message += "' is not a valid floating point value";
        return message;
    }
    case FailureKind::InvalidOperation:
        return "Invalid floating point operation";
    case FailureKind::DivisionByZero:
        return "Floating point division by zero";
    case FailureKind::Overflow:
        return "Floating point overflow";
    }
    // Reached only with a value that is none of the enumerators.
    return {};
}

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
    case FailureKind::None:
        return;
    case FailureKind::Conversion:
        // The exception's message copies the text, so the view need only last until the throw.
        throw ConversionFailure(text);
    case FailureKind::InvalidOperation:
        throw InvalidOperationFailure();
    case FailureKind::DivisionByZero:
        throw DivisionByZeroFailure();
    case FailureKind::Overflow:
        throw OverflowFailure();
    }
}

}  // namespace arif
