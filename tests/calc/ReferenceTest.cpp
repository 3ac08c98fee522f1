// The core against ExactReference, an independent model built on MPFR: random operand texts,
// extended values, doubles and whole evaluations, compared bit for bit (the sign of a zero
// included) and text for text. The generators are seeded, so a failure repeats.
//
// ARIF_SWEEP_SCALE=k in the environment multiplies every sweep by k (the long sweeps that
// ARIF_LONG_SWEEPS registers use it).
#include "Arithmetic.h"
#include "ExactReference.h"
#include "ResultFormat.h"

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

// ---------------------------------------------------------------------------------------------
// Plumbing between the core's types and the reference's bit patterns.

ExtendedBits bitsOf(arif::Extended value) { return {value.signAndExponent, value.significand}; }

arif::Extended extendedFrom(const ExtendedBits &bits)
{
    return {bits.signAndExponent, bits.significand};
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleFrom(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Outcome outcomeOf(FailureKind kind)
{
    switch (kind) {
    case FailureKind::None: return Outcome::Value;
    case FailureKind::Conversion: return Outcome::Conversion;
    case FailureKind::InvalidOperation: return Outcome::InvalidOperation;
    case FailureKind::DivisionByZero: return Outcome::DivisionByZero;
    case FailureKind::Overflow: return Outcome::Overflow;
    }
    return Outcome::Value;
}

char symbolOf(arif::Operation operation)
{
    switch (operation) {
    case arif::Operation::Add: return '+';
    case arif::Operation::Subtract: return '-';
    case arif::Operation::Multiply: return '*';
    case arif::Operation::Divide: return '/';
    }
    return '?';
}

const arif::Operation kOperations[] = {arif::Operation::Add, arif::Operation::Subtract,
                                       arif::Operation::Multiply, arif::Operation::Divide};

// The message a failure of the reference's outcome shows.
std::string referenceMessage(Outcome outcome, std::string_view text)
{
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

// Texts may hold control characters and long runs; show them readably and not too long.
std::string printable(std::string_view text)
{
    std::string out;
    for (const char ch : text.substr(0, 160)) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == '\\' || byte >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    if (text.size() > 160)
        out += "...(" + std::to_string(text.size()) + " bytes)";
    return "\"" + out + "\"";
}

int sweepScale()
{
    const char *scale = std::getenv("ARIF_SWEEP_SCALE");
    const int value = scale != nullptr ? std::atoi(scale) : 1;
    return value > 0 ? value : 1;
}

// Counts disagreements and keeps the first few for the failure message.
class Disagreements {
public:
    void add(const std::string &what)
    {
        if (m_count++ < 12)
            m_first << "  " << what << "\n";
    }
    int count() const { return m_count; }
    std::string report() const
    {
        return std::to_string(m_count) + " disagreement(s), the first:\n" + m_first.str();
    }

private:
    int m_count = 0;
    std::ostringstream m_first;
};

// ---------------------------------------------------------------------------------------------
// Random inputs. Only the engine's raw output is used, so a seed gives the same inputs with
// every standard library.

class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    std::uint64_t bits() { return m_engine(); }
    // 0 <= result < n
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : m_engine() % n; }
    long between(long low, long high)
    {
        return low + static_cast<long>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    bool percent(int p) { return below(100) < static_cast<std::uint64_t>(p); }
    template <typename T, std::size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[below(N)];
    }
    template <typename T>
    const T &pick(const std::vector<T> &items)
    {
        return items[below(items.size())];
    }

private:
    std::mt19937_64 m_engine;
};

std::string randomDigits(Random &random, long count)
{
    std::string digits;
    digits.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
        digits += static_cast<char>('0' + random.below(10));
    return digits;
}

std::string exponentPart(Random &random)
{
    std::string part = random.percent(50) ? "e" : "E";
    const int sign = static_cast<int>(random.below(3));
    if (sign == 1)
        part += '-';
    else if (sign == 2)
        part += '+';
    static const long kNotable[] = {0,    1,    9,    15,   16,   17,   18,   19,   22,
                                    23,   27,   28,   307,  308,  309,  322,  323,  324,
                                    325,  340,  341,  342,  499,  500,  501,  510,  4920,
                                    4931, 4932, 4933, 4934, 4940, 4950, 4951, 4952, 4953,
                                    4960, 4980, 4998, 4999, 5000, 5001, 9999, 49999};
    const auto kind = random.below(100);
    long value;
    if (kind < 30)
        value = random.between(0, 40);
    else if (kind < 55)
        value = random.between(0, 4999);
    else if (kind < 80)
        value = random.pick(kNotable) + random.between(-2, 2);
    else if (kind < 88)
        value = random.between(0, 999999);
    else if (kind < 94)
        return part;  // "1e", "1e-": exponent zero
    else
        value = random.between(495, 505);
    if (value < 0)
        value = 0;
    if (random.percent(12))
        part.append(static_cast<std::size_t>(random.between(1, 30)), '0');
    return part + std::to_string(value);
}

// A mantissa of the given number of digits with the separator somewhere (or nowhere).
std::string mantissa(Random &random, long digitCount, std::string_view separator)
{
    std::string digits = randomDigits(random, digitCount);
    if (digitCount > 0 && random.percent(75) && digits[0] == '0')
        digits[0] = static_cast<char>('1' + random.below(9));
    if (random.percent(35))
        return digits;
    const auto at = static_cast<std::size_t>(random.below(static_cast<std::uint64_t>(digitCount) + 1));
    return digits.substr(0, at) + std::string(separator) + digits.substr(at);
}

// Decimal texts around the edges of the two formats: the largest extended and double, the
// smallest subnormals and the halfway points below them, 2^64 and 2^53.
const char *const kEdges[] = {
    "1.18973149535723176502e4932",  "1.18973149535723176508e4932",
    "1.189731495357231765085759e4932", "1.1897314953572317650213e4932",
    "3.64519953188247460253e-4951", "1.82259976594123730126e-4951",
    "1.82259976594123730127e-4951", "3.3621031431120935063e-4932",
    "1.7976931348623157e308",       "1.7976931348623158e308",
    "1.797693134862315807937289714053e308", "1.79769313486231580793e308",
    "4.9406564584124654e-324",      "2.4703282292062327e-324",
    "2.4703282292062328e-324",      "2.2250738585072014e-308",
    "2.2250738585072011e-308",      "18446744073709551615",
    "18446744073709551616",         "18446744073709551617",
    "9007199254740993",             "9007199254740992.5",
    "9007199254740993.0001",        "0.1",
    "1e23",                         "8.84444444444445",
};

// A decimal text close to the point halfway between a double and the next one up; in the
// extended format such texts land near the double's rounding boundary.
std::string nearHalfway(Random &random)
{
    double d;
    if (random.percent(20)) {
        d = doubleFrom(random.below(std::uint64_t{1} << 52));  // a subnormal
    } else {
        const int exponent = static_cast<int>(random.between(-1074, 1023));
        d = std::ldexp(1.0 + static_cast<double>(random.below(std::uint64_t{1} << 52)) * 0x1p-52,
                       exponent);
    }
    if (!std::isfinite(d) || d == 0.0)
        d = 1.0;
    // The midpoint, exact with 64 bits, printed by MPFR (the machine's long double may be as
    // narrow as a double).
    mpfr_t middle, next;
    mpfr_inits2(64, middle, next, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(middle, d, MPFR_RNDN);
    mpfr_set_d(next, std::nextafter(d, HUGE_VAL), MPFR_RNDN);
    mpfr_add(middle, middle, next, MPFR_RNDN);
    mpfr_div_2ui(middle, middle, 1, MPFR_RNDN);
    char text[64];
    mpfr_snprintf(text, sizeof text, "%.*Re", static_cast<int>(random.between(16, 24)), middle);
    mpfr_clears(middle, next, static_cast<mpfr_ptr>(nullptr));
    return text;
}

// An integer of up to 20 digits whose value sits on or beside a double's rounding boundary
// (exact in the accumulator while below 2^64).
std::string integerOnBoundary(Random &random)
{
    const int shift = static_cast<int>(random.between(1, 11));
    std::uint64_t k = (random.bits() >> 11) | std::uint64_t{1} << 52;
    std::uint64_t value = (k << shift) | std::uint64_t{1} << (shift - 1);
    value += static_cast<std::uint64_t>(random.between(-2, 2));
    return std::to_string(value);
}

// Leaves the digit count and exponent so that the final power of ten is near -5120, where a
// text becomes zero at once instead of being scaled.
std::string nearZeroCutoff(Random &random, std::string_view separator)
{
    const long integral = random.between(1, 400);
    const long fraction = random.between(100, 140);
    const long n = random.between(-5124, -5115);
    return randomDigits(random, integral) + std::string(separator)
           + randomDigits(random, fraction) + "e" + std::to_string(n + fraction);
}

std::string mutate(Random &random, std::string text)
{
    static const char *const kPieces[] = {" ", "+", "-", "e", "E", ".", ",", "0", "5", "9",
                                          "\t", "x", "\xc2\xa0", "\xd0\xbe", "٫", "\n", "ee",
                                          "..", "1e5"};
    const long edits = random.between(1, 3);
    for (long i = 0; i < edits; ++i) {
        const auto at = static_cast<std::size_t>(random.below(text.size() + 1));
        switch (random.below(3)) {
        case 0: text.insert(at, random.pick(kPieces)); break;
        case 1:
            if (at < text.size())
                text.erase(at, 1);
            break;
        default:
            if (at < text.size())
                text.replace(at, 1, random.pick(kPieces));
            break;
        }
    }
    return text;
}

std::string randomOperand(Random &random, std::string_view separator)
{
    std::string body;
    const auto kind = random.below(1000);
    if (kind < 230) {  // everyday
        body = randomDigits(random, random.between(0, 6));
        if (random.percent(55))
            body += std::string(separator) + randomDigits(random, random.between(0, 6));
        if (random.percent(15))
            body += exponentPart(random);
    } else if (kind < 430) {  // up to seventeen digits, any exponent
        body = mantissa(random, random.between(1, 17), separator);
        if (random.percent(50))
            body += exponentPart(random);
    } else if (kind < 520) {  // long
        body = mantissa(random, random.between(18, 60), separator);
        if (random.percent(50))
            body += exponentPart(random);
    } else if (kind < 580) {  // edges of the formats, perhaps with more digits
        body = random.pick(kEdges);
        if (random.percent(40))
            body.insert(body.find_first_of("eE") == std::string::npos ? body.size()
                                                                      : body.find_first_of("eE"),
                        randomDigits(random, random.between(1, 12)));
        const std::size_t point = body.find('.');
        if (point != std::string::npos)
            body.replace(point, 1, separator);
    } else if (kind < 640) {
        body = nearHalfway(random);
        if (separator != ".")
            body.replace(body.find('.'), 1, separator);
    } else if (kind < 690) {
        body = integerOnBoundary(random);
    } else if (kind < 705) {  // leading zeros, very long, or close to the cut-off at -5120
        const auto which = random.below(3);
        if (which == 0)
            body = std::string(static_cast<std::size_t>(random.between(1, 5200)), '0')
                   + mantissa(random, random.between(1, 20), separator);
        else if (which == 1)
            body = mantissa(random, random.between(100, 1200), separator) + exponentPart(random);
        else
            body = nearZeroCutoff(random, separator);
    } else if (kind < 706) {  // enough digits to overflow the accumulator, or nearly
        body = mantissa(random, random.between(4925, 4945), separator);
    } else if (kind < 880) {  // a near miss
        body = mutate(random, mantissa(random, random.between(0, 8), separator)
                                  + (random.percent(40) ? exponentPart(random) : ""));
    } else if (kind < 940) {  // junk
        static const char kAlphabet[] = " +-eE.,0123456789\txZ";
        const long length = random.between(0, 6);
        for (long i = 0; i < length; ++i)
            body += kAlphabet[random.below(sizeof kAlphabet - 1)];
    } else {  // the other separator, or both
        const std::string other = separator == "." ? "," : ".";
        body = mantissa(random, random.between(1, 10), other);
        if (random.percent(30))
            body = mantissa(random, random.between(1, 5), separator) + other + "5";
    }

    std::string text;
    if (random.percent(20))
        text.append(static_cast<std::size_t>(random.between(1, 3)), ' ');
    const auto sign = random.below(10);
    if (sign < 3)
        text += '-';
    else if (sign == 3)
        text += '+';
    text += body;
    if (random.percent(20))
        text.append(static_cast<std::size_t>(random.between(1, 3)), ' ');
    return text;
}

double withSign(Random &random, double value)
{
    return random.percent(50) ? -value : value;
}

double stepped(double value, long steps)
{
    for (; steps > 0; --steps)
        value = std::nextafter(value, HUGE_VAL);
    for (; steps < 0; ++steps)
        value = std::nextafter(value, -HUGE_VAL);
    return value;
}

// Binary exponents e2 whose binade [2^e2, 2^(e2+1)) starts within a few per cent of a power
// of ten: there the decimal exponent that e2 suggests is one off for part of the binade.
const std::vector<int> &binadesNearPowersOfTen()
{
    static const std::vector<int> found = [] {
        std::vector<int> list;
        for (int e2 = -1074; e2 <= 1023; ++e2) {
            const double decades = e2 * std::log10(2.0);
            if (std::fabs(decades - std::round(decades)) < 0.02)
                list.push_back(e2);
        }
        return list;
    }();
    return found;
}

// A random positive double with 2^e2 <= value < 2^(e2+1).
double inBinade(Random &random, int e2)
{
    const std::uint64_t fraction = random.bits() >> 12;
    if (e2 < -1022)  // subnormal: the leading bit is at 2^e2
        return std::ldexp(static_cast<double>((std::uint64_t{1} << 52) | fraction), e2 - 52);
    return std::ldexp(1.0 + static_cast<double>(fraction) * 0x1p-52, e2);
}

// A finite double from every corner of the format, weighted towards values whose text sits
// on a rounding boundary of the 15-digit result.
double randomDouble(Random &random)
{
    const auto kind = random.below(100);
    char text[64];
    double value = 1.0;
    if (kind < 25) {  // any finite pattern
        do
            value = doubleFrom(random.bits());
        while (!std::isfinite(value));
        return value;
    }
    if (kind < 33)  // subnormal
        return withSign(random, doubleFrom(random.bits() >> 12));
    if (kind < 53) {  // d.dddddddddddddd5 x 10^k, and its neighbours
        std::snprintf(text, sizeof text, "%ld.%014lld5e%ld", random.between(1, 9),
                      static_cast<long long>(random.below(100000000000000ULL)),
                      random.between(-324, 308));
        value = stepped(std::strtod(text, nullptr), random.between(-2, 2));
    } else if (kind < 63) {  // the 16th to 18th digits on or beside a rounding boundary
        static const char *const kTails[] = {"99", "95", "949", "950", "951", "00",
                                             "01", "499", "500", "501", "9999", "4999"};
        const int e2 = random.percent(50) ? random.pick(binadesNearPowersOfTen())
                                          : static_cast<int>(random.between(-1074, 1023));
        std::snprintf(text, sizeof text, "%.14e", inBinade(random, e2));
        std::string digits = text;
        const std::size_t e = digits.find('e');
        digits.insert(e, std::string(random.percent(50) ? "4" : "5") + random.pick(kTails));
        value = std::strtod(digits.c_str(), nullptr);
    } else if (kind < 73) {  // powers of ten and of two, and their neighbours
        std::snprintf(text, sizeof text, "1e%ld", random.between(-324, 308));
        value = random.percent(60) ? std::strtod(text, nullptr)
                                   : std::ldexp(1.0, static_cast<int>(random.between(-1074, 1023)));
        value = stepped(value, random.between(-3, 3));
    } else if (kind < 83) {  // fifteen nines and a rounding digit: the carry into a new digit
        std::snprintf(text, sizeof text, "9.99999999999999%lde%ld", random.between(3, 7),
                      random.between(-324, 308));
        value = stepped(std::strtod(text, nullptr), random.between(-2, 2));
    } else if (kind < 88) {
        value = inBinade(random, random.pick(binadesNearPowersOfTen()));
    } else {  // everyday numbers and quotients of them
        const double a = static_cast<double>(random.between(1, 100000));
        const double b = static_cast<double>(random.between(1, 1000));
        value = random.percent(50) ? a / b : a / std::pow(10.0, static_cast<double>(random.between(0, 6)));
    }
    if (!std::isfinite(value))
        value = 0x1.fffffffffffffp+1023;
    return withSign(random, value);
}

// A second operand for a: often related to it so that sums cancel, align badly or round twice,
// and products and quotients leave the range.
double partnerFor(Random &random, double a);

double finitePartnerFor(Random &random, double a)
{
    double b;
    do
        b = partnerFor(random, a);
    while (!std::isfinite(b));
    return b;
}

double partnerFor(Random &random, double a)
{
    const auto kind = random.below(100);
    if (kind < 30)
        return randomDouble(random);
    if (kind < 45)
        return withSign(random, stepped(a, random.between(-4, 4)));
    if (kind < 65) {
        const double scaled = std::ldexp(a, static_cast<int>(random.between(-70, 70)));
        return withSign(random, stepped(scaled, random.between(-1, 1)));
    }
    if (kind < 72)
        return random.percent(50) ? 0.0 : -0.0;
    if (kind < 82)  // far larger or smaller, for overflow and underflow of the result
        return withSign(random, std::ldexp(1.0 + static_cast<double>(random.below(1 << 20)) / (1 << 20),
                                           static_cast<int>(random.percent(50) ? random.between(500, 1023)
                                                                               : random.between(-1074, -500))));
    if (kind < 90)  // double subnormals
        return withSign(random, doubleFrom(random.bits() >> static_cast<int>(random.between(12, 63))));
    return withSign(random, static_cast<double>(random.between(1, 1000))
                                / static_cast<double>(random.between(1, 1000)));
}

// ---------------------------------------------------------------------------------------------
// The sweeps.

const std::string_view kSeparatorTexts[] = {".", ","};

TEST(Reference, OperandTextsConvertAsTheModelDoes)
{
    Random random(0x5eed0001);
    Disagreements disagreements;
    const long count = 400000L * sweepScale();
    long accepted = 0;
    for (long i = 0; i < count; ++i) {
        const std::string_view separator = random.pick(kSeparatorTexts);
        const arif::DecimalSeparator coreSeparator = arif::DecimalSeparator::fromText(separator);
        const std::string text = randomOperand(random, separator);

        const arifref::Converted expected = arifref::convert(text, separator);
        arif::Extended value;
        const FailureKind kind = arif::tryConvertOperand(text, coreSeparator, &value);
        const std::string where = printable(text) + " with '" + std::string(separator) + "'";
        if (outcomeOf(kind) != expected.outcome) {
            disagreements.add(where + ": core " + arifref::outcomeName(outcomeOf(kind))
                              + ", model " + arifref::outcomeName(expected.outcome));
            continue;
        }
        if (expected.outcome != Outcome::Value) {
            double read = 0.0;
            if (arif::tryReadOperand(text, coreSeparator, &read) != FailureKind::Conversion)
                disagreements.add(where + ": read in one step, no conversion failure");
            continue;
        }
        ++accepted;
        if (!(bitsOf(value) == expected.value)) {
            disagreements.add(where + ": core " + arifref::describeExtended(bitsOf(value))
                              + ", model " + arifref::describeExtended(expected.value));
            continue;
        }
        // And on to a double, in two steps and in the one the evaluation takes.
        const arifref::Narrowed narrowed = arifref::narrow(expected.value);
        double d = 0.0;
        const FailureKind narrowKind = arif::tryNarrow(value, &d);
        if (outcomeOf(narrowKind) != narrowed.outcome
            || (narrowed.outcome == Outcome::Value && bitsOf(d) != narrowed.bits))
            disagreements.add(where + ": narrowed, core " + arifref::describeDouble(bitsOf(d))
                              + " " + arifref::outcomeName(outcomeOf(narrowKind)) + ", model "
                              + arifref::describeDouble(narrowed.bits) + " "
                              + arifref::outcomeName(narrowed.outcome));
        double read = 0.0;
        const FailureKind readKind = arif::tryReadOperand(text, coreSeparator, &read);
        if (outcomeOf(readKind) != narrowed.outcome
            || (narrowed.outcome == Outcome::Value && bitsOf(read) != narrowed.bits))
            disagreements.add(where + ": read in one step, core "
                              + arifref::describeDouble(bitsOf(read)) + " "
                              + arifref::outcomeName(outcomeOf(readKind)));
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
    // The generator must give both kinds in good numbers, or the sweep tests little.
    EXPECT_GT(accepted, count / 3);
    EXPECT_LT(accepted, count - count / 10);
}

TEST(Reference, ThrowingConversionAgreesWithTheReportingOne)
{
    Random random(0x5eed0002);
    Disagreements disagreements;
    const long count = 20000L * sweepScale();
    for (long i = 0; i < count; ++i) {
        const std::string_view separator = random.pick(kSeparatorTexts);
        const arif::DecimalSeparator coreSeparator = arif::DecimalSeparator::fromText(separator);
        const std::string text = randomOperand(random, separator);
        const arifref::Converted expected = arifref::convert(text, separator);
        try {
            const arif::Extended value = arif::convertOperand(text, coreSeparator);
            if (expected.outcome != Outcome::Value || !(bitsOf(value) == expected.value))
                disagreements.add(printable(text) + ": convertOperand returned a value");
        } catch (const arif::ConversionFailure &failure) {
            if (expected.outcome != Outcome::Conversion
                || failure.what() != referenceMessage(Outcome::Conversion, text))
                disagreements.add(printable(text) + ": convertOperand threw " + failure.what());
        }
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

// An extended value in or near the range where narrowing decides something: the double range
// and its edges, with the bits that a double drops set to or beside one half.
ExtendedBits randomExtended(Random &random)
{
    ExtendedBits bits;
    const auto kind = random.below(100);
    long biased;
    if (kind < 35)
        biased = random.between(16383 - 1022, 16383 + 1023);  // a double's normal range
    else if (kind < 55)
        biased = random.between(16383 - 1080, 16383 - 1020);  // its subnormals and below
    else if (kind < 70)
        biased = random.between(16383 + 1020, 16383 + 1026);  // its overflow threshold
    else if (kind < 80)
        biased = random.between(0, 32766);
    else
        biased = random.percent(50) ? 0 : random.between(1, 3);
    std::uint64_t significand = random.bits();
    if (random.percent(60)) {
        // Put the cut somewhere and the bits below it on or next to a half.
        const int cut = static_cast<int>(random.between(1, 63));
        const std::uint64_t half = std::uint64_t{1} << (cut - 1);
        significand &= ~((std::uint64_t{1} << cut) - 1);
        significand |= half;
        significand += static_cast<std::uint64_t>(random.between(-1, 1));
    }
    if (random.percent(5))
        significand = ~std::uint64_t{0} << random.between(0, 63);
    if (biased == 0)
        significand &= ~(std::uint64_t{1} << 63);  // a subnormal has no integer bit
    else
        significand |= std::uint64_t{1} << 63;
    bits.significand = significand;
    bits.signAndExponent = static_cast<std::uint16_t>(biased | (random.percent(50) ? 0x8000 : 0));
    return bits;
}

TEST(Reference, ExtendedValuesNarrowAsTheModelDoes)
{
    Random random(0x5eed0003);
    Disagreements disagreements;
    const long count = 300000L * sweepScale();
    for (long i = 0; i < count; ++i) {
        const ExtendedBits x = randomExtended(random);
        const arifref::Narrowed expected = arifref::narrow(x);
        double d = 0.0;
        const FailureKind kind = arif::tryNarrow(extendedFrom(x), &d);
        if (outcomeOf(kind) != expected.outcome
            || (expected.outcome == Outcome::Value && bitsOf(d) != expected.bits)) {
            disagreements.add(arifref::describeExtended(x) + ": core "
                              + arifref::describeDouble(bitsOf(d)) + " "
                              + arifref::outcomeName(outcomeOf(kind)) + ", model "
                              + arifref::describeDouble(expected.bits) + " "
                              + arifref::outcomeName(expected.outcome));
            continue;
        }
        if (expected.outcome == Outcome::Overflow) {
            EXPECT_THROW(arif::narrow(extendedFrom(x)), arif::OverflowFailure);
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
        const double b = random.percent(85) ? finitePartnerFor(random, a) : a;
        for (const arif::Operation operation : kOperations) {
            const char symbol = symbolOf(operation);
            const arifref::Narrowed expected = arifref::apply(symbol, bitsOf(a), bitsOf(b));
            double c = 0.0;
            const FailureKind kind = arif::tryApply(operation, a, b, &c);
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
                try {
                    arif::apply(operation, a, b);
                    disagreements.add(where + ": apply did not throw");
                } catch (const arif::Failure &failure) {
                    if (failure.what() != referenceMessage(expected.outcome, {}))
                        disagreements.add(where + ": apply threw " + failure.what());
                }
                continue;
            }
            if (arif::FormatResult(c, arif::DecimalSeparator()) != arifref::format(expected.bits, "."))
                disagreements.add(where + ": result text " + arif::FormatResult(c, arif::DecimalSeparator())
                                  + ", model " + arifref::format(expected.bits, "."));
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
    const arif::DecimalSeparator point;
    const arif::DecimalSeparator comma(U',');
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
            char shown[40];
            std::snprintf(shown, sizeof shown, "%a", value);
            disagreements.add(std::string(shown) + " " + arifref::describeDouble(bitsOf(value))
                              + ": core \"" + actual + "\", model \"" + expected + "\"");
            continue;
        }
        if (i % 8 == 0) {
            EXPECT_EQ(arif::FormatResult(value, comma), arifref::format(bitsOf(value), ","));
            EXPECT_EQ(arif::FormatResult(value, arabic),
                      arifref::format(bitsOf(value), "\u066B"));
        }
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

// The model's evaluation: the first text converted and narrowed before the second is read,
// the first failure ending it with the slots written so far changed.
struct ModelEvaluation {
    Outcome outcome = Outcome::Value;
    std::string failedText;
    std::uint64_t a;
    std::uint64_t b;
    std::uint64_t c;
};

ModelEvaluation modelEvaluate(char symbol, const std::string &first, const std::string &second,
                              std::string_view separator, std::uint64_t a, std::uint64_t b,
                              std::uint64_t c)
{
    ModelEvaluation result{Outcome::Value, {}, a, b, c};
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
        if (narrowed.outcome != Outcome::Value) {
            result.outcome = narrowed.outcome;
            return result;
        }
        *slots[k] = narrowed.bits;
    }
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
        const ModelEvaluation expected =
            modelEvaluate(symbolOf(operation), first, second, separator, bitsOf(before[0]),
                          bitsOf(before[1]), bitsOf(before[2]));
        const std::string where = printable(first) + " " + symbolOf(operation) + " "
                                  + printable(second) + " with '" + std::string(separator) + "'";

        // The reporting form.
        arif::Evaluation evaluation;
        evaluation.a = before[0];
        evaluation.b = before[1];
        evaluation.c = before[2];
        std::string_view failedText;
        const FailureKind kind =
            evaluation.tryRun(operation, first, second, coreSeparator, &failedText);
        if (outcomeOf(kind) != expected.outcome || bitsOf(evaluation.a) != expected.a
            || bitsOf(evaluation.b) != expected.b || bitsOf(evaluation.c) != expected.c
            || (kind == FailureKind::Conversion && failedText != expected.failedText)) {
            disagreements.add(where + ": tryRun gave " + arifref::outcomeName(outcomeOf(kind))
                              + " a=" + arifref::describeDouble(bitsOf(evaluation.a))
                              + " b=" + arifref::describeDouble(bitsOf(evaluation.b))
                              + " c=" + arifref::describeDouble(bitsOf(evaluation.c))
                              + ", model " + arifref::outcomeName(expected.outcome)
                              + " a=" + arifref::describeDouble(expected.a)
                              + " b=" + arifref::describeDouble(expected.b)
                              + " c=" + arifref::describeDouble(expected.c));
            continue;
        }

        // The throwing form, reading the texts through callbacks.
        arif::Evaluation thrown;
        thrown.a = before[0];
        thrown.b = before[1];
        thrown.c = before[2];
        std::string message;
        try {
            thrown.run(
                operation, [&] { return std::string_view(first); },
                [&] { return std::string_view(second); }, coreSeparator);
        } catch (const arif::Failure &failure) {
            message = failure.what();
        }
        if (message != referenceMessage(expected.outcome, expected.failedText)
            || bitsOf(thrown.a) != expected.a || bitsOf(thrown.b) != expected.b
            || bitsOf(thrown.c) != expected.c)
            disagreements.add(where + ": run gave \"" + message + "\"");
        else if (expected.outcome == Outcome::Value
                 && arif::FormatResult(thrown.c, coreSeparator)
                        != arifref::format(expected.c, separator))
            disagreements.add(where + ": result text " + arif::FormatResult(thrown.c, coreSeparator));
    }
    EXPECT_EQ(disagreements.count(), 0) << disagreements.report();
}

// ---------------------------------------------------------------------------------------------
// Known results, through the model and through the core alike.

TEST(Reference, KnownValuesOfTheModel)
{
    // "0.1" is 0xc.ccccccccccccccdp-7 in extended; "1e4932" is 0xd.72cb2a95c7ef6cdp+16380.
    const ExtendedBits tenth{0x3FFB, 0xCCCCCCCCCCCCCCCDULL};
    EXPECT_EQ(arifref::convert("0.1", ".").outcome, Outcome::Value);
    EXPECT_EQ(arifref::convert("0.1", ".").value, tenth);
    EXPECT_EQ(bitsOf(arif::convertOperand("0.1", arif::DecimalSeparator())), tenth);
    const ExtendedBits big{0x7FFE, 0xD72CB2A95C7EF6CDULL};
    EXPECT_EQ(arifref::convert("1e4932", ".").value, big);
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
    EXPECT_EQ(arifref::narrow(ExtendedBits{0x43FE, 0xFFFFFFFFFFFFFC00ULL}).outcome,
              Outcome::Overflow);
    EXPECT_EQ(arifref::apply('/', bitsOf(0.0), bitsOf(-0.0)).outcome, Outcome::InvalidOperation);
    EXPECT_EQ(arifref::apply('/', bitsOf(-1.0), bitsOf(0.0)).outcome, Outcome::DivisionByZero);
    EXPECT_EQ(arifref::apply('-', bitsOf(2.0), bitsOf(2.0)).bits, bitsOf(0.0));
    EXPECT_EQ(arifref::apply('-', bitsOf(-0.0), bitsOf(0.0)).bits, bitsOf(-0.0));
    EXPECT_EQ(arifref::format(bitsOf(0x1p-1074), "."), "4.94065645841247E-324");
    EXPECT_EQ(arifref::format(bitsOf(999999999999999.5), "."), "1E15");
    EXPECT_EQ(arifref::format(bitsOf(-0.0001), ","), "-0,0001");
}

struct Known {
    const char *first;
    char operation;
    const char *second;
    const char *text;
};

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
    for (const Known &k : kKnown) {
        arif::Operation operation;
        ASSERT_TRUE(arif::operationFromSymbol(std::string(1, k.operation), &operation));
        const ModelEvaluation model = modelEvaluate(k.operation, k.first, k.second, ".", 0, 0, 0);
        const std::string modelText = model.outcome == Outcome::Value
                                          ? arifref::format(model.c, ".")
                                          : "!" + referenceMessage(model.outcome, model.failedText);
        EXPECT_EQ(modelText, k.text) << k.first << ' ' << k.operation << ' ' << k.second;

        arif::Evaluation evaluation;
        std::string coreText;
        try {
            coreText = arif::FormatResult(evaluation.run(operation, k.first, k.second, {}), {});
        } catch (const arif::Failure &failure) {
            coreText = std::string("!") + failure.what();
        }
        EXPECT_EQ(coreText, k.text) << k.first << ' ' << k.operation << ' ' << k.second;
    }
    // 2^-681, a value whose 18-digit intermediate needs the scaling by 10^(32 j).
    EXPECT_EQ(arifref::format(bitsOf(0x1p-681), "."), "9.96719495109757E-206");
    EXPECT_EQ(arif::FormatResult(0x1p-681, {}), "9.96719495109757E-206");
}

}  // namespace
