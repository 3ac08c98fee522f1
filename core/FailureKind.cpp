/*
 * Turns a failure kind into its message; only a conversion failure uses the operand text.
 */
#include "core/FailureKind.h"

namespace arif {

std::string failureMessage(FailureKind kind, std::string_view text)
{
    switch (kind) {
    case FailureKind::None: return {};
    case FailureKind::Conversion: {
        std::string message;
        // The appends add 38 characters around the text, so 42 suffices without reallocation.
        message.reserve(text.size() + 42);
        message += '\'';
        message += text;
        message += "' is not a valid floating point value";
        return message;
    }
    case FailureKind::InvalidOperation: return "Invalid floating point operation";
    case FailureKind::DivisionByZero: return "Floating point division by zero";
    case FailureKind::Overflow: return "Floating point overflow";
    }
    // Reached only by a value that is no enumerator.
    return {};
}

}  // namespace arif
