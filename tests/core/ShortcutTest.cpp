// The shortcuts of reading an operand (texts of up to eight bytes after a sign read from one
// load, in readOperand) and of the software arithmetic (narrowScaled for operands,
// narrowOperation for the four operations, scaledToInteger for the result digits) against the same arithmetic taking every step apart: packed, checked and narrowed
// as the general steps do. Bit for bit, the sign of a zero included, on both sides of the
// places where a shortcut hands over to the general steps.
#include "core/Arithmetic.h"
#include "core/CoreSteps.h"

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

// The software arithmetic without its shortcuts.
struct StepByStep : SoftwareExtended {
    static bool narrowScaled(std::uint64_t whole, int n, bool negative, double *result)
    {
        const Value scaled = steps::scaleByPowerOfTen<SoftwareExtended>(fromInteger(whole), n);
        return narrow(negative ? negate(scaled) : scaled, result);
    }
    static std::uint64_t scaledToInteger(double value, int n)
    {
        return roundToInteger(steps::scaleByPowerOfTen<SoftwareExtended>(fromDouble(value), n));
    }
    static bool narrowOperation(Operation, double, double, double *) { return false; }
};
static_assert(ExtendedArithmetic<StepByStep>);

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

TEST(Shortcut, ShortTextsReadAsAnyText)
{
    // Texts of up to eighteen bytes over an alphabet of the characters that make numbers
    // (and one that does not), read by readOperand (its paths for up to sixteen bytes after a
    // sign) and by the reading of any text; mostly digits, so that long numbers come up.
    const DecimalSeparator point, comma(U',');
    const std::string alphabet = "05.9-+e ,x";
    std::mt19937_64 random(1906);
    long numbers = 0;
    for (int k = 0; k < 300000; ++k) {
        std::string text(static_cast<std::size_t>(random() % 19), ' ');
        for (char &ch : text)
            ch = random() % 3 != 0 ? static_cast<char>('0' + random() % 10)
                                   : alphabet[static_cast<std::size_t>(random() % alphabet.size())];
        for (const DecimalSeparator *separator : {&point, &comma}) {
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
    EXPECT_GT(numbers, 20000);  // the alphabet makes numbers often enough to test them
}

TEST(Shortcut, EveryScaleOfTheShortcutAgrees)
{
    std::mt19937_64 random(1903);
    std::vector<std::uint64_t> wholes = {1,
                                         9,
                                         (1ULL << 53) - 1,
                                         1ULL << 53,
                                         (1ULL << 53) + 1,
                                         9999999999999999999ULL,
                                         12043473678409542345ULL,
                                         ~0ULL};
    for (int k = 0; k < 24; ++k)
        wholes.push_back(random() >> (random() % 64));
    long handedOver = 0;
    for (const std::uint64_t whole : wholes) {
        for (int n = -511; n <= 511; ++n) {
            for (const bool negative : {false, true}) {
                double fast = -1.0, slow = -1.0;
                const bool fastDone = SoftwareExtended::narrowScaled(whole, n, negative, &fast);
                const bool slowDone = StepByStep::narrowScaled(whole, n, negative, &slow);
                if (fastDone) {
                    EXPECT_TRUE(slowDone) << whole << "e" << n;
                    EXPECT_EQ(bitsOf(fast), bitsOf(slow)) << whole << "e" << n;
                    continue;
                }
                // Handed over only where the double is not normal or is near an end.
                ++handedOver;
                EXPECT_EQ(fast, -1.0) << "written although handed over";
                const double magnitude = std::fabs(slow);
                EXPECT_TRUE(!slowDone || magnitude < 0x1p-1021 || magnitude >= 0x1p1022)
                    << whole << "e" << n << " = " << slow;
            }
        }
    }
    EXPECT_GT(handedOver, 0);  // the scales reach both ends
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
