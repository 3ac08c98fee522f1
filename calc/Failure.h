#pragma once
// A failure ends the handler in which it arose and reaches the user as one message text.
// The calculator raises four kinds; each carries exactly the text the user is shown
// (before the error box adds its full stop).
#include <stdexcept>
#include <string>
#include <string_view>

namespace arif {

enum class FailureKind {
    None,
    Conversion,        // "'<text>' is not a valid floating point value"
    InvalidOperation,  // "Invalid floating point operation"
    DivisionByZero,    // "Floating point division by zero"
    Overflow,          // "Floating point overflow"
};

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string &message) : std::runtime_error(message) {}
    // The name of the failure's kind, as the last-resort box shows it.
    virtual const char *kindName() const noexcept { return "Failure"; }
};

class ConversionFailure : public Failure {
public:
    explicit ConversionFailure(std::string_view text);
    const char *kindName() const noexcept override { return "ConversionFailure"; }
};

class InvalidOperationFailure : public Failure {
public:
    InvalidOperationFailure();
    const char *kindName() const noexcept override { return "InvalidOperationFailure"; }
};

class DivisionByZeroFailure : public Failure {
public:
    DivisionByZeroFailure();
    const char *kindName() const noexcept override { return "DivisionByZeroFailure"; }
};

class OverflowFailure : public Failure {
public:
    OverflowFailure();
    const char *kindName() const noexcept override { return "OverflowFailure"; }
};

// The message of a failure of the given kind; text is the operand text for Conversion.
std::string failureMessage(FailureKind kind, std::string_view text = {});

// Throws the failure of the given kind (nothing for None).
void raiseFailure(FailureKind kind, std::string_view text = {});

}  // namespace arif
