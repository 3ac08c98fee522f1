#pragma once
// The one rule by which a result becomes text: at most 15 significant digits, taken from an
// 18-digit intermediate formed in extended arithmetic and rounded by its 16th digit alone,
// half away from zero. Fixed notation when 0.0001 <= |rounded value| < 1e15, otherwise
// scientific with "E", an optional "-" and no padding. No thousands separator, no plus sign,
// no blanks, no trailing zeros.
//
//   0.1 + 0.2          -> "0.3"            10 / 3 with ","  -> "3,33333333333333"
//   999999999999999.5  -> "1E15"           1.5e-7           -> "1.5E-7"
//   -0.0               -> "0"              2^-1074          -> "4.94065645841247E-324"
//
// It never fails for a finite double; what it returns for an infinity or a NaN is unspecified.
#include "core/DecimalSeparator.h"

#include <string>

namespace arif {

// The decimal form of a finite non-zero value: 0.D x 10^exponent with 1 to 15 digits, the
// first and last never '0'. Zero has no digits.
struct DecimalDigits {
    bool negative = false;
    int exponent = 0;
    char digits[18] = {};
    int count = 0;
};

DecimalDigits decimalDigits(double value);

// Writes the text into out (at most 22 characters plus up to 3 extra bytes for a multi-byte
// separator) and returns its length in bytes.
std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out);

// The text of a decimal form, written as formatResultTo does.
std::size_t layOutDigits(const DecimalDigits &form, const DecimalSeparator &separator, char *out);

std::string FormatResult(double value, const DecimalSeparator &separator);

}  // namespace arif
