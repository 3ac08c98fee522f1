// The core against ExactReference, an independent model built on MPFR: random operand texts,
// extended values, doubles and whole evaluations, compared bit for bit (the sign of a zero
// included) and text for text. The generators are seeded, so a failure repeats.
//
// ARIF_SWEEP_SCALE=k in the environment multiplies every sweep by k (the long sweeps that
// ARIF_LONG_SWEEPS registers use it).
#include "core/Arithmetic.h"
#include "core/Evaluation.h"
#include "core/ResultFormat.h"
#include "core/SoftwareExtended.h"
#include "tests/core/ExactReference.h"
#include "tests/core/RandomInputs.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using arif::FailureKind;
using arifref::ExtendedBits;
using arifref::Outcome;
using namespace ariftest;
using ariftest::bitsOf;

// ---------------------------------------------------------------------------------------------
// Plumbing between the core's types and the reference's bit patterns.

ExtendedBits bitsOf(arif::Extended value) { return {value.signAndExponent, value.significand}; }

// The inverse of the bitsOf just above. Neither direction rounds or normalises, so a pattern
// handed to both sides is the same value to both, down to the sign of a zero.
arif::Extended extendedFrom(const ExtendedBits &bits)
{
    return {bits.signAndExponent, bits.significand};
}

// Brings the core's verdict into the reference's terms, so that each check can compare the two
// outcomes directly and name both in a report.
Outcome outcomeOf(FailureKind kind)
{
    // Each of the five kinds needs its own case: a kind without one drops to the return below and
    // would count as Value, a success.
    switch (kind) {
    case FailureKind::None: return Outcome::Value;
    case FailureKind::Conversion: return Outcome::Conversion;
    case FailureKind::InvalidOperation: return Outcome::InvalidOperation;
    case FailureKind::DivisionByZero: return Outcome::DivisionByZero;
    case FailureKind::Overflow: return Outcome::Overflow;
    }
    return Outcome::Value;
}

