#pragma once
// The program's failures: exceptions that carry one message and end the handler in which they
// arose; the window layer catches them and shows the message. The calculator's four kinds are
// the core's FailureKind, raised by the calculator window; the picture code adds its own.
#include "core/FailureKind.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace arif {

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

// Throws the failure of the given kind (nothing for None); text is the operand text of a
// conversion failure.
void raiseFailure(FailureKind kind, std::string_view text = {});

}  // namespace arif
