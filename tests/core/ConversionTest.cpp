// Operand texts: which are numbers, and the exact extended value each one converts to.
#include "core/Arithmetic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace arif {
namespace {

const DecimalSeparator kPoint;
const DecimalSeparator kComma(U',');

struct Accepted {
    const char *text;
    Extended value;
};

Extended of(double value) { return Extended::fromDouble(value); }

// The value of a text that must be a number.
Extended converted(const std::string &text, const DecimalSeparator &separator = kPoint)
{
    Extended value;
    EXPECT_EQ(convertOperand(text, separator, &value), FailureKind::None) << text;
    return value;
}

// Whether a text is refused as a number.
bool refused(const std::string &text, const DecimalSeparator &separator = kPoint)
{
    Extended value = of(-1.0);
    const FailureKind kind = convertOperand(text, separator, &value);
    EXPECT_TRUE(kind == FailureKind::None || kind == FailureKind::Conversion) << text;
    EXPECT_TRUE(kind == FailureKind::None || value == of(-1.0)) << "written on failure: " << text;
    return kind == FailureKind::Conversion;
}

// 1e4932 in extended, beyond the double range.
constexpr Extended kTenTo4932{0x7FFE, 0xD72CB2A95C7EF6CDULL};

// Values as bit patterns where the bits matter.
const Accepted kAccepted[] = {
    {"0", of(0.0)},
    {" 12 ", of(12.0)},
    {"   7", of(7.0)},
    {"7   ", of(7.0)},
    {".", of(0.0)},
    {"5.", of(5.0)},
    {".5", of(0.5)},
    {".e5", of(0.0)},
    {"+3", of(3.0)},
    {"1e", of(1.0)},
    {"2e+", of(2.0)},
    {"1E-", of(1.0)},
    {"1.5e3", of(1500.0)},
    {"0.1", {0x3FFB, 0xCCCCCCCCCCCCCCCDULL}},
    {"9007199254740993.0001",
     Extended::fromInteger(9007199254740993ULL)},  // the final 1 is lost on the way
    {"1e-4999", of(0.0)},
    {"1e4932", kTenTo4932},
    {"0001.2500", of(1.25)},
};

TEST(Conversion, AcceptedTextsGiveTheirExtendedValue)
{
    for (const Accepted &c : kAccepted) {
        Extended v = of(-1.0);
        ASSERT_EQ(convertOperand(c.text, kPoint, &v), FailureKind::None) << c.text;
        EXPECT_EQ(v, c.value) << c.text;  // the same bits: +0, not -0
    }
}

TEST(Conversion, MinusGivesNegativeValuesAndNegativeZero)
{
    const char *zeros[] = {"-0", "-.", "-0.000", "-1e-4999", "-0e4999"};
    for (const char *text : zeros) {
        Extended v = of(1.0);
        ASSERT_EQ(convertOperand(text, kPoint, &v), FailureKind::None) << text;
        EXPECT_EQ(v, of(-0.0)) << text;
    }
    EXPECT_EQ(converted("-2.5"), of(-2.5));
}

TEST(Conversion, RejectedTextsFailWithTheWholeTextInTheMessage)
{
    const char *rejected[] = {
        "",
        " ",
        "   ",
        "+",
        "-",
        "e5",
        "+-5",
        "- 5",
        "1 000",
        "1e 5",
        "5x",
        "1e5e5",
        "\t5",
        "5\t",
        "1,5",
        "1e5000",
        "1e-5000",
        "1e00005000",
        "..5",
        "1..",
        "0x10",
        "\xc2\xa0"
        "5",
        "\xd0\x96",
        "1e4999",
        "1e0004999",
        "2e4932",
        "1e+500x",
        "١",
    };
    for (const char *text : rejected) {
        EXPECT_TRUE(refused(text)) << text;
        EXPECT_EQ(failureMessage(FailureKind::Conversion, text),
                  "'" + std::string(text) + "' is not a valid floating point value");
    }
}

TEST(Conversion, ExponentDigitsStopAtFiveHundred)
{
    Extended v;
    // Leading zeros do not count towards the limit; 4999 is the largest exponent.
    EXPECT_EQ(convertOperand("1e-0004999", kPoint, &v), FailureKind::None);
    EXPECT_EQ(v, of(0.0));
    EXPECT_EQ(convertOperand("1e0004932", kPoint, &v), FailureKind::None);
    EXPECT_EQ(v, kTenTo4932);
    EXPECT_EQ(convertOperand("1e4999", kPoint, &v), FailureKind::Conversion);
    EXPECT_EQ(convertOperand("1e49990", kPoint, &v), FailureKind::Conversion);
    EXPECT_EQ(convertOperand("0e4999", kPoint, &v), FailureKind::None);
    EXPECT_EQ(v, of(0.0));
    EXPECT_EQ(convertOperand("0e49999", kPoint, &v), FailureKind::Conversion);
}

TEST(Conversion, TheSeparatorIsTheOneGiven)
{
    EXPECT_EQ(converted("1,5", kComma), of(1.5));
    EXPECT_TRUE(refused("1.5", kComma));
    EXPECT_TRUE(refused("1,5", kPoint));
    // A separator of more than one byte in UTF-8 is still one character.
    const DecimalSeparator arabic(U'\u066B');
    EXPECT_EQ(converted("2\u066B25", arabic), of(2.25));
    EXPECT_TRUE(refused("2\xd9", arabic));
    EXPECT_EQ(converted("\u066B", arabic), of(0.0));
}

TEST(Conversion, ManyDigitsOverflowTheAccumulator)
{
    // The digits form one integer: 4933 significant digits overflow it even behind a point.
    const std::string big = "0." + std::string(4940, '9');
    EXPECT_TRUE(refused(big));
    // Leading zeros add nothing to the accumulator.
    const std::string small = "0." + std::string(6000, '0') + "1";
    EXPECT_EQ(converted(small), of(0.0));  // n <= -5120 gives zero at once
    // 10^-4941: an extended subnormal (exponent field 0), not zero.
    const std::string subnormal = "0." + std::string(4940, '0') + "1";
    const Extended sub = converted(subnormal);
    EXPECT_EQ(sub.signAndExponent, 0);
    EXPECT_NE(sub.significand, 0u);
    const std::string tiny = "0." + std::string(300, '0') + "1";
    double narrowed = 0.0;
    EXPECT_EQ(narrow(converted(tiny), &narrowed), FailureKind::None);
    EXPECT_EQ(narrowed, 1e-301);
}

TEST(Conversion, LongTextsConvertInLinearTime)
{
    // A megabyte of spaces around a digit, and a megabyte of digits: both must finish quickly
    // (a quadratic scan would take minutes); the outcome is what matters here.
    const std::string padded = std::string(1 << 19, ' ') + "7" + std::string(1 << 19, ' ');
    EXPECT_EQ(converted(padded), of(7.0));
    const std::string digits(1 << 20, '9');
    EXPECT_TRUE(refused(digits));
    const std::string zeros = "0." + std::string(1 << 20, '0');
    EXPECT_EQ(converted(zeros), of(0.0));
}

}  // namespace
}  // namespace arif
