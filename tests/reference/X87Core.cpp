/*
 * Runs the calculator's steps on the hardware's long double. X87Extended supplies the basic
 * operations, and the step templates shared with the program (readExtended, readOperand,
 * applyOperation, digitsOf) are instantiated with it, so the sequence of steps is the same and the
 * arithmetic under it differs. The power tables are converted from the software type's at compile
 * time. bitsOf and fromBits carry values between the two representations without changing a bit.
 */
#include "tests/reference/X87Core.h"

#include "core/OperandReading.h"
#include "core/OperationSteps.h"
#include "core/ResultDigits.h"
#include "core/SoftwareExtended.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The exponent range alone would not do, as the 128-bit IEEE format has the same one; the 64
// digits tell the two apart.
static_assert(std::numeric_limits<long double>::digits == 64
                  && std::numeric_limits<long double>::max_exponent == 16384,
              "the x87 reference needs long double to be the 80-bit extended format");

namespace arif::x87 {

namespace {

// The bits of an extended value as the x87 unit's long double: the significand in the low
// eight bytes, the sign and exponent in the next two.
struct LongDoubleBytes {
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    // Fills the struct up to the size of a long double, which depends on the platform: three
    // entries when it takes 16 bytes, one when it takes 12.
    std::uint16_t padding[(sizeof(long double) - 10) / 2];
};
// bit_cast below needs both types to have the same size.
static_assert(sizeof(LongDoubleBytes) == sizeof(long double));

// A bit_cast and not a memcpy as in fromBits, because the tables are computed at compile time.
constexpr long double asLongDouble(Extended value)
{
    return std::bit_cast<long double>(
        LongDoubleBytes{value.significand, value.signAndExponent, {}});
}

// The software power table, entry for entry, as long doubles.
template <std::size_t N>
constexpr std::array<long double, N> asLongDoubles(const Extended *table)
{
    std::array<long double, N> values{};
    for (std::size_t k = 0; k < N; ++k)
        values[k] = asLongDouble(table[k]);
    return values;
}

// The x87 unit under its defaults (precision control 64 bits, round to nearest, exceptions
// masked) does each step exactly as the software arithmetic must; it needs no shortcuts.
struct X87Extended {
    using Value = long double;
    // Taken from the software tables instead of being computed anew, so both sides multiply by the
    // same constants and a difference in a result comes from the arithmetic.
    static constexpr std::array<Value, 32> kUnits = asLongDoubles<32>(SoftwareExtended::units);
    static constexpr std::array<Value, 16> kThirtytwos =
        asLongDoubles<16>(SoftwareExtended::thirtytwos);
    static constexpr std::array<Value, 10> kFiveTwelves =
        asLongDoubles<10>(SoftwareExtended::fiveTwelves);
    static constexpr const Value *units = kUnits.data();
    static constexpr const Value *thirtytwos = kThirtytwos.data();
    static constexpr const Value *fiveTwelves = kFiveTwelves.data();

    static Value fromInteger(std::uint64_t v) { return static_cast<Value>(v); }
    static Value fromDouble(double v) { return v; }
    static Value add(Value x, Value y) { return x + y; }
    static Value multiply(Value x, Value y) { return x * y; }
    static Value divide(Value x, Value y) { return x / y; }
    static Value negate(Value x) { return -x; }
    static bool isInfinite(Value x) { return std::isinf(x); }
    static bool isZero(Value x) { return x == 0.0L; }
    // Too large a value becomes infinite in the conversion. That returns false and leaves *result
    // as it was; 2 to the power 1024, for example, does not fit. A value too small for a double is
    // no failure and is rounded to a subnormal or zero.
    static bool narrow(Value x, double *result)
    {
        const double narrowed = static_cast<double>(x);
        if (std::isinf(narrowed))
            return false;
        *result = narrowed;
        return true;
    }
    static std::uint64_t roundToInteger(Value x)
    {
        // rint follows the current rounding mode, by default to nearest with ties to even: 2.5
        // gives 2 and 3.5 gives 4. A plain cast would cut off the fraction.
        return static_cast<std::uint64_t>(std::rint(x));
    }
    static int binaryExponent(Value x) { return std::ilogb(x); }
};

// The primitives alone: each step computes its shortcuts from them.
static_assert(ExtendedArithmetic<X87Extended>);
// If one of these shortcuts were offered here, the templates could take another path than the
// basic operations, and the reference would no longer be computed step by step.
static_assert(
    !DividesByTablePowers<
        X87Extended> && !ScalesAndNarrows<X87Extended> && !NarrowsOperations<X87Extended> && !ScalesToInteger<X87Extended>);

}  // namespace

// The inverse of fromBits. Copies the ten bytes that carry the value and leaves out the padding,
// whose content means nothing.
Extended bitsOf(long double value)
{
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, &value, sizeof value);
    Extended bits;
    std::memcpy(&bits.significand, raw, 8);
    std::memcpy(&bits.signAndExponent, raw + 8, 2);
    return bits;
}

long double fromBits(Extended value)
{
    // Zeroed so that the padding of the result is defined as well.
    unsigned char raw[sizeof(long double)] = {};
    std::memcpy(raw, &value.significand, 8);
    std::memcpy(raw + 8, &value.signAndExponent, 2);
    long double result;
    std::memcpy(&result, raw, sizeof result);
    return result;
}

FailureKind convertOperand(std::string_view text, const DecimalSeparator &separator,
                           long double *value)
{
    return steps::readExtended<X87Extended>(text, separator, value) ? FailureKind::None
                                                                    : FailureKind::Conversion;
}

FailureKind readOperand(std::string_view text, const DecimalSeparator &separator, double *value)
{
    return steps::readOperand<X87Extended>(text, separator, value);
}

FailureKind narrow(long double value, double *result)
{
    return X87Extended::narrow(value, result) ? FailureKind::None : FailureKind::Overflow;
}

FailureKind apply(Operation operation, double a, double b, double *result)
{
    return steps::applyOperation<X87Extended>(operation, a, b, result);
}

DecimalDigits decimalDigits(double value) { return steps::digitsOf<X87Extended>(value); }

std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out)
{
    // Only the digits come from the x87 arithmetic. Laying them out as text is the program's own
    // function, so a difference between two texts points to the digits.
    return layOutDigits(decimalDigits(value), separator, out);
}

}  // namespace arif::x87
