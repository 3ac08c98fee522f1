#pragma once
// The arithmetic core: operand texts to extended values, extended values to doubles, and the
// four operations on doubles. Every value is rounded twice, first to the 64-bit significand of
// the extended format and then to a double, so a result is the same on every run and machine.
//
// Failures are detected by explicit tests of the values, never by floating-point traps, and
// returned as a FailureKind; on a failure the output is left untouched.
#include "core/DecimalSeparator.h"
#include "core/Extended.h"
#include "core/FailureKind.h"

#include <string_view>

namespace arif {

enum class Operation { Add, Subtract, Multiply, Divide };

// The operation for "+", "-", "*" or "/"; false for any other text.
bool operationFromSymbol(std::string_view symbol, Operation *operation);

// Reads an operand text of this form, the whole text, nothing trimmed:
//   blanks* [+|-] digits* [separator digits*] [(E|e) [+|-] digits*] blanks*
// where a blank is the space U+0020 only, a digit is 0-9 only, and the mantissa has at least one
// digit or the separator ("." alone, "5." and ".5" are numbers; "", "+" and "e5" are not).
// Exponent digits are taken until their running value reaches 500, so exponents up to 4999 are
// read (with any leading zeros) and "1e5000" is not a number. "1e" is 1.
//
// The mantissa digits form one integer, accumulated as acc = acc * 10 + digit with each step
// rounded to extended; it is then scaled by the extended powers of ten 10^(n mod 32),
// 10^(32 ((n div 32) mod 16)) and 10^(512 (n div 512)) in turn, each product or quotient
// rounded (n <= -5120 gives +0 at once); a "-" sign negates last, so "-0" is a negative zero.
// An accumulator or scaled value beyond the extended range is a conversion failure ("1e4999");
// one below it underflows quietly ("1e-4999" is 0).
FailureKind convertOperand(std::string_view text, const DecimalSeparator &separator,
                           Extended *value);

// The double nearest to an extended value (ties to even, gradual underflow); an overflow
// failure when the rounded magnitude reaches 2^1024.
FailureKind narrow(Extended value, double *result);

// Conversion and narrowing in one step, as an evaluation reads an operand: a conversion
// failure, an overflow, or the double. Much faster than the two steps apart.
FailureKind readOperand(std::string_view text, const DecimalSeparator &separator, double *value);

// a op b: the exact result rounded to extended, then narrowed. A zero b in a division is an
// invalid operation when a is a zero too (either sign), a division by zero otherwise.
FailureKind apply(Operation operation, double a, double b, double *result);

}  // namespace arif
