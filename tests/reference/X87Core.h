#pragma once
// The calculator's steps computed with the x87 unit's 80-bit long double instead of the
// software extended arithmetic: the reference that the software is compared with, bit for bit
// in the tests and for speed in the benchmarks. Built only where long double is the x87 format.
#include "core/Arithmetic.h"
#include "core/Evaluation.h"
#include "core/Extended.h"
#include "core/ResultFormat.h"

#include <string_view>

namespace arif::x87 {

// The bits of a long double in the software type's layout.
Extended bitsOf(long double value);
long double fromBits(Extended value);

// The core's functions of the same names (Arithmetic.h, ResultFormat.h), on long double.
FailureKind convertOperand(std::string_view text, const DecimalSeparator &separator,
                           long double *value);
FailureKind readOperand(std::string_view text, const DecimalSeparator &separator, double *value);
FailureKind narrow(long double value, double *result);
FailureKind apply(Operation operation, double a, double b, double *result);
DecimalDigits decimalDigits(double value);
std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out);

// An evaluation's steps on long double, for an Evaluation or the evaluator.
inline constexpr Engine engine{&readOperand, &apply, &formatResultTo};

}  // namespace arif::x87
