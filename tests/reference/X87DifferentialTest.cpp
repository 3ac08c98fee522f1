// The software extended arithmetic against the x87 unit's long double, bit for bit: the
// operations themselves over the whole extended range, then every step of the calculator
// (operand texts, narrowing, the four operations, the result text) computed both ways. Built
// only where long double is the x87 format. Several million seeded cases; ARIF_SWEEP_SCALE
// multiplies them.
#include "core/Arithmetic.h"
#include "core/Extended.h"
#include "tests/core/RandomInputs.h"
#include "tests/reference/X87Core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using arif::Extended;
using arif::FailureKind;
using namespace ariftest;

// Prints both fields in hexadecimal, so values that differ in a single bit look different in a
// report.
std::string describe(const Extended &x)
{
    char text[64];
    std::snprintf(text, sizeof text, "{0x%04X, 0x%016llX}", x.signAndExponent,
                  static_cast<unsigned long long>(x.significand));
    return text;
}

std::string describe(double x)
{
    char text[64];
    // %a writes the exact value in hexadecimal. A short decimal form could print two neighbouring
    // doubles alike.
    std::snprintf(text, sizeof text, "%a", x);
    return text;
}

// The largest exponent field of a finite value; 32767 is kept for infinities and NaN.
constexpr int kMaxBiased = 32766;

long clampBiased(long biased) { return biased < 0 ? 0 : biased > kMaxBiased ? kMaxBiased : biased; }

// Random bits alone would seldom reach the awkward cases. Long runs of ones provoke carries, and
// significands with few bits set provoke exact results and ties in rounding.
std::uint64_t randomSignificand(Random &random)
{
    const auto kind = random.below(10);
    if (kind == 0)
        return ~std::uint64_t{0} << random.between(0, 63);  // a run of ones
    if (kind == 1)
        return (std::uint64_t{1} << 63) | random.below(1u << 12);  // few low bits
    if (kind == 2)
        return (std::uint64_t{1} << 63) | (std::uint64_t{1} << random.between(0, 62));
    return random.bits();
}

// Makes the leading bit agree with the exponent: clear for exponent 0, set for all others. The
// format stores that bit explicitly, and a mismatch would be an encoding that the x87 treats as
// invalid or reads differently. The sign is chosen at random.
Extended withBiased(Random &random, long biased, std::uint64_t significand)
{
    biased = clampBiased(biased);
    if (biased == 0)
        significand &= ~(std::uint64_t{1} << 63);  // subnormal (or zero)
    else
        significand |= std::uint64_t{1} << 63;
    return {static_cast<std::uint16_t>(biased | (random.percent(50) ? 0x8000 : 0)), significand};
}

// Any finite extended value, with extra weight on the subnormals and the top of the range.
Extended anyExtended(Random &random)
{
    // Of ten draws, on average two fall near the bottom of the range, one at the top, three around
    // 16383, the exponent field of 1.0, and four anywhere.
    const auto kind = random.below(10);
    long biased;
    if (kind < 2)
        biased = random.between(0, 70);
    else if (kind < 3)
        biased = random.between(kMaxBiased - 70, kMaxBiased);
    else if (kind < 6)
        biased = random.between(16383 - 80, 16383 + 80);
    else
        biased = random.between(0, kMaxBiased);
    return withBiased(random, biased, randomSignificand(random));
}

// A partner for x: near it (cancellation, carries), or such that the product or quotient lands
// near the overflow threshold or in the subnormal range, or anything.
Extended partnerOf(Random &random, const Extended &x)
{
    const long bx = x.signAndExponent & 0x7FFF;
    const auto kind = random.below(12);
    std::uint64_t significand = randomSignificand(random);
    if (kind < 3) {
        // Half of the time the significand is at most 3 units away from that of x, so a
        // subtraction cancels nearly all bits. If the sum wraps around, withBiased still sets the
        // leading bit properly.
        if (random.percent(50))
            significand = x.significand + static_cast<std::uint64_t>(random.between(-3, 3));
        // Up to 70 places apart is more than the 64 bits of a significand, so the smaller operand
        // may also lie wholly below the larger one and matter for rounding alone.
        return withBiased(random, bx + random.between(-70, 70), significand);
    }
    if (kind < 5)  // product near 2^16384 or below 2^-16382
        return withBiased(random,
                          (random.percent(50) ? 16383 : -16382 - random.between(0, 66))
                              + random.between(-2, 2) - bx + 32766,
                          significand);
    if (kind < 7)  // quotient near 2^16384 or below 2^-16382
        return withBiased(random,
                          bx - (random.percent(50) ? 16383 : -16382 - random.between(0, 66))
                              + random.between(-2, 2),
                          significand);
    if (kind < 8)
        return Extended::fromInteger(random.below(10));
    return anyExtended(random);
}

