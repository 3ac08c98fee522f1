#pragma once
// The ways a calculation can fail, each with exactly the text the user is shown (before the
// error box adds its full stop). The core reports a failure as its kind and throws nothing; the
// calculator window turns a kind into the failure it raises (failures/Failure.h).
#include <string>
#include <string_view>

namespace arif {

enum class FailureKind {
    None,
    Conversion,  // "'<text>' is not a valid floating point value"
    InvalidOperation,  // "Invalid floating point operation"
    DivisionByZero,  // "Floating point division by zero"
    Overflow,  // "Floating point overflow"
};

// The message of a failure of the given kind; text is the operand text for Conversion.
std::string failureMessage(FailureKind kind, std::string_view text = {});

}  // namespace arif
