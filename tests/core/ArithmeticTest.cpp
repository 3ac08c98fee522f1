// Whole evaluations from two operand texts to a result text or a failure message, and the
// state (a, b, c) that each way out leaves behind.
#include "core/Arithmetic.h"
#include "core/Evaluation.h"
#include "core/ResultFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace arif {
namespace {

const DecimalSeparator kPoint;

// What the result box would show: the result text, or "!" and the failure's message.
std::string evaluate(const char *first, Operation op, const char *second,
                     const DecimalSeparator &separator = kPoint)
{
    Evaluation evaluation;
    std::string_view failedText;
    const FailureKind kind = evaluation.run(op, first, second, separator, &failedText);
    if (kind != FailureKind::None)
        return "!" + failureMessage(kind, failedText);
    return FormatResult(evaluation.c, separator);
}

// The result of an evaluation that must succeed.
double result(Evaluation &evaluation, const char *first, Operation op, const char *second)
{
    EXPECT_EQ(evaluation.run(op, first, second, kPoint), FailureKind::None)
        << first << " " << second;
    return evaluation.c;
}

constexpr Operation kAdd = Operation::Add;
constexpr Operation kSub = Operation::Subtract;
constexpr Operation kMul = Operation::Multiply;
constexpr Operation kDiv = Operation::Divide;

struct Case {
    const char *first;
    Operation op;
    const char *second;
    const char *shown;
};

const char *const kOverflow = "!Floating point overflow";
const char *const kZeroDivide = "!Floating point division by zero";
const char *const kInvalid = "!Invalid floating point operation";

const Case kCases[] = {
    {"", kAdd, "", "!'' is not a valid floating point value"},
    {"   ", kAdd, "1", "!'   ' is not a valid floating point value"},
    {"\t1", kAdd, "1", "!'\t1' is not a valid floating point value"},
    {" 12 ", kAdd, "3", "15"},
    {".", kAdd, ".", "0"},
    {"1e", kAdd, "2e+", "3"},
    {"1e-4999", kAdd, "1", "1"},
    {"1e0004999", kAdd, "1", "!'1e0004999' is not a valid floating point value"},
    {"1e5000", kAdd, "1", "!'1e5000' is not a valid floating point value"},
    // The first operand is narrowed before the second is read: its overflow wins.
    {"1e400", kAdd, "junk", kOverflow},
    {"1e4932", kAdd, "1", kOverflow},
    {"2e4932", kAdd, "1", "!'2e4932' is not a valid floating point value"},
    {"1", kAdd, "1e400", kOverflow},
    {"x", kAdd, "y", "!'x' is not a valid floating point value"},
    {"1", kAdd, "y", "!'y' is not a valid floating point value"},
    {"1e-400", kDiv, "0", kInvalid},
    {"5", kDiv, "0", kZeroDivide},
    {"-5", kDiv, "0", kZeroDivide},
    {"5", kDiv, "-0", kZeroDivide},
    {"1e-310", kDiv, "0", kZeroDivide},
    {"0", kDiv, "0", kInvalid},
    {"0", kDiv, "-0", kInvalid},
    {"-0", kDiv, "0", kInvalid},
    {"1e308", kMul, "10", kOverflow},
    {"1e308", kAdd, "1e308", kOverflow},
    {"-1e308", kSub, "1e308", kOverflow},
    {"1e300", kDiv, "1e-10", kOverflow},
    {"1.7976931348623157e308", kAdd, "0", "1.79769313486232E308"},
    {"1e-300", kMul, "1e-300", "0"},
    {"9007199254740993.0001", kSub, "9007199254740992", "0"},
    {"0.1", kAdd, "0.2", "0.3"},
    {"10", kDiv, "3", "3.33333333333333"},
    {"398", kDiv, "45", "8.84444444444445"},
    {"111", kDiv, "121", "0.917355371900827"},
    {"-0", kMul, "5", "0"},
    {"1e300", kMul, "10", "1E301"},
};

TEST(Evaluation, ResultTextsAndFailureMessages)
{
    for (const Case &c : kCases)
        EXPECT_EQ(evaluate(c.first, c.op, c.second), c.shown)
            << "'" << c.first << "' op " << static_cast<int>(c.op) << " '" << c.second << "'";
}

TEST(Evaluation, CommaSeparator)
{
    const DecimalSeparator comma(U',');
    EXPECT_EQ(evaluate("1,5", kAdd, "2,5", comma), "4");
    EXPECT_EQ(evaluate("1.5", kAdd, "2,5", comma), "!'1.5' is not a valid floating point value");
    EXPECT_EQ(evaluate("1,5", kAdd, "1", kPoint), "!'1,5' is not a valid floating point value");
    EXPECT_EQ(evaluate("10", kDiv, "3", comma), "3,33333333333333");
}

TEST(Evaluation, DoubleRoundingDiffersFromSingleRounding)
{
    // 1 + (2^-53 + 2^-105) rounds to 1 + 2^-53 in extended, a tie that then goes to the even
    // double 1; a single rounding of the exact sum would give 1 + 2^-52.
    const double tail = 0x1.0000000000001p-53;
    char text[64];
    std::snprintf(text, sizeof text, "%.40e", tail);
    Evaluation e;
    result(e, "1", kAdd, text);
    EXPECT_EQ(e.b, tail);
    EXPECT_EQ(e.c, 1.0);
    EXPECT_EQ(1.0 + tail, 0x1.0000000000001p+0);
}

TEST(Evaluation, SignsOfZeroFollowIeee)
{
    Evaluation e;
    EXPECT_TRUE(std::signbit(result(e, "-0", kMul, "5")));
    EXPECT_FALSE(std::signbit(result(e, "3", kSub, "3")));
    EXPECT_TRUE(std::signbit(result(e, "-1e-300", kDiv, "1e300")));
    EXPECT_FALSE(std::signbit(result(e, "-0", kMul, "-5")));
}

TEST(Evaluation, SubnormalResultsNeedNoFailure)
{
    Evaluation e;
    EXPECT_EQ(result(e, "1e-310", kAdd, "0"), 1e-310);
    EXPECT_EQ(std::fpclassify(e.c), FP_SUBNORMAL);
    EXPECT_EQ(result(e, "4.9406564584124654e-324", kDiv, "2"), 0.0);  // tie to even zero
}

// What each way out of an evaluation leaves in a, b and c.
TEST(Evaluation, StateLeftAtEachFailurePoint)
{
    struct Step {
        const char *first;
        Operation op;
        const char *second;
        double a, b, c;  // expected after the step
    };
    // Each row runs on the state the previous one left.
    const Step steps[] = {
        {"2", kMul, "3", 2, 3, 6},
        {"x", kAdd, "1", 2, 3, 6},  // first text fails: nothing changes
        {"1e400", kAdd, "1", 2, 3, 6},  // first narrowing overflows: nothing changes
        {"7", kAdd, "x", 7, 3, 6},  // second text fails: a is new
        {"8", kAdd, "1e400", 8, 3, 6},  // second narrowing overflows: a is new
        {"9", kDiv, "0", 9, 0, 6},  // the operation fails: a and b are new
        {"1e308", kMul, "10", 1e308, 10, 6},  // its narrowing overflows: a and b are new
        {"1", kAdd, "1", 1, 1, 2},  // success after failures computes normally
    };
    Evaluation e;
    EXPECT_EQ(e.a, 0.0);
    EXPECT_EQ(e.b, 0.0);
    EXPECT_EQ(e.c, 0.0);
    for (const Step &s : steps) {
        e.run(s.op, s.first, s.second, kPoint);
        EXPECT_EQ(e.a, s.a) << s.first << " " << s.second;
        EXPECT_EQ(e.b, s.b) << s.first << " " << s.second;
        EXPECT_EQ(e.c, s.c) << s.first << " " << s.second;
    }
}

TEST(Evaluation, StepsOneByOneKeepWhatTheyStored)
{
    // The window takes the steps one at a time, reading the second text only after the first
    // step; each step's failure leaves its own variable as it was.
    Evaluation e;
    EXPECT_EQ(e.readFirst("4", kPoint), FailureKind::None);
    EXPECT_EQ(e.a, 4.0);
    EXPECT_EQ(e.readSecond("1e999", kPoint), FailureKind::Overflow);
    EXPECT_EQ(e.b, 0.0);
    EXPECT_EQ(e.readSecond("0", kPoint), FailureKind::None);
    EXPECT_EQ(e.compute(kDiv), FailureKind::DivisionByZero);
    EXPECT_EQ(e.c, 0.0);
    EXPECT_EQ(e.readSecond("2", kPoint), FailureKind::None);
    EXPECT_EQ(e.compute(kDiv), FailureKind::None);
    EXPECT_EQ(e.c, 2.0);
    EXPECT_EQ(e.readFirst("x", kPoint), FailureKind::Conversion);
    EXPECT_EQ(e.a, 4.0);
    char text[32];
    EXPECT_EQ(std::string(text, e.formatResult(kPoint, text)), "2");
}

}  // namespace
}  // namespace arif