TEST(X87Differential, ExtendedOperationsRoundAsTheX87Does)
{
    // A fixed seed gives the same cases on each run, so a reported disagreement can be reproduced.
    // The three tests use different seeds.
    Random random(0xd1ff0001);
    Disagreements disagreements;
    const long count = 3000000L * sweepScale();
    long subnormalResults = 0, infiniteResults = 0;
    for (long i = 0; i < count; ++i) {
        const Extended x = anyExtended(random);
        const Extended y = partnerOf(random, x);
        const long double hx = arif::x87::fromBits(x);
        const long double hy = arif::x87::fromBits(y);
        const std::string where = describe(x) + " and " + describe(y);

        // Subtraction is tested as adding the negated value, against the hardware's own
        // subtraction.
        const Extended results[] = {arif::add(x, y), arif::add(x, y.negated()),
                                    arif::multiply(x, y)};
        const long double expected[] = {hx + hy, hx - hy, hx * hy};
        const char *const names[] = {"+", "-", "*"};
        for (int k = 0; k < 3; ++k) {
            // The hardware result is brought into the software's layout for the comparison.
            // Comparing as long double would treat +0 and -0 as equal and miss a wrong sign.
            const Extended want = arif::x87::bitsOf(expected[k]);
            if (results[k] != want)
                disagreements.add(where + " " + names[k] + ": software " + describe(results[k])
                                  + ", x87 " + describe(want));
            // An exponent field of 0 with a significand other than 0 is a subnormal. The
            // comparison adds 1 or 0 to the count that is checked at the end.
            subnormalResults += (want.signAndExponent & 0x7FFF) == 0 && want.significand != 0;
            infiniteResults += std::isinf(expected[k]);
        }
        // A zero divisor is left out here, so divide is never asked for it.
        if (!y.isZero()) {
            const Extended quotient = arif::divide(x, y);
            const Extended want = arif::x87::bitsOf(hx / hy);
            if (quotient != want)
                disagreements.add(where + " /: software " + describe(quotient) + ", x87 "
                                  + describe(want));
        }

        // Narrowing, with its overflow.
        double narrowed = 0.0;
        const FailureKind kind = arif::narrow(x, &narrowed);
        double hardware = 0.0;
        const FailureKind hardwareKind = arif::x87::narrow(hx, &hardware);
        // The kinds must agree in any case, but the values are compared only on success, because
        // x87::narrow leaves its output untouched on overflow.
        if (kind != hardwareKind
            || (kind == FailureKind::None && bitsOf(narrowed) != bitsOf(hardware)))
            disagreements.add(describe(x) + " narrowed: software " + describe(narrowed) + ", x87 "
                              + describe(hardware));

        // Rounding to an integer, below 2^63.
        const Extended magnitude = x.isNegative() ? x.negated() : x;
        // An exponent field below 16446 means a value below 2^63. Rounding up can reach 2^63
        // itself, which still fits into 64 unsigned bits.
        if ((magnitude.signAndExponent & 0x7FFF) < 16383 + 63) {
            const std::uint64_t whole = arif::roundToInteger(magnitude);
            const auto wanted = static_cast<std::uint64_t>(std::rint(std::fabs(hx)));
            if (whole != wanted)
                disagreements.add(describe(x) + " to an integer: software " + std::to_string(whole)
                                  + ", x87 " + std::to_string(wanted));
        }
    }
    // Disagreements are collected and reported once, instead of one failure for each of several
    // million cases.
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
    // The generator must reach both ends of the range, or the sweep tests little there.
    EXPECT_GT(subnormalResults, count / 50);
    // At scale 1 this asks for more than 60000 infinite results among the sums, differences and
    // products of 3000000 pairs. If the choice of partners above is changed, these two checks tell
    // whether the ends of the range are still reached.
    EXPECT_GT(infiniteResults, count / 50);
}

