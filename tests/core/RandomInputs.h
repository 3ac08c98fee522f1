#pragma once
// Seeded random inputs for the sweeps that compare the core with a reference: operand texts of
// many shapes (everyday, long, near the rounding boundaries of both formats, mutated), doubles
// and extended values near the places where rounding decides something, and the helpers that
// report disagreements. Only the engine's raw output is used, so a seed gives the same inputs
// with every standard library.
#include "core/Arithmetic.h"
#include "core/Extended.h"

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ariftest {

inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double doubleFrom(std::uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline char symbolOf(arif::Operation operation)
{
    switch (operation) {
    case arif::Operation::Add: return '+';
    case arif::Operation::Subtract: return '-';
    case arif::Operation::Multiply: return '*';
    case arif::Operation::Divide: return '/';
    }
    return '?';
}

inline const arif::Operation kOperations[] = {arif::Operation::Add, arif::Operation::Subtract,
                                              arif::Operation::Multiply, arif::Operation::Divide};

// Texts may hold control characters and long runs; show them readably and not too long.
inline std::string printable(std::string_view text)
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

inline int sweepScale()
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

inline std::string randomDigits(Random &random, long count)
{
    std::string digits;
    digits.reserve(static_cast<std::size_t>(count));
    for (long i = 0; i < count; ++i)
        digits += static_cast<char>('0' + random.below(10));
    return digits;
}

inline std::string exponentPart(Random &random)
{
    std::string part = random.percent(50) ? "e" : "E";
    const int sign = static_cast<int>(random.below(3));
    if (sign == 1)
        part += '-';
    else if (sign == 2)
        part += '+';
    static const long kNotable[] = {
        0,    1,    9,    15,   16,   17,   18,   19,   22,   23,   27,   28,   307,  308,  309,
        322,  323,  324,  325,  340,  341,  342,  499,  500,  501,  510,  4920, 4931, 4932, 4933,
        4934, 4940, 4950, 4951, 4952, 4953, 4960, 4980, 4998, 4999, 5000, 5001, 9999, 49999};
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
inline std::string mantissa(Random &random, long digitCount, std::string_view separator)
{
    std::string digits = randomDigits(random, digitCount);
    if (digitCount > 0 && random.percent(75) && digits[0] == '0')
        digits[0] = static_cast<char>('1' + random.below(9));
    if (random.percent(35))
        return digits;
    const auto at =
        static_cast<std::size_t>(random.below(static_cast<std::uint64_t>(digitCount) + 1));
    return digits.substr(0, at) + std::string(separator) + digits.substr(at);
}

// Decimal texts around the edges of the two formats: the largest extended and double, the
// smallest subnormals and the halfway points below them, 2^64 and 2^53.
inline const char *const kEdges[] = {
    "1.18973149535723176502e4932",
    "1.18973149535723176508e4932",
    "1.189731495357231765085759e4932",
    "1.1897314953572317650213e4932",
    "3.64519953188247460253e-4951",
    "1.82259976594123730126e-4951",
    "1.82259976594123730127e-4951",
    "3.3621031431120935063e-4932",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "1.797693134862315807937289714053e308",
    "1.79769313486231580793e308",
    "4.9406564584124654e-324",
    "2.4703282292062327e-324",
    "2.4703282292062328e-324",
    "2.2250738585072014e-308",
    "2.2250738585072011e-308",
    "18446744073709551615",
    "18446744073709551616",
    "18446744073709551617",
    "9007199254740993",
    "9007199254740992.5",
    "9007199254740993.0001",
    "0.1",
    "1e23",
    "8.84444444444445",
};

// A decimal text close to the point halfway between a double and the next one up; in the
// extended format such texts land near the double's rounding boundary.
inline std::string nearHalfway(Random &random)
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
inline std::string integerOnBoundary(Random &random)
{
    const int shift = static_cast<int>(random.between(1, 11));
    std::uint64_t k = (random.bits() >> 11) | std::uint64_t{1} << 52;
    std::uint64_t value = (k << shift) | std::uint64_t{1} << (shift - 1);
    value += static_cast<std::uint64_t>(random.between(-2, 2));
    return std::to_string(value);
}

// Leaves the digit count and exponent so that the final power of ten is near -5120, where a
// text becomes zero at once instead of being scaled.
inline std::string nearZeroCutoff(Random &random, std::string_view separator)
{
    const long integral = random.between(1, 400);
    const long fraction = random.between(100, 140);
    const long n = random.between(-5124, -5115);
    return randomDigits(random, integral) + std::string(separator) + randomDigits(random, fraction)
        + "e" + std::to_string(n + fraction);
}

inline std::string mutate(Random &random, std::string text)
{
    static const char *const kPieces[] = {" ", "+",  "-",  "e",  "E",  ".",        ",",
                                          "0", "5",  "9",  "\t", "x",  "\xc2\xa0", "\xd0\xbe",
                                          "٫", "\n", "ee", "..", "1e5"};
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

// The separators the sweeps read and write numbers with.
inline constexpr std::string_view kSeparatorTexts[] = {".", ","};

inline std::string randomOperand(Random &random, std::string_view separator)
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
        body = mutate(random,
                      mantissa(random, random.between(0, 8), separator)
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

inline double withSign(Random &random, double value) { return random.percent(50) ? -value : value; }

inline double stepped(double value, long steps)
{
    for (; steps > 0; --steps)
        value = std::nextafter(value, HUGE_VAL);
    for (; steps < 0; ++steps)
        value = std::nextafter(value, -HUGE_VAL);
    return value;
}

// Binary exponents e2 whose binade [2^e2, 2^(e2+1)) starts within a few per cent of a power
// of ten: there the decimal exponent that e2 suggests is one off for part of the binade.
inline const std::vector<int> &binadesNearPowersOfTen()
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
inline double inBinade(Random &random, int e2)
{
    const std::uint64_t fraction = random.bits() >> 12;
    if (e2 < -1022)  // subnormal: the leading bit is at 2^e2
        return std::ldexp(static_cast<double>((std::uint64_t{1} << 52) | fraction), e2 - 52);
    return std::ldexp(1.0 + static_cast<double>(fraction) * 0x1p-52, e2);
}

// A finite double from every corner of the format, weighted towards values whose text sits
// on a rounding boundary of the 15-digit result.
inline double randomDouble(Random &random)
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
        static const char *const kTails[] = {"99", "95",  "949", "950", "951",  "00",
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
        value = random.percent(50) ? a / b
                                   : a / std::pow(10.0, static_cast<double>(random.between(0, 6)));
    }
    if (!std::isfinite(value))
        value = 0x1.fffffffffffffp+1023;
    return withSign(random, value);
}

// A second operand for a: often related to it so that sums cancel, align badly or round twice,
// and products and quotients leave the range.
inline double partnerFor(Random &random, double a);

inline double finitePartnerFor(Random &random, double a)
{
    double b;
    do
        b = partnerFor(random, a);
    while (!std::isfinite(b));
    return b;
}

inline double partnerFor(Random &random, double a)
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
        return withSign(
            random,
            std::ldexp(1.0 + static_cast<double>(random.below(1 << 20)) / (1 << 20),
                       static_cast<int>(random.percent(50) ? random.between(500, 1023)
                                                           : random.between(-1074, -500))));
    if (kind < 90)  // double subnormals
        return withSign(random,
                        doubleFrom(random.bits() >> static_cast<int>(random.between(12, 63))));
    return withSign(random,
                    static_cast<double>(random.between(1, 1000))
                        / static_cast<double>(random.between(1, 1000)));
}

// An extended value in or near the range where narrowing decides something: the double range
// and its edges, with the bits that a double drops set to or beside one half.
inline arif::Extended randomExtended(Random &random)
{
    arif::Extended bits;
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

}  // namespace ariftest