// The message a failure of the reference's outcome shows.
std::string referenceMessage(Outcome outcome, std::string_view text)
{
    // The wording is spelled out here instead of being taken from the core, so a changed message
    // in the core shows up as a disagreement. Only the Conversion message quotes the text; the
    // others ignore it, and Value gives an empty string.
    switch (outcome) {
    case Outcome::Value: return {};
    case Outcome::Conversion:
        return "'" + std::string(text) + "' is not a valid floating point value";
    case Outcome::InvalidOperation: return "Invalid floating point operation";
    case Outcome::DivisionByZero: return "Floating point division by zero";
    case Outcome::Overflow: return "Floating point overflow";
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The sweeps.

TEST(Reference, OperandTextsConvertAsTheModelDoes)
{
    // Each sweep has its own seed and generator, so the inputs of one don't depend on which others
    // ran. Within a sweep, adding, removing or reordering a draw changes the inputs that follow
    // it.
    Random random(0x5eed0001);
    Disagreements disagreements;
    const long count = 400000L * sweepScale();
    long accepted = 0;
    for (long i = 0; i < count; ++i) {
        // The separator is drawn first because the operand is generated for it. The same choice
        // then goes to the core as a DecimalSeparator and to the model as text.
        const std::string_view separator = random.pick(kSeparatorTexts);
        const arif::DecimalSeparator coreSeparator = arif::DecimalSeparator::fromText(separator);
        const std::string text = randomOperand(random, separator);

        const arifref::Converted expected = arifref::convert(text, separator);
        arif::Extended value;
        const FailureKind kind = arif::convertOperand(text, coreSeparator, &value);
        const std::string where = printable(text) + " with '" + std::string(separator) + "'";
        // Outcomes come before values: with one side accepting and the other refusing there is no
        // pair of values to compare.
        if (outcomeOf(kind) != expected.outcome) {
            disagreements.add(where + ": core " + arifref::outcomeName(outcomeOf(kind)) + ", model "
                              + arifref::outcomeName(expected.outcome));
            continue;
        }
        // Both sides refused the text here. The one-step readOperand must refuse it as well, with
        // Conversion and not some other failure, and the core's message must quote the text
        // unaltered.
        if (expected.outcome != Outcome::Value) {
            double read = 0.0;
            if (arif::readOperand(text, coreSeparator, &read) != FailureKind::Conversion)
                disagreements.add(where + ": read in one step, no conversion failure");
            if (arif::failureMessage(kind, text) != referenceMessage(Outcome::Conversion, text))
                disagreements.add(where + ": message " + arif::failureMessage(kind, text));
            continue;
        }
        ++accepted;
        if (!(bitsOf(value) == expected.value)) {
            disagreements.add(where + ": core " + arifref::describeExtended(bitsOf(value))
                              + ", model " + arifref::describeExtended(expected.value));
            // Narrowing a value already known to differ would only report the same disagreement
            // again.
            continue;
        }
        // And on to a double, in two steps and in the one the evaluation takes.
        const arifref::Narrowed narrowed = arifref::narrow(expected.value);
        double d = 0.0;
        const FailureKind narrowKind = arif::narrow(value, &d);
        // The bits count only when the model yields a double. After a failure the outcomes must
        // agree, but what d then holds is not checked.
        if (outcomeOf(narrowKind) != narrowed.outcome
            || (narrowed.outcome == Outcome::Value && bitsOf(d) != narrowed.bits))
            disagreements.add(where + ": narrowed, core " + arifref::describeDouble(bitsOf(d)) + " "
                              + arifref::outcomeName(outcomeOf(narrowKind)) + ", model "
                              + arifref::describeDouble(narrowed.bits) + " "
                              + arifref::outcomeName(narrowed.outcome));
        double read = 0.0;
        const FailureKind readKind = arif::readOperand(text, coreSeparator, &read);
        // The one-step read has to report the failure of the step that caused it. "1e309" fits the
        // extended format but no double, so it must come out as Overflow, while "1e4999" fits
        // neither and is a Conversion failure.
        if (outcomeOf(readKind) != narrowed.outcome
            || (narrowed.outcome == Outcome::Value && bitsOf(read) != narrowed.bits))
            disagreements.add(where + ": read in one step, core "
                              + arifref::describeDouble(bitsOf(read)) + " "
                              + arifref::outcomeName(outcomeOf(readKind)));
    }
    // Disagreements are gathered and judged once, so one bad input doesn't end the sweep and the
    // report covers the whole run.
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
    // The generator must give both kinds in good numbers, or the sweep tests little.
    EXPECT_GT(accepted, count / 3);
    // With the bound above, this keeps the accepted share between a third and nine tenths: at
    // scale 1, more than 133333 and fewer than 360000 of the 400000 texts.
    EXPECT_LT(accepted, count - count / 10);
}

TEST(Reference, ExtendedValuesNarrowAsTheModelDoes)
{
    Random random(0x5eed0003);
    Disagreements disagreements;
    const long count = 300000L * sweepScale();
    for (long i = 0; i < count; ++i) {
        // The value is drawn directly, with no text involved, so narrowing is tested apart from
        // conversion. It is held as bits and rebuilt for the core, which gives both sides the same
        // input.
        const ExtendedBits x = bitsOf(randomExtended(random));
        const arifref::Narrowed expected = arifref::narrow(x);
        double d = 0.0;
        const FailureKind kind = arif::narrow(extendedFrom(x), &d);
        // As in the operand sweep, the outcome must always agree, and the bits only where the
        // model has a value.
        if (outcomeOf(kind) != expected.outcome
            || (expected.outcome == Outcome::Value && bitsOf(d) != expected.bits)) {
            disagreements.add(arifref::describeExtended(x) + ": core "
                              + arifref::describeDouble(bitsOf(d)) + " "
                              + arifref::outcomeName(outcomeOf(kind)) + ", model "
                              + arifref::describeDouble(expected.bits) + " "
                              + arifref::outcomeName(expected.outcome));
        }
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

TEST(Reference, OperationsOnDoublesMatchTheModel)
{
    Random random(0x5eed0004);
    Disagreements disagreements;
    const long count = 200000L * sweepScale();
    long failures = 0;
    for (long i = 0; i < count; ++i) {
        const double a = randomDouble(random);
        // In about 15 of 100 rounds both operands are the same double. That reaches cases
        // independent draws would rarely hit: a nonzero finite value minus itself is zero, divided
        // by itself is one, and zero over zero is invalid.
        const double b = random.percent(85) ? finitePartnerFor(random, a) : a;
        for (const arif::Operation operation : kOperations) {
            // The model selects the operation by its character and the core by its enumerator;
            // symbolOf keeps the two in step.
            const char symbol = symbolOf(operation);
            const arifref::Narrowed expected = arifref::apply(symbol, bitsOf(a), bitsOf(b));
            double c = 0.0;
            const FailureKind kind = arif::apply(operation, a, b, &c);
            const std::string where = arifref::describeDouble(bitsOf(a)) + " " + symbol + " "
                + arifref::describeDouble(bitsOf(b));
            if (outcomeOf(kind) != expected.outcome
                || (expected.outcome == Outcome::Value && bitsOf(c) != expected.bits)) {
                disagreements.add(where + ": core " + arifref::describeDouble(bitsOf(c)) + " "
                                  + arifref::outcomeName(outcomeOf(kind)) + ", model "
                                  + arifref::describeDouble(expected.bits) + " "
                                  + arifref::outcomeName(expected.outcome));
                continue;
            }
            if (expected.outcome != Outcome::Value) {
                ++failures;
                // The outcomes already agree here. The reference gets an empty text because the
                // messages for arithmetic failures quote no operand.
                if (arif::failureMessage(kind) != referenceMessage(expected.outcome, {}))
                    disagreements.add(where + ": message " + arif::failureMessage(kind));
                continue;
            }
            // At this point c has exactly the bits of expected.bits, so a difference in the text
            // can come only from the formatting.
            if (arif::FormatResult(c, arif::DecimalSeparator())
                != arifref::format(expected.bits, "."))
                disagreements.add(where + ": result text "
                                  + arif::FormatResult(c, arif::DecimalSeparator()) + ", model "
                                  + arifref::format(expected.bits, "."));
        }
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
    EXPECT_GT(failures, 0);  // the pairs reach division by zero and overflow
}

TEST(Reference, ResultTextsMatchTheModel)
{
    Random random(0x5eed0005);
    Disagreements disagreements;
    const long count = 500000L * sweepScale();
    // A default DecimalSeparator is the point, which is why its texts are compared with the
    // model's for ".".
    const arif::DecimalSeparator point;
    const arif::DecimalSeparator comma(U',');
    // This separator takes two bytes in UTF-8, so the sweep also covers one that doesn't fit in a
    // single char.
    const arif::DecimalSeparator arabic(U'\u066B');
    // Values whose last digit depends on the decimal exponent first estimated from the binary
    // one (an estimate one higher scales by another power of ten and rounds differently);
    // random values meet such a case only about once in twenty thousand in these binades.
    const double sensitive[] = {0x1.ddcb6e53e7295p-970, 0x1.2222d8e295cd1p-970,
                                0x1.08669a9fbfe74p-970, 0x1p-681};
    for (const double value : sensitive)
        EXPECT_EQ(arif::FormatResult(value, point), arifref::format(bitsOf(value), "."))
            << std::hexfloat << value;
    for (long i = 0; i < count; ++i) {
        const double value = randomDouble(random);
        const std::string expected = arifref::format(bitsOf(value), ".");
        const std::string actual = arif::FormatResult(value, point);
        if (actual != expected) {
            // The longest %a form of a double, such as -0x1.fffffffffffffp+1023, has 24
            // characters, so 40 leaves room for it and the terminator.
            char shown[40];
            std::snprintf(shown, sizeof shown, "%a", value);
            disagreements.add(std::string(shown) + " " + arifref::describeDouble(bitsOf(value))
                              + ": core \"" + actual + "\", model \"" + expected + "\"");
            continue;
        }
        // The other separators are tried on every eighth value, 62500 of the 500000 at scale 1.
        // These checks report through EXPECT_EQ on their own and don't enter the disagreement
        // count.
        if (i % 8 == 0) {
            EXPECT_EQ(arif::FormatResult(value, comma), arifref::format(bitsOf(value), ","));
            EXPECT_EQ(arif::FormatResult(value, arabic), arifref::format(bitsOf(value), "\u066B"));
        }
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

// The model's evaluation: the first text converted and narrowed before the second is read,
// the first failure ending it with the slots written so far changed.
struct ModelEvaluation {
    Outcome outcome = Outcome::Value;
    // Set only when a text fails to convert. It stays empty when narrowing or the operation fails,
    // since those messages quote nothing.
    std::string failedText;
    // The slots are held as bit patterns so that comparison is exact. They have no default, so
    // whoever creates the struct must supply all three.
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t c;
};

// Works out the outcome and the final slots. For "5" / "0" a becomes 5 and b becomes 0, then the
// division fails and c keeps its starting value. For "1e309" + "1" narrowing the first text
// overflows, so the second is not looked at and all three slots stay as given.
ModelEvaluation modelEvaluate(char symbol, const std::string &first, const std::string &second,
                              std::string_view separator, std::uint64_t a, std::uint64_t b,
                              std::uint64_t c)
{
    ModelEvaluation result{Outcome::Value, {}, a, b, c};
    // These point into result itself, so the loop can write a and then b by index.
    std::uint64_t *slots[2] = {&result.a, &result.b};
    const std::string *texts[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
        const arifref::Converted converted = arifref::convert(*texts[k], separator);
        if (converted.outcome != Outcome::Value) {
            result.outcome = converted.outcome;
            result.failedText = *texts[k];
            return result;
        }
        const arifref::Narrowed narrowed = arifref::narrow(converted.value);
        // The slot is written only after this check, so an operand that overflows a double leaves
        // its slot with the starting bits.
        if (narrowed.outcome != Outcome::Value) {
            result.outcome = narrowed.outcome;
            return result;
        }
        *slots[k] = narrowed.bits;
    }
    // The operation works on the narrowed doubles in the slots, not on the extended values, so any
    // precision lost in narrowing is lost to the result too.
    const arifref::Narrowed applied = arifref::apply(symbol, result.a, result.b);
    result.outcome = applied.outcome;
    if (applied.outcome == Outcome::Value)
        result.c = applied.bits;
    return result;
}

TEST(Reference, WholeEvaluationsMatchTheModel)
{
    Random random(0x5eed0006);
    Disagreements disagreements;
    const long count = 100000L * sweepScale();
    // Slots start from values no evaluation here can produce by chance alone.
    const double before[3] = {-0x1.23456789abcdep-900, 0x1.fedcba9876543p+900, -0x1p-1074};
    for (long i = 0; i < count; ++i) {
        const std::string_view separator = random.pick(kSeparatorTexts);
        const arif::DecimalSeparator coreSeparator = arif::DecimalSeparator::fromText(separator);
        const std::string first = randomOperand(random, separator);
        const std::string second = randomOperand(random, separator);
        const arif::Operation operation = random.pick(kOperations);
        const ModelEvaluation expected = modelEvaluate(symbolOf(operation), first, second,
                                                       separator, bitsOf(before[0]),
                                                       bitsOf(before[1]), bitsOf(before[2]));
        const std::string where = printable(first) + " " + symbolOf(operation) + " "
            + printable(second) + " with '" + std::string(separator) + "'";

        // Starts from the same slots as the model. A slot that a failed run should leave alone
        // must therefore still hold its starting bits, and a stray write shows up as a difference.
        arif::Evaluation evaluation;
        evaluation.a = before[0];
        evaluation.b = before[1];
        evaluation.c = before[2];
        std::string_view failedText;
        const FailureKind kind =
            evaluation.run(operation, first, second, coreSeparator, &failedText);
        // All three slots are compared after failures too, not only after a success. The failed
        // text is compared for conversion failures alone, the one case in which the model records
        // it.
        if (outcomeOf(kind) != expected.outcome || bitsOf(evaluation.a) != expected.a
            || bitsOf(evaluation.b) != expected.b || bitsOf(evaluation.c) != expected.c
            || (kind == FailureKind::Conversion && failedText != expected.failedText)) {
            disagreements.add(where + ": run gave " + arifref::outcomeName(outcomeOf(kind))
                              + " a=" + arifref::describeDouble(bitsOf(evaluation.a))
                              + " b=" + arifref::describeDouble(bitsOf(evaluation.b))
                              + " c=" + arifref::describeDouble(bitsOf(evaluation.c)) + ", model "
                              + arifref::outcomeName(expected.outcome)
                              + " a=" + arifref::describeDouble(expected.a)
                              + " b=" + arifref::describeDouble(expected.b)
                              + " c=" + arifref::describeDouble(expected.c));
            continue;
        }
        // Also called after a success: the reference's message for Value is empty, so the core
        // must give an empty message for None.
        const std::string message = arif::failureMessage(kind, failedText);
        if (message != referenceMessage(expected.outcome, expected.failedText))
            disagreements.add(where + ": message \"" + message + "\"");
        else if (expected.outcome == Outcome::Value
                 && arif::FormatResult(evaluation.c, coreSeparator)
                     != arifref::format(expected.c, separator))
            disagreements.add(where + ": result text "
                              + arif::FormatResult(evaluation.c, coreSeparator));
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

// ---------------------------------------------------------------------------------------------
// Known results, through the model and through the core alike.

TEST(Reference, KnownValuesOfTheModel)
{
    // "0.1" is 0xc.ccccccccccccccdp-7 in extended; "1e4932" is 0xd.72cb2a95c7ef6cdp+16380.
    const ExtendedBits tenth{0x3FFB, 0xCCCCCCCCCCCCCCCDULL};
    // The exponent field 0x3FFB is 16379, which less the bias 16383 gives 2^-4. The significand
    // stands for 1.6, and 1.6 / 16 is 0.1. Its last digit is D because the endless run of Cs is
    // rounded up.
    EXPECT_EQ(arifref::convert("0.1", ".").outcome, Outcome::Value);
    EXPECT_EQ(arifref::convert("0.1", ".").value, tenth);
    arif::Extended coreTenth;
    // An assertion, because coreTenth means nothing to the next line unless the conversion
    // succeeded.
    ASSERT_EQ(arif::convertOperand("0.1", arif::DecimalSeparator(), &coreTenth), FailureKind::None);
    EXPECT_EQ(bitsOf(coreTenth), tenth);
    const ExtendedBits big{0x7FFE, 0xD72CB2A95C7EF6CDULL};
    EXPECT_EQ(arifref::convert("1e4932", ".").value, big);
    // 0x7FFE above is the largest exponent of a finite extended value, and ten times that number
    // is out of range. A text too large for the extended format is a Conversion failure; Overflow
    // is kept for values that only a double can't hold.
    EXPECT_EQ(arifref::convert("1e4933", ".").outcome, Outcome::Conversion);
    EXPECT_EQ(arifref::convert("-0", ".").value, (ExtendedBits{0x8000, 0}));
    // The smallest extended subnormal, and the halfway point below it rounding to zero.
    EXPECT_EQ(arifref::convert("3.6451995318824746e-4951", ".").value, (ExtendedBits{0, 1}));
    EXPECT_EQ(arifref::convert("1e-4999", ".").value, (ExtendedBits{0, 0}));
    // 2^53 + 1 is exact in extended and a tie between two doubles: to the even one, 2^53.
    const arifref::Converted tie = arifref::convert("9007199254740993", ".");
    EXPECT_EQ(arifref::narrow(tie.value).bits, bitsOf(9007199254740992.0));
    // Just below 2^1024 - 2^970, halfway between the largest double and 2^1024, and on it.
    EXPECT_EQ(arifref::narrow(ExtendedBits{0x43FE, 0xFFFFFFFFFFFFFBFFULL}).bits,
              bitsOf(0x1.fffffffffffffp+1023));
    // A double keeps the upper 53 of the 64 significand bits. The low 11 bits here are 0x400,
    // exactly half, and the kept bits are all ones and so odd, which rounds up to 2^1024. One
    // less, 0x3FF, is below half and rounds down to the largest double.
    EXPECT_EQ(arifref::narrow(ExtendedBits{0x43FE, 0xFFFFFFFFFFFFFC00ULL}).outcome,
              Outcome::Overflow);
    EXPECT_EQ(arifref::apply('/', bitsOf(0.0), bitsOf(-0.0)).outcome, Outcome::InvalidOperation);
    EXPECT_EQ(arifref::apply('/', bitsOf(-1.0), bitsOf(0.0)).outcome, Outcome::DivisionByZero);
    EXPECT_EQ(arifref::apply('-', bitsOf(2.0), bitsOf(2.0)).bits, bitsOf(0.0));
    // The sign of a zero difference follows IEEE 754: equal operands give +0 when rounding to
    // nearest, as in the line above, but -0 minus +0 stays -0.
    EXPECT_EQ(arifref::apply('-', bitsOf(-0.0), bitsOf(0.0)).bits, bitsOf(-0.0));
    EXPECT_EQ(arifref::format(bitsOf(0x1p-1074), "."), "4.94065645841247E-324");
    // Texts carry at most 15 significant digits. Rounding 999999999999999.5 to 15 carries into a
    // sixteenth digit before the point, and the result is shown in exponent form, with no plus
    // sign or padding.
    EXPECT_EQ(arifref::format(bitsOf(999999999999999.5), "."), "1E15");
    EXPECT_EQ(arifref::format(bitsOf(-0.0001), ","), "-0,0001");
}

TEST(Reference, PowerTableHoldsTheNearestExtendedValues)
{
    // "1e<n>" is 1 times one entry of the table, so the model's value of it is the extended
    // value nearest to 10^n, which the entry must hold.
    using Software = arif::SoftwareExtended;
    // The assertion inside returns from the lambda only, so a failed entry doesn't keep the loops
    // from checking the rest.
    const auto check = [](long n, const arif::Extended &entry) {
        const arifref::Converted expected = arifref::convert("1e" + std::to_string(n), ".");
        ASSERT_EQ(expected.outcome, Outcome::Value) << n;
        EXPECT_EQ(bitsOf(entry), expected.value) << "10^" << n;
    };
    // The three tables step by 1, 32 and 512, so one entry from each reaches any exponent from 0
    // to 5119: 4932 is 9 * 512 + 10 * 32 + 4. The loop bounds must not exceed the tables' lengths.
    for (long k = 0; k < 32; ++k)
        check(k, Software::units[k]);
    for (long j = 0; j < 16; ++j)
        check(32 * j, Software::thirtytwos[j]);
    for (long j = 0; j < 10; ++j)
        check(512 * j, Software::fiveTwelves[j]);
}

struct Known {
    const char *first;
    char operation;
    const char *second;
    // The expected result text, or "!" followed by the expected message. No number starts with
    // "!", so the two can't be confused.
    const char *text;
};

// The first row shows the two roundings. In extended the operand becomes 2^53 + 1, as the .0001 is
// below half a unit in the last place. That is a tie between doubles and goes to 2^53, so the
// difference is 0. Rounding the text straight to a double would give 2^53 + 2 and a result of 2.
const Known kKnown[] = {
    {"9007199254740993.0001", '-', "9007199254740992", "0"},
    {"398", '/', "45", "8.84444444444445"},
    {"111", '/', "121", "0.917355371900827"},
    {"0.1", '+', "0.2", "0.3"},
    {"10", '/', "3", "3.33333333333333"},
    {"-5", '-', "-3", "-2"},
    {"1e308", '*', "10", "!Floating point overflow"},
    {"0", '/', "-0", "!Invalid floating point operation"},
    {"5", '/', "0", "!Floating point division by zero"},
    {"1e309", '+', "1", "!Floating point overflow"},
    {"1e4999", '+', "1", "!'1e4999' is not a valid floating point value"},
};

TEST(Reference, KnownEvaluations)
{
    // Model and core are each held to the written text, not to one another, so a mistake they
    // share still fails here.
    for (const Known &k : kKnown) {
        arif::Operation operation;
        // The operation has no value until this call sets it, so the test must stop if the symbol
        // isn't recognised.
        ASSERT_TRUE(arif::operationFromSymbol(std::string(1, k.operation), &operation));
        const ModelEvaluation model = modelEvaluate(k.operation, k.first, k.second, ".", 0, 0, 0);
        const std::string modelText = model.outcome == Outcome::Value
            ? arifref::format(model.c, ".")
            : "!" + referenceMessage(model.outcome, model.failedText);
        EXPECT_EQ(modelText, k.text) << k.first << ' ' << k.operation << ' ' << k.second;

        arif::Evaluation evaluation;
        std::string_view failedText;
        const FailureKind kind = evaluation.run(operation, k.first, k.second, {}, &failedText);
        const std::string coreText = kind == FailureKind::None
            ? arif::FormatResult(evaluation.c, {})
            : "!" + arif::failureMessage(kind, failedText);
        EXPECT_EQ(coreText, k.text) << k.first << ' ' << k.operation << ' ' << k.second;
    }
    // 2^-681, a value whose 18-digit intermediate needs the scaling by 10^(32 j).
    EXPECT_EQ(arifref::format(bitsOf(0x1p-681), "."), "9.96719495109757E-206");
    // The same value is in the sensitive list of the result text sweep. There core and model only
    // have to agree, while here the digits themselves are fixed.
    EXPECT_EQ(arif::FormatResult(0x1p-681, {}), "9.96719495109757E-206");
}

}  // namespace