TEST(X87Differential, OperandTextsConvertAsWithTheX87)
{
    Random random(0xd1ff0002);
    Disagreements disagreements;
    const long count = 1000000L * sweepScale();
    for (long i = 0; i < count; ++i) {
        const std::string_view separatorText = random.pick(kSeparatorTexts);
        // The separator changes from case to case, and the text is made to go with it; both sides
        // get the same one.
        const auto separator = arif::DecimalSeparator::fromText(separatorText);
        const std::string text = randomOperand(random, separatorText);

        Extended value;
        long double hardware = 0.0L;
        const FailureKind kind = arif::convertOperand(text, separator, &value);
        const FailureKind hardwareKind = arif::x87::convertOperand(text, separator, &hardware);
        // First the extended value, before any narrowing. A difference in its last bits could
        // vanish in the double and would then go unnoticed.
        if (kind != hardwareKind
            || (kind == FailureKind::None && value != arif::x87::bitsOf(hardware))) {
            disagreements.add(printable(text) + ": software " + describe(value) + ", x87 "
                              + describe(arif::x87::bitsOf(hardware)));
            // The read below builds on the same conversion and could report the same difference a
            // second time.
            continue;
        }
        double read = 0.0, hardwareRead = 0.0;
        // Now the whole way to a double, including the failure kind when the value does not fit.
        const FailureKind readKind = arif::readOperand(text, separator, &read);
        const FailureKind hardwareReadKind = arif::x87::readOperand(text, separator, &hardwareRead);
        if (readKind != hardwareReadKind
            || (readKind == FailureKind::None && bitsOf(read) != bitsOf(hardwareRead)))
            disagreements.add(printable(text) + " read: software " + describe(read) + ", x87 "
                              + describe(hardwareRead));
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

TEST(X87Differential, OperationsAndResultTextsAgreeWithTheX87)
{
    Random random(0xd1ff0003);
    Disagreements disagreements;
    const long count = 600000L * sweepScale();
    const arif::DecimalSeparator point;
    for (long i = 0; i < count; ++i) {
        // Any double at all every fourth time, else the reference sweeps' choice.
        const double a = random.percent(25) ? doubleFrom(random.bits()) : randomDouble(random);
        const double b = finitePartnerFor(random, a);
        // Arbitrary bits can also form an infinity or a NaN, which are no operands for this test,
        // so slightly fewer pairs are tested than count says.
        if (!std::isfinite(a))
            continue;
        for (const arif::Operation operation : kOperations) {
            double c = 0.0, hardware = 0.0;
            const FailureKind kind = arif::apply(operation, a, b, &c);
            const FailureKind hardwareKind = arif::x87::apply(operation, a, b, &hardware);
            const std::string where = describe(a) + " " + symbolOf(operation) + " " + describe(b);
            // An operation that fails must fail with the same kind on both sides; the results are
            // compared when both succeeded.
            if (kind != hardwareKind
                || (kind == FailureKind::None && bitsOf(c) != bitsOf(hardware))) {
                disagreements.add(where + ": software " + describe(c) + ", x87 "
                                  + describe(hardware));
                continue;
            }
            // Both sides failed in the same way, so there is no result to show as text.
            if (kind != FailureKind::None)
                continue;
            char text[32], hardwareText[32];
            const std::string_view shown(text, arif::formatResultTo(c, point, text));
            // Both sides format the same c, so a difference here comes from producing the digits
            // and not from the operation before. The returned length sets the end of each view, so
            // no closing zero is relied on.
            const std::string_view hardwareShown(hardwareText,
                                                 arif::x87::formatResultTo(c, point, hardwareText));
            if (shown != hardwareShown)
                disagreements.add(describe(c) + ": software \"" + std::string(shown) + "\", x87 \""
                                  + std::string(hardwareShown) + "\"");
        }
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

}  // namespace
