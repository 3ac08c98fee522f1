// Operand texts: which are numbers, and the exact extended value each one converts to.
#include "Arithmetic.h"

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
    long double value;
};

// Values as hexfloats where the bits matter.
const Accepted kAccepted[] = {
    {"0", 0.0L},
    {" 12 ", 12.0L},
    {"   7", 7.0L},
    {"7   ", 7.0L},
    {".", 0.0L},
    {"5.", 5.0L},
    {".5", 0.5L},
    {".e5", 0.0L},
    {"+3", 3.0L},
    {"1e", 1.0L},
    {"2e+", 2.0L},
    {"1E-", 1.0L},
    {"1.5e3", 1500.0L},
    {"0.1", 0xc.ccccccccccccccdp-7L},
    {"9007199254740993.0001", 9007199254740993.0L},  // the final 1 is lost on the way
    {"1e-4999", 0.0L},
    {"1e4932", 0xd.72cb2a95c7ef6cdp+16380L},
    {"0001.2500", 1.25L},
};

TEST(Conversion, AcceptedTextsGiveTheirExtendedValue)
{
    for (const Accepted &c : kAccepted) {
        long double v = -1.0L;
        ASSERT_EQ(tryConvertOperand(c.text, kPoint, &v), FailureKind::None) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_FALSE(std::signbit(v)) << c.text;
    }
}

TEST(Conversion, MinusGivesNegativeValuesAndNegativeZero)
{
    const char *zeros[] = {"-0", "-.", "-0.000", "-1e-4999", "-0e4999"};
    for (const char *text : zeros) {
        long double v = 1.0L;
        ASSERT_EQ(tryConvertOperand(text, kPoint, &v), FailureKind::None) << text;
        EXPECT_EQ(v, 0.0L) << text;
        EXPECT_TRUE(std::signbit(v)) << text;
    }
    EXPECT_EQ(convertOperand("-2.5", kPoint), -2.5L);
}

TEST(Conversion, RejectedTextsFailWithTheWholeTextInTheMessage)
{
    const char *rejected[] = {
        "", " ", "   ", "+", "-", "e5", "+-5", "- 5", "1 000", "1e 5", "5x", "1e5e5",
        "\t5", "5\t", "1,5", "1e5000", "1e-5000", "1e00005000", "..5", "1..", "0x10",
        "\xc2\xa0" "5", "\xd0\x96", "1e4999", "1e0004999", "2e4932", "1e+500x", "١",
    };
    for (const char *text : rejected) {
        long double v = 0.0L;
        EXPECT_EQ(tryConvertOperand(text, kPoint, &v), FailureKind::Conversion) << text;
        try {
            convertOperand(text, kPoint);
            ADD_FAILURE() << "no failure for '" << text << "'";
        } catch (const ConversionFailure &f) {
            EXPECT_EQ(std::string(f.what()),
                      "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

TEST(Conversion, ExponentDigitsStopAtFiveHundred)
{
    long double v = 0.0L;
    // Leading zeros do not count towards the limit; 4999 is the largest exponent.
    EXPECT_EQ(tryConvertOperand("1e-0004999", kPoint, &v), FailureKind::None);
    EXPECT_EQ(v, 0.0L);
    EXPECT_EQ(tryConvertOperand("1e0004932", kPoint, &v), FailureKind::None);
    EXPECT_EQ(v, 0xd.72cb2a95c7ef6cdp+16380L);
    EXPECT_EQ(tryConvertOperand("1e4999", kPoint, &v), FailureKind::Conversion);
    EXPECT_EQ(tryConvertOperand("1e49990", kPoint, &v), FailureKind::Conversion);
    EXPECT_EQ(tryConvertOperand("0e4999", kPoint, &v), FailureKind::None);
    EXPECT_EQ(v, 0.0L);
    EXPECT_EQ(tryConvertOperand("0e49999", kPoint, &v), FailureKind::Conversion);
}

TEST(Conversion, TheSeparatorIsTheOneGiven)
{
    EXPECT_EQ(convertOperand("1,5", kComma), 1.5L);
    EXPECT_THROW(convertOperand("1.5", kComma), ConversionFailure);
    EXPECT_THROW(convertOperand("1,5", kPoint), ConversionFailure);
    // A separator of more than one byte in UTF-8 is still one character.
    const DecimalSeparator arabic(U'\u066B');
    EXPECT_EQ(convertOperand("2\u066B25", arabic), 2.25L);
    EXPECT_THROW(convertOperand("2\xd9", arabic), ConversionFailure);
    EXPECT_EQ(convertOperand("\u066B", arabic), 0.0L);
}

TEST(Conversion, ManyDigitsOverflowTheAccumulator)
{
    // The digits form one integer: 4933 significant digits overflow it even behind a point.
    const std::string big = "0." + std::string(4940, '9');
    EXPECT_THROW(convertOperand(big, kPoint), ConversionFailure);
    // Leading zeros add nothing to the accumulator.
    const std::string small = "0." + std::string(6000, '0') + "1";
    EXPECT_EQ(convertOperand(small, kPoint), 0.0L);  // n <= -5120 gives zero at once
    const std::string subnormal = "0." + std::string(4940, '0') + "1";
    EXPECT_GT(convertOperand(subnormal, kPoint), 0.0L);  // an extended subnormal
    const std::string tiny = "0." + std::string(300, '0') + "1";
    EXPECT_GT(convertOperand(tiny, kPoint), 0.0L);
}

TEST(Conversion, LongTextsConvertInLinearTime)
{
    // A megabyte of spaces around a digit, and a megabyte of digits: both must finish quickly
    // (a quadratic scan would take minutes); the outcome is what matters here.
    const std::string padded = std::string(1 << 19, ' ') + "7" + std::string(1 << 19, ' ');
    EXPECT_EQ(convertOperand(padded, kPoint), 7.0L);
    const std::string digits(1 << 20, '9');
    EXPECT_THROW(convertOperand(digits, kPoint), ConversionFailure);
    const std::string zeros = "0." + std::string(1 << 20, '0');
    EXPECT_EQ(convertOperand(zeros, kPoint), 0.0L);
}

}  // namespace
}  // namespace arif
