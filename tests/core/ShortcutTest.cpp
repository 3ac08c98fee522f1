// The shortcuts of reading an operand and of the software arithmetic against the same
// arithmetic taking every step apart. The reading: the short texts' scan (one or two loads)
// against the scan of any text, part for part, and the fast path against the general path on
// the same parts, including where the fast path must decline and where it must not. The
// arithmetic: narrowScaled for operands, narrowOperation for the four operations,
// scaledToInteger for the result digits and the divisions through the table's reciprocals,
// against the steps computed from the primitives alone. Bit for bit, the sign of a zero
// included, on both sides of the places where a shortcut hands over to the general steps.
#include "core/Arithmetic.h"
#include "core/OperandReading.h"
#include "core/OperationSteps.h"
#include "core/ResultDigits.h"
#include "core/SoftwareExtended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace arif {
namespace {

// The software arithmetic with its shortcuts taken away: the steps compute each of them from
// the primitives.
struct StepByStep : SoftwareExtended {
    static Value divideByUnit(Value, int) = delete;
    static Value divideByThirtytwo(Value, int) = delete;
    static Value divideByFiveTwelve(Value, int) = delete;
    static bool narrowScaled(std::uint64_t, int, bool, double *) = delete;
    static std::uint64_t scaledToInteger(double, int) = delete;
    static bool narrowOperation(Operation, double, double, double *) = delete;
};
static_assert(ExtendedArithmetic<StepByStep>);
static_assert(
    !DividesByTablePowers<
        StepByStep> && !ScalesAndNarrows<StepByStep> && !NarrowsOperations<StepByStep> && !ScalesToInteger<StepByStep>);

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

TEST(Shortcut, OperandsReadAsStepByStep)
{
    const DecimalSeparator point;
    const char *const texts[] = {
        // The integer mantissa: up to 2^64 - 1 in the shortcut, from 2^64 on the general steps.
        "18446744073709551615",
        "18446744073709551616",
        "1844674407370955161.5",
        "1844674407370955161.6",
        "-0.18446744073709551615",
        "184467440737095516150e-1",
        // Whole numbers: below 2^53 doubles as they stand, from 2^53 on rounded.
        "7",
        "-7",
        "9007199254740991",
        "-9007199254740991",
        "9007199254740992",
        "90071992547409910",
        "9007199254740991.0",
        // The scale: one power (below 32), two (below 512), more.
        "1e31",
        "1e32",
        "1e-31",
        "1e-32",
        "7e511",
        "7e512",
        "7e-511",
        "7e-512",
        "12345.678e-520",
        "0.000000000000000000000000000000001",
        // The ends of the normal doubles: the shortcut stops at 2^-1022 and before 2^1023.
        "2.2250738585072014e-308",
        "2.2250738585072011e-308",
        "2.2250738585072009e-308",
        "4.9406564584124654e-324",
        "2.4703282292062327e-324",
        "2.4703282292062328e-324",
        "8.9884656743115795e307",
        "8.98846567431158e307",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "17976931348623158e292",
        // Halfway between two doubles after the rounding to 64 bits, and not before it, so
        // that rounding once would give the other neighbour; and exact halfway cases.
        "1204.3473678409542345",
        "443523708324.3364563",
        "7712235161349887858e24",
        "15205509.960137448274",
        "9007199254740993",
        "9007199254740995",
        "-9007199254740993e-3",
        // Zeros, signs, separators at every place of the first eight bytes, and beyond them.
        "0",
        "-0",
        "-0.000e-600",
        "+.5",
        ".1234567",
        "1.234567",
        "1234567.",
        "12345678.9",
        "123456789.0123456789",
        "0.000000001",
        " 3.25 ",
        "-1.5e-3",
        "1.5E+3",
        // Not numbers.
        "",
        "-",
        ".",
        "e5",
        "1..2",
        "1.2.3",
        "1e5000",
        "12345678x",
        "1 2",
    };
    for (const char *text : texts) {
        double fast = -1.0, slow = -1.0;
        const FailureKind fastKind = steps::readOperand<SoftwareExtended>(text, point, &fast);
        const FailureKind slowKind = steps::readOperand<StepByStep>(text, point, &slow);
        EXPECT_EQ(fastKind, slowKind) << text;
        EXPECT_EQ(bitsOf(fast), bitsOf(slow)) << text << ": " << fast << " against " << slow;
    }
}

TEST(Shortcut, ShortTextsScanAsAnyText)
{
    // Texts of up to eighteen bytes over an alphabet of the characters that make numbers
    // (and one that does not): where the short texts' scan takes one, its parts are those of
    // the scan of any text, and readOperand (which scans the short texts that way) reads what
    // the reading of any text reads; mostly digits, so that long numbers come up.
    const DecimalSeparator point, comma(U',');
    const std::string alphabet = "05.9-+e ,x";
    std::mt19937_64 random(1906);
    long numbers = 0, taken = 0;
    for (int k = 0; k < 300000; ++k) {
        std::string text(static_cast<std::size_t>(random() % 19), ' ');
        for (char &ch : text)
            ch = random() % 3 != 0 ? static_cast<char>('0' + random() % 10)
                                   : alphabet[static_cast<std::size_t>(random() % alphabet.size())];
        for (const DecimalSeparator *separator : {&point, &comma}) {
            steps::OperandParts<SoftwareExtended> shortParts, anyParts;
            if (steps::scanShortOperand(text, *separator, &shortParts)) {
                ++taken;
                ASSERT_TRUE(steps::scanAnyOperand(text, *separator, &anyParts))
                    << "'" << text << "'";
                EXPECT_EQ(shortParts.negative, anyParts.negative) << "'" << text << "'";
                ASSERT_TRUE(shortParts.mantissa.exact() && anyParts.mantissa.exact()) << text;
                EXPECT_EQ(shortParts.mantissa.whole(), anyParts.mantissa.whole()) << text;
                EXPECT_EQ(shortParts.scale, anyParts.scale) << "'" << text << "'";
            }
            double shortPath = -1.0, anyPath = -1.0;
            const FailureKind shortKind =
                steps::readOperand<SoftwareExtended>(text, *separator, &shortPath);
            const FailureKind anyKind =
                steps::readAnyOperand<SoftwareExtended>(text, *separator, &anyPath);
            ASSERT_EQ(shortKind, anyKind) << "'" << text << "'";
            ASSERT_EQ(bitsOf(shortPath), bitsOf(anyPath)) << "'" << text << "'";
            numbers += shortKind == FailureKind::None ? 1 : 0;
        }
    }
    // The alphabet makes numbers, and texts of the short form, often enough to test them.
    EXPECT_GT(numbers, 20000);
    EXPECT_GT(taken, 10000);
}

// The fast path against the general path on the parts of whole * 10^n: where the fast path
// takes the parts, the same double; where it declines, nothing written. It must decline where
// the mantissa has left the integer, where the power needs a third entry of the table and
// where the double is not zero or normal (or overflows); it must not where the double is
// normal and at least a factor of two away from both ends of the range.
template <ExtendedArithmetic E>
void checkTheTiersAgree(const std::vector<std::string> &mantissas)
{
    const DecimalSeparator point;
    for (const std::string &mantissa : mantissas) {
        for (int n = -515; n <= 515; ++n) {
            for (const char *sign : {"", "-"}) {
                const std::string text = sign + mantissa + "e" + std::to_string(n);
                steps::OperandParts<E> parts;
                ASSERT_TRUE(steps::scanOperand(text, point, &parts)) << text;
                double fast = -1.0, general = -1.0;
                const bool taken = steps::readByFastPath(parts, &fast);
                const FailureKind kind = steps::readByGeneralPath(parts, &general);
                const double magnitude = std::fabs(general);
                const bool mustDecline = !parts.mantissa.exact() || parts.scale <= -512
                    || parts.scale >= 512 || kind != FailureKind::None
                    || (general != 0.0 && !std::isnormal(general));
                const bool mustTake = !mustDecline && magnitude >= 0x1p-1021
                    && magnitude < 0x1p1022;
                EXPECT_FALSE(mustDecline && taken) << text << ": taken although it must decline";
                EXPECT_FALSE(mustTake && !taken) << text << ": declined";
                if (taken) {
                    EXPECT_EQ(kind, FailureKind::None) << text;
                    EXPECT_EQ(bitsOf(fast), bitsOf(general)) << text << ": " << fast;
                } else {
                    EXPECT_EQ(bitsOf(fast), bitsOf(-1.0)) << text << ": written although declined";
                }
            }
        }
    }
}

TEST(Shortcut, FastPathAgreesWithTheGeneralPath)
{
    std::mt19937_64 random(1903);
    // Integers on both sides of 2^53 and of 2^64 (where the mantissa leaves the integer), a
    // zero, and random integers of every length.
    std::vector<std::string> mantissas = {"0",
                                          "1",
                                          "9",
                                          "9007199254740991",
                                          "9007199254740992",
                                          "9007199254740993",
                                          "9999999999999999999",
                                          "12043473678409542345",
                                          "18446744073709551615",
                                          "18446744073709551616",
                                          "184467440737095516150",
                                          "0.5",
                                          "123456789.0123456789"};
    for (int k = 0; k < 24; ++k)
        mantissas.push_back(std::to_string(random() >> (random() % 64)));
    // The software arithmetic's shortcut, and the fast path from the primitives.
    checkTheTiersAgree<SoftwareExtended>(mantissas);
    checkTheTiersAgree<StepByStep>(mantissas);
}

TEST(Shortcut, OperationsAsStepByStep)
{
    std::mt19937_64 random(1905);
    const double m = 0x1.fffffffffffffp1023;
    // Operands at the ends of the range and near each other (cancellation, a sum that carries,
    // products and quotients that leave the normal doubles), then random pairs.
    std::vector<std::pair<double, double>> pairs = {
        {1.0, 1.0},       {1.0, -1.0},
        {0.1, 0.2},       {1.0, 0x1p-64},
        {1.0, 0x1p-100},  {1.0, -0x1p-100},
        {m, m},           {m, -m},
        {m, 0x1p-52},     {0x1p1023, 2.0},
        {0x1p1022, 2.0},  {0x1p-1022, 0.5},
        {0x1p-1021, 0.5}, {0x1p-1022, 0x1p-1022},
        {0x1p-1074, 1.0}, {3.0, 0x1p-1074},
        {0.0, 5.0},       {-0.0, 0.0},
        {5.0, 0.0},       {1e308, 10.0},
        {1e-308, 0.1},    {9007199254740993.0, 1.0},
        {1.0 / 3, 3.0},
    };
    for (int k = 0; k < 100000; ++k) {
        const double a = std::bit_cast<double>(random());
        const double near = a * (1.0 + static_cast<double>(random() % 5) * 0x1p-52);
        const double b = k % 4 == 0 ? near : std::bit_cast<double>(random());
        if (std::isfinite(a) && std::isfinite(b))
            pairs.emplace_back(a, b);
    }
    for (const auto &[a, b] : pairs) {
        for (const Operation operation :
             {Operation::Add, Operation::Subtract, Operation::Multiply, Operation::Divide}) {
            double fast = -1.0, slow = -1.0;
            const FailureKind fastKind =
                steps::applyOperation<SoftwareExtended>(operation, a, b, &fast);
            const FailureKind slowKind = steps::applyOperation<StepByStep>(operation, a, b, &slow);
            ASSERT_EQ(fastKind, slowKind) << a << " " << static_cast<int>(operation) << " " << b;
            ASSERT_EQ(bitsOf(fast), bitsOf(slow))
                << a << " " << static_cast<int>(operation) << " " << b;
        }
    }
}

TEST(Shortcut, ResultDigitsAsStepByStep)
{
    std::mt19937_64 random(1904);
    std::vector<double> values = {1.0,
                                  0.1,
                                  1e15,
                                  999999999999999.5,
                                  0x1p-1074,
                                  0x1p-1022,
                                  0x1.fffffffffffffp-1023,
                                  0x1.fffffffffffffp1023,
                                  9.999999999999995e22,
                                  1e-5};
    for (int k = 0; k < 200000; ++k) {
        double any;
        do
            any = std::bit_cast<double>(random());
        while (!std::isfinite(any));
        values.push_back(any);
    }
    for (const double value : values) {
        const DecimalDigits fast = steps::digitsOf<SoftwareExtended>(value);
        const DecimalDigits slow = steps::digitsOf<StepByStep>(value);
        ASSERT_EQ(std::string(fast.digits, static_cast<std::size_t>(fast.count)),
                  std::string(slow.digits, static_cast<std::size_t>(slow.count)))
            << value;
        ASSERT_EQ(fast.exponent, slow.exponent) << value;
        ASSERT_EQ(fast.negative, slow.negative) << value;
    }
}

}  // namespace
}  // namespace arif
