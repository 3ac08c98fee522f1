#pragma once
// SoftwareExtended: the core's extended arithmetic, the primitives of ExtendedArithmetic on the
// software type of core/Extended.h (64-bit integers only, the same bits on every processor),
// with the power table of core/PowersOfTen.inc. Its shortcuts (divideByUnit and the like,
// narrowScaled, scaledToInteger, narrowOperation) keep values unpacked from one step to the
// next; each gives exactly what the steps computed from the primitives give, and the steps
// that use them say so where they detect them.
#include "core/Arithmetic.h"
#include "core/Extended.h"
#include "core/ExtendedArithmetic.h"

#include <bit>
#include <cstdint>

namespace arif {

struct SoftwareExtended {
    using Value = Extended;
#include "core/PowersOfTen.inc"
    static constexpr const Value *units = kPow10Units;
    static constexpr const Value *thirtytwos = kPow10Thirtytwos;
    static constexpr const Value *fiveTwelves = kPow10FiveTwelves;

    static Value fromInteger(std::uint64_t v) { return Extended::fromInteger(v); }
    static Value fromDouble(double v) { return Extended::fromDouble(v); }
    static Value add(Value x, Value y) { return arif::add(x, y); }
    static Value multiply(Value x, Value y) { return arif::multiply(x, y); }
    static Value divide(Value x, Value y) { return arif::divide(x, y); }
    static Value negate(Value x) { return x.negated(); }
    static bool isInfinite(Value x) { return x.isInfinite(); }
    static bool isZero(Value x) { return x.isZero(); }
    static bool narrow(Value x, double *result) { return narrowToDouble(x, result); }
    static std::uint64_t roundToInteger(Value x) { return arif::roundToInteger(x); }
    static int binaryExponent(Value x) { return arif::binaryExponent(x); }

    // The shortcuts, each under the name of the concept by which a step detects it.
    // DividesByTablePowers (core/ExtendedArithmetic.h): through the table's reciprocals, two
    // multiplications instead of a division.
    static Value divideByUnit(Value x, int k)
    {
        return divideByReciprocal(x, kPow10Units[k], kPow10UnitsReciprocals[k]);
    }
    static Value divideByThirtytwo(Value x, int j)
    {
        return divideByReciprocal(x, kPow10Thirtytwos[j], kPow10ThirtytwosReciprocals[j]);
    }
    static Value divideByFiveTwelve(Value x, int j)
    {
        return divideByReciprocal(x, kPow10FiveTwelves[j], kPow10FiveTwelvesReciprocals[j]);
    }
    // ScalesAndNarrows (core/OperandFastPath.h): the value kept unpacked from the first step to the last, and no checks for the values that
    // cannot occur.
    [[gnu::always_inline]] static bool narrowScaled(std::uint64_t whole, int n, bool negative,
                                                    double *result)
    {
        if (whole == 0) {
            *result = negative ? -0.0 : 0.0;
            return true;
        }
        // A whole number below 2^53 is a double as it stands: no step rounds it.
        if (n == 0 && whole < (std::uint64_t{1} << 53)) {
            const double exact = static_cast<double>(whole);
            *result = negative ? -exact : exact;
            return true;
        }
        unpacked::Value x = scaled(unpacked::fromInteger(whole), n);
        x.negative = negative;
        return unpacked::narrowNormal(x, result);
    }
    // ScalesToInteger (core/ResultDigits.h), unpacked.
    [[gnu::always_inline]] static std::uint64_t scaledToInteger(double value, int n)
    {
        return unpacked::roundToInteger(scaled(unpacked::fromDouble(value), n));
    }
    // NarrowsOperations (core/OperationSteps.h): normal operands unpacked, and a normal result
    // narrowed at once.
    static bool narrowOperation(Operation operation, double a, double b, double *result)
    {
        const auto isNormal = [](double v) {
            return ((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7FF) - 1 < 0x7FE;
        };
        if (!isNormal(a) || !isNormal(b))
            return false;
        const unpacked::Value x = unpacked::fromDouble(a);
        const unpacked::Value y = unpacked::fromDouble(b);
        unpacked::Value rounded;
        switch (operation) {
        case Operation::Add: rounded = unpacked::add(x, y); break;
        case Operation::Subtract: rounded = unpacked::add(x, unpacked::negated(y)); break;
        case Operation::Multiply: rounded = unpacked::multiply(x, y); break;
        case Operation::Divide: rounded = unpacked::divide(x, y); break;
        default: return false;
        }
        return unpacked::narrowNormal(rounded, result);
    }
    // scaleByPowerOfTen for -512 < n < 512, unpacked.
    [[gnu::always_inline]] static unpacked::Value scaled(unpacked::Value x, int n)
    {
        if (n >= 0) {
            x = unpacked::multiply(x, kPow10Units[n % 32]);
            if (n >= 32)
                x = unpacked::multiply(x, kPow10Thirtytwos[n / 32]);
        } else {
            const int m = -n;
            x = unpacked::divide(x, kPow10Units[m % 32], kPow10UnitsReciprocals[m % 32]);
            if (m >= 32)
                x = unpacked::divide(x, kPow10Thirtytwos[m / 32],
                                     kPow10ThirtytwosReciprocals[m / 32]);
        }
        return x;
    }
};
static_assert(ExtendedArithmetic<SoftwareExtended>);
static_assert(DividesByTablePowers<SoftwareExtended>);

}  // namespace arif
