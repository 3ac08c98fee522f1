/*
 * Carries out the arithmetic steps of CoreSteps.h in the processor's 80-bit long double.
 * X87Extended supplies the number type, its basic operations and the power-of-ten tables, and the
 * step templates are instantiated with it to read operands, apply operations and extract digits.
 * Operands and results cross the interface as double, while bitsOf and fromBits expose the
 * extended format's raw bits.
 */
#include "X87Core.h"

#include "CoreSteps.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Where long double is a plain double (53 digits) or a quad (113), the build stops here; the byte
// copies in bitsOf and fromBits depend on this format too.
static_assert(std::numeric_limits<long double>::digits == 64
                  && std::numeric_limits<long double>::max_exponent == 16384,
              "the x87 reference needs long double to be the 80-bit extended format");

namespace arif::x87 {

namespace {

// The x87 unit under its defaults (precision control 64 bits, round to nearest, exceptions
// masked) does each step exactly as the software arithmetic must.
struct X87Extended {
    using Value = long double;
#include "PowersOfTenX87.inc"
    static constexpr const Value *units = kPow10Units;
    static constexpr const Value *thirtytwos = kPow10Thirtytwos;
    static constexpr const Value *fiveTwelves = kPow10FiveTwelves;

    static Value fromInteger(std::uint64_t v) { return static_cast<Value>(v); }
    static Value fromDouble(double v) { return v; }
    static Value add(Value x, Value y) { return x + y; }
    static Value multiply(Value x, Value y) { return x * y; }
    static Value divide(Value x, Value y) { return x / y; }
    static Value divideByUnit(Value x, int k) { return x / kPow10Units[k]; }
    static Value divideByThirtytwo(Value x, int j) { return x / kPow10Thirtytwos[j]; }
    static Value divideByFiveTwelve(Value x, int j) { return x / kPow10FiveTwelves[j]; }
    static Value negate(Value x) { return -x; }
    static bool isInfinite(Value x) { return std::isinf(x); }
    static bool isZero(Value x) { return x == 0.0L; }
    static bool narrow(Value x, double *result)
    {
        // The cast rounds to double's 53 bits and turns a finite value beyond its range, such as
        // 1e400, into infinity. In that case the caller's result is left untouched.
        const double narrowed = static_cast<double>(x);
        if (std::isinf(narrowed))
            return false;
        *result = narrowed;
        return true;
    }
    // Under the default rounding mode ties go to the even integer: 2.5 gives 2 and 3.5 gives 4.
    // The rounded value must lie from 0 to below 2^64, or the cast is undefined.
    static std::uint64_t roundToInteger(Value x) { return static_cast<std::uint64_t>(std::rint(x)); }
    // For 10 this is 3, since 8 <= 10 < 16. Zero has no exponent and yields the special value
    // FP_ILOGB0.
    static int binaryExponent(Value x) { return std::ilogb(x); }
};

}  // namespace

Extended bitsOf(long double value)
{
    // Ten bytes hold the value, the significand first and then sign and exponent; the rest of a
    // long double is padding and is dropped. For 1.0 the significand is 0x8000000000000000, its
    // leading bit being stored explicitly, and signAndExponent is 0x3FFF.
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, &value, sizeof value);
    Extended bits;
    std::memcpy(&bits.significand, raw, 8);
    std::memcpy(&bits.signAndExponent, raw + 8, 2);
    return bits;
}

long double fromBits(Extended value)
{
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, &value.significand, 8);
    std::memcpy(raw + 8, &value.signAndExponent, 2);
    long double result;
    std::memcpy(&result, raw, sizeof result);
    return result;
}

FailureKind tryConvertOperand(std::string_view text, const DecimalSeparator &separator,
                              long double *value)
{
    return steps::readExtended<X87Extended>(text, separator, value) ? FailureKind::None
                                                                     : FailureKind::Conversion;
}

FailureKind tryReadOperand(std::string_view text, const DecimalSeparator &separator,
                           double *value)
{
    return steps::readOperand<X87Extended>(text, separator, value);
}

FailureKind tryNarrow(long double value, double *result)
{
    return X87Extended::narrow(value, result) ? FailureKind::None : FailureKind::Overflow;
}

FailureKind tryApply(Operation operation, double a, double b, double *result)
{
    return steps::applyOperation<X87Extended>(operation, a, b, result);
}

DecimalDigits decimalDigits(double value) { return steps::digitsOf<X87Extended>(value); }

std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out)
{
    return layOutDigits(decimalDigits(value), separator, out);
}

long double powerTableEntry(int index)
{
    // The three tables are numbered as one run: 35 is thirtytwos[3] and 50 is fiveTwelves[2]. The
    // index is not checked, so it must be non-negative and stay within the last table.
    if (index < 32)
        return X87Extended::units[index];
    if (index < 48)
        return X87Extended::thirtytwos[index - 32];
    return X87Extended::fiveTwelves[index - 48];
}

}  // namespace arif::x87
