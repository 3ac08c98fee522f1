#pragma once
// The steps of the conversion, the operations and the digit generation, written once over an
// extended arithmetic E (the concept ExtendedArithmetic below). The core instantiates them with
// its software arithmetic, SoftwareExtended; the tests and benchmarks on x86 instantiate them
// with the x87 unit's long double too, so that the two can be compared bit for bit and timed
// side by side.
#include "core/Arithmetic.h"
#include "core/Extended.h"
#include "core/ResultFormat.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace arif {

// What the steps need of an extended arithmetic. Every operation rounds its exact result to
// nearest, ties to even, with a 64-bit significand; none traps.
// clang-format off
template <typename E>
concept ExtendedArithmetic = std::regular<typename E::Value> && requires(
    typename E::Value x, std::uint64_t n, double d, double *narrowed, std::size_t k, int i,
    bool b, Operation op) {
    // Exact.
    { E::fromInteger(n) } -> std::same_as<typename E::Value>;
    { E::fromDouble(d) } -> std::same_as<typename E::Value>;
    // Rounded; divide's divisor is never zero.
    { E::add(x, x) } -> std::same_as<typename E::Value>;
    { E::multiply(x, x) } -> std::same_as<typename E::Value>;
    { E::divide(x, x) } -> std::same_as<typename E::Value>;
    { E::negate(x) } -> std::same_as<typename E::Value>;
    { E::isInfinite(x) } -> std::same_as<bool>;
    { E::isZero(x) } -> std::same_as<bool>;
    // The nearest double; false when it overflows (*narrowed untouched).
    { E::narrow(x, narrowed) } -> std::same_as<bool>;
    // For -512 < i < 512: *narrowed = the double of fromInteger(n) scaled by 10^i as
    // scaleByPowerOfTen (below) scales it, negated when b is set, and true; or false (nothing
    // written) when that double would not be zero or normal, and perhaps when it would be
    // normal but close to the ends of the range. As the separate steps give it, faster.
    { E::narrowScaled(n, i, b, narrowed) } -> std::same_as<bool>;
    // roundToInteger(scaleByPowerOfTen(fromDouble(d), i)) for a positive finite d and
    // -512 < i < 512 that make the result below 2^64; faster.
    { E::scaledToInteger(d, i) } -> std::same_as<std::uint64_t>;
    // For finite a and b: *narrowed = the double of the operation's rounded result on
    // fromDouble(a) and fromDouble(b), and true, as the separate steps give it, faster; or
    // false (nothing written), always where that is not a normal double or an operand is zero
    // or subnormal, and as the arithmetic chooses elsewhere (always, if it has no shortcut).
    { E::narrowOperation(op, d, d, narrowed) } -> std::same_as<bool>;
    // For 0 <= x < 2^64, ties to even.
    { E::roundToInteger(x) } -> std::same_as<std::uint64_t>;
    // e with 2^e <= |x| < 2^(e+1), for a finite non-zero x.
    { E::binaryExponent(x) } -> std::same_as<int>;
    // The power table, each entry the extended value nearest to it: 10^k for k < 32,
    // 10^(32 j) for j < 16 and 10^(512 j) for j < 10.
    { E::units[k] } -> std::convertible_to<typename E::Value>;
    { E::thirtytwos[k] } -> std::convertible_to<typename E::Value>;
    { E::fiveTwelves[k] } -> std::convertible_to<typename E::Value>;
    // divide(x, units[i]), divide(x, thirtytwos[i]), divide(x, fiveTwelves[i]): the same
    // results, perhaps faster.
    { E::divideByUnit(x, i) } -> std::same_as<typename E::Value>;
    { E::divideByThirtytwo(x, i) } -> std::same_as<typename E::Value>;
    { E::divideByFiveTwelve(x, i) } -> std::same_as<typename E::Value>;
};
// clang-format on

struct SoftwareExtended {
    using Value = Extended;
#include "core/PowersOfTen.inc"
    static constexpr const Value *units = kPow10Units;
    static constexpr const Value *thirtytwos = kPow10Thirtytwos;
    static constexpr const Value *fiveTwelves = kPow10FiveTwelves;

    static Value fromInteger(std::uint64_t v) { return Extended::fromInteger(v); }
    static Value fromDouble(double v) { return Extended::fromDouble(v); }
    static Value add(Value x, Value y) { return arif::add(x, y); }
    static Value multiply(Value x, Value y) { return arif::multiply(x, y); }
    static Value divide(Value x, Value y) { return arif::divide(x, y); }
    // Through the table's reciprocals: two multiplications instead of a division.
    static Value divideByUnit(Value x, int k)
    {
        return divideByReciprocal(x, kPow10Units[k], kPow10UnitsReciprocals[k]);
    }
    static Value divideByThirtytwo(Value x, int j)
    {
        return divideByReciprocal(x, kPow10Thirtytwos[j], kPow10ThirtytwosReciprocals[j]);
    }
    static Value divideByFiveTwelve(Value x, int j)
    {
        return divideByReciprocal(x, kPow10FiveTwelves[j], kPow10FiveTwelvesReciprocals[j]);
    }
    static Value negate(Value x) { return x.negated(); }
    static bool isInfinite(Value x) { return x.isInfinite(); }
    static bool isZero(Value x) { return x.isZero(); }
    static bool narrow(Value x, double *result) { return narrowToDouble(x, result); }
    // The value kept unpacked from the first step to the last, and no checks for the values
    // that cannot occur.
    [[gnu::always_inline]] static bool narrowScaled(std::uint64_t whole, int n, bool negative,
                                                    double *result)
    {
        if (whole == 0) {
            *result = negative ? -0.0 : 0.0;
            return true;
        }
        // A whole number below 2^53 is a double as it stands: no step rounds it.
        if (n == 0 && whole < (std::uint64_t{1} << 53)) {
            const double exact = static_cast<double>(whole);
            *result = negative ? -exact : exact;
            return true;
        }
        unpacked::Value x = scaled(unpacked::fromInteger(whole), n);
        x.negative = negative;
        return unpacked::narrowNormal(x, result);
    }
    [[gnu::always_inline]] static std::uint64_t scaledToInteger(double value, int n)
    {
        return unpacked::roundToInteger(scaled(unpacked::fromDouble(value), n));
    }
    static bool narrowOperation(Operation operation, double a, double b, double *result)
    {
        const auto isNormal = [](double v) {
            return ((std::bit_cast<std::uint64_t>(v) >> 52) & 0x7FF) - 1 < 0x7FE;
        };
        if (!isNormal(a) || !isNormal(b))
            return false;
        const unpacked::Value x = unpacked::fromDouble(a);
        const unpacked::Value y = unpacked::fromDouble(b);
        unpacked::Value rounded;
        switch (operation) {
        case Operation::Add: rounded = unpacked::add(x, y); break;
        case Operation::Subtract: rounded = unpacked::add(x, unpacked::negated(y)); break;
        case Operation::Multiply: rounded = unpacked::multiply(x, y); break;
        case Operation::Divide: rounded = unpacked::divide(x, y); break;
        default: return false;
        }
        return unpacked::narrowNormal(rounded, result);
    }
    // scaleByPowerOfTen for -512 < n < 512, unpacked.
    [[gnu::always_inline]] static unpacked::Value scaled(unpacked::Value x, int n)
    {
        if (n >= 0) {
            x = unpacked::multiply(x, kPow10Units[n % 32]);
            if (n >= 32)
                x = unpacked::multiply(x, kPow10Thirtytwos[n / 32]);
        } else {
            const int m = -n;
            x = unpacked::divide(x, kPow10Units[m % 32], kPow10UnitsReciprocals[m % 32]);
            if (m >= 32)
                x = unpacked::divide(x, kPow10Thirtytwos[m / 32],
                                     kPow10ThirtytwosReciprocals[m / 32]);
        }
        return x;
    }
    static std::uint64_t roundToInteger(Value x) { return arif::roundToInteger(x); }
    static int binaryExponent(Value x) { return arif::binaryExponent(x); }
};
static_assert(ExtendedArithmetic<SoftwareExtended>);

namespace steps {

inline bool isBlank(char ch) { return ch == ' '; }
inline bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The mantissa's digits as one number, acc = acc * 10 + digit with each step rounded to
// extended. Up to 2^64 the steps are exact and an integer does them; past that the extended
// steps take over from the same value.
template <ExtendedArithmetic E>
class MantissaAccumulator {
public:
    using Value = typename E::Value;

    void add(int digit)
    {
        if (m_exact) {
            // No step from here can reach 2^64: 1844674407370955160 * 10 + 9 < 2^64.
            if (m_whole <= 1844674407370955160ULL) {
                m_whole = m_whole * 10 + static_cast<unsigned>(digit);
                return;
            }
            m_exact = false;
            m_acc = E::fromInteger(m_whole);  // exact: below 2^64
        }
        m_acc = E::multiply(m_acc, E::units[1]);
        m_acc = E::add(m_acc, E::fromInteger(static_cast<unsigned>(digit)));
    }

    // Whether eight more digits at once cannot reach 2^64: 10^11 * 10^8 < 2^64.
    bool roomForEight() const { return m_exact && m_whole < 100000000000ULL; }
    // count (1 to 8) digits whose value is digits, when roomForEight().
    void addUpToEight(std::uint32_t digits, int count)
    {
        m_whole = m_whole * kPowers[count] + digits;
    }
    static constexpr std::uint32_t kPowers[9] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

    Value value() const { return m_exact ? E::fromInteger(m_whole) : m_acc; }
    // Whether the value is still the integer whole(), below 2^64.
    bool exact() const { return m_exact; }
    std::uint64_t whole() const { return m_whole; }

private:
    std::uint64_t m_whole = 0;
    bool m_exact = true;
    Value m_acc{};
};

// MantissaAccumulator's integer alone, for the common operands, whose digits make less than
// 2^64: where they would reach it, exact() becomes false and the value is no longer kept.
template <ExtendedArithmetic E>
class ExactMantissa {
public:
    void add(int digit)
    {
        m_exact = m_exact && m_whole <= 1844674407370955160ULL;
        m_whole = m_whole * 10 + static_cast<unsigned>(digit);
    }
    bool roomForEight() const { return m_whole < 100000000000ULL; }
    void addUpToEight(std::uint32_t digits, int count)
    {
        m_whole = m_whole * MantissaAccumulator<E>::kPowers[count] + digits;
    }
    typename E::Value value() const { return E::fromInteger(m_whole); }
    bool exact() const { return m_exact; }
    std::uint64_t whole() const { return m_whole; }

private:
    std::uint64_t m_whole = 0;
    bool m_exact = true;
};

// The eight bytes at p as a number whose lowest byte is p[0], whatever the machine's byte order.
inline std::uint64_t loadLittleEndian(const char *p)
{
    std::uint64_t bytes;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bytes, p, sizeof bytes);
    } else {
        bytes = 0;
        for (int k = 7; k >= 0; --k)
            bytes = (bytes << 8) | static_cast<unsigned char>(p[k]);
    }
    return bytes;
}

// The bytes text[i], text[i + 1], ... up to eight of them, as loadLittleEndian gives them, with
// zero bytes past the end of the text; text[i] must exist. Never reads outside the text.
inline std::uint64_t loadUpToEight(std::string_view text, std::size_t i)
{
    const char *p = text.data() + i;
    const std::size_t n = text.size() - i;
    if (n >= 8)
        return loadLittleEndian(p);
    if (text.size() >= 8)  // the last eight bytes of the text, without those before text[i]
        return loadLittleEndian(text.data() + text.size() - 8) >> (8 * (8 - n));
    std::uint64_t bytes = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Two overlapping loads, the second one shifted into place: the bytes they share are
        // the same in both.
        if (n >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            return first | (std::uint64_t{last} << (8 * (n - 4)));
        }
        if (n >= 2) {
            std::uint16_t first, last;
            std::memcpy(&first, p, 2);
            std::memcpy(&last, p + n - 2, 2);
            return first | (std::uint64_t{last} << (8 * (n - 2)));
        }
        return static_cast<unsigned char>(p[0]);
    } else {
        for (std::size_t k = n; k-- > 0;)
            bytes = (bytes << 8) | static_cast<unsigned char>(p[k]);
    }
    return bytes;
}

// The top bit of each of the eight bytes that is not an ASCII digit. A byte x is a digit when
// x ^ 0x30 is below 10, that is when its low seven bits plus 0x76 stay below 0x80 and its top
// bit is clear; the sum never carries into the next byte, so every byte is judged alone.
inline std::uint64_t nonDigitBits(std::uint64_t bytes)
{
    const std::uint64_t t = bytes ^ 0x3030303030303030ULL;
    return (((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
}

// The number of bytes below the lowest one marked by nonDigitBits (8 when none is).
inline int bytesBelow(std::uint64_t marks) { return marks == 0 ? 8 : std::countr_zero(marks) / 8; }

// The number of ASCII digits at the start of the eight bytes (0 to 8), the first in the lowest
// byte.
inline int leadingDigits(std::uint64_t bytes) { return bytesBelow(nonDigitBits(bytes)); }

// The value of the eight digits in bytes (the first digit in the lowest byte), combining
// neighbouring pairs, then pairs of pairs, then the two halves.
inline std::uint32_t valueOfEightDigitBytes(std::uint64_t bytes)
{
    bytes -= 0x3030303030303030ULL;
    bytes = (bytes * 10) + (bytes >> 8);  // each even byte: two digits
    constexpr std::uint64_t kMask = 0x000000FF000000FFULL;
    constexpr std::uint64_t kMul1 = 0x000F424000000064ULL;  // 100 + (1000000 << 32)
    constexpr std::uint64_t kMul2 = 0x0000271000000001ULL;  // 1 + (10000 << 32)
    return static_cast<std::uint32_t>(
        (((bytes & kMask) * kMul1) + (((bytes >> 16) & kMask) * kMul2)) >> 32);
}

// The value of the first count (1 to 8) digits of bytes: they are moved to the top of an
// eight-digit number padded with '0' below.
inline std::uint32_t valueOfLeadingDigits(std::uint64_t bytes, int count)
{
    const int padding = 8 * (8 - count);
    return valueOfEightDigitBytes(
        padding == 0 ? bytes : (bytes << padding) | (0x3030303030303030ULL >> (64 - padding)));
}

// The eight bytes without byte k (0 to 7): those above it move down one place, and a zero
// byte comes in at the top.
inline std::uint64_t withoutByte(std::uint64_t bytes, int k)
{
    const std::uint64_t below = (std::uint64_t{1} << (8 * k)) - 1;
    return (bytes & below) | ((bytes >> 8) & ~below);
}

// Adds the run of digits at text[i] to acc; returns the index after it.
template <typename Accumulator>
[[gnu::always_inline]] inline std::size_t accumulateDigits(std::string_view text, std::size_t i,
                                                           Accumulator &acc)
{
    const std::size_t size = text.size();
    // Up to eight digits at a time while the integer has room for them: the bytes are loaded
    // at once and the run of digits at their start counted.
    while (i < size && isDigit(text[i]) && acc.roomForEight()) {
        const std::uint64_t bytes = loadUpToEight(text, i);
        const int count = leadingDigits(bytes);  // at least 1
        acc.addUpToEight(valueOfLeadingDigits(bytes, count), count);
        i += static_cast<std::size_t>(count);
        if (count < 8)
            return i;
    }
    while (i < size && isDigit(text[i]))
        acc.add(text[i++] - '0');
    return i;
}

// 10^k for 0 <= k <= 5119, applied to value by the three-factor split of k, each product or
// quotient rounded. Inlined: the x87 reference would pass its values through memory.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline typename E::Value scaleByPowerOfTen(typename E::Value value,
                                                                  std::int64_t n)
{
    if (n == 0)
        return value;
    if (n > 0) {
        value = E::multiply(value, E::units[n % 32]);
        if ((n / 32) % 16 != 0)
            value = E::multiply(value, E::thirtytwos[(n / 32) % 16]);
        if (n / 512 != 0)
            value = E::multiply(value, E::fiveTwelves[n / 512]);
        return value;
    }
    if (n <= -5120)
        return E::fromInteger(0);
    const int m = static_cast<int>(-n);
    value = E::divideByUnit(value, m % 32);
    if ((m / 32) % 16 != 0)
        value = E::divideByThirtytwo(value, (m / 32) % 16);
    if (m / 512 != 0)
        value = E::divideByFiveTwelve(value, m / 512);
    return value;
}

// Whether the separator's bytes (one to four) stand at text[i].
inline bool separatorAt(std::string_view text, std::size_t i, std::string_view separator)
{
    if (text.size() - i < separator.size())
        return false;
    if (separator.size() == 1)
        return text[i] == separator[0];
    for (std::size_t k = 0; k < separator.size(); ++k)
        if (text[i + k] != separator[k])
            return false;
    return true;
}

// An operand text's parts: its sign, its mantissa digits as one number (acc = acc * 10 + digit,
// each step rounded to extended) and the power of ten that scales it, the exponent less the
// number of fraction digits.
template <typename Accumulator>
struct OperandParts {
    bool negative = false;
    Accumulator mantissa;
    std::int64_t scale = 0;
};

// The parts of an operand text (its form is described with convertOperand); false for a text
// that is not a number.
template <typename Accumulator>
[[gnu::always_inline]] inline bool parseOperand(std::string_view text,
                                                const DecimalSeparator &separator,
                                                OperandParts<Accumulator> *parts)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && isBlank(text[i]))
        ++i;

    if (i < size && (text[i] == '+' || text[i] == '-')) {
        parts->negative = text[i] == '-';
        ++i;
    }

    bool sawMantissa = false;
    std::int64_t fractionDigits = 0;
    const std::string_view sep = separator.utf8();
    // The first eight bytes at once: the integral digits, and where a one-byte separator
    // follows among them, the fraction's digits after it with the separator taken out.
    // (Bytes past the end of the text load as zeros, which are not digits.)
    const std::uint64_t bytes = i < size ? loadUpToEight(text, i) : 0;
    const std::uint64_t marks = nonDigitBits(bytes);
    const int integral = bytesBelow(marks);
    if (integral < 8 && i + static_cast<std::size_t>(integral) < size && sep.size() == 1
        && static_cast<char>(bytes >> (8 * integral)) == sep[0]) {
        // The fraction's digits run to the next byte that is not one, or past the eight.
        const int end = bytesBelow(marks & (marks - 1));
        const int count = end - 1;
        if (count != 0)
            parts->mantissa.addUpToEight(valueOfLeadingDigits(withoutByte(bytes, integral), count),
                                         count);
        const std::size_t fractionStart = i + static_cast<std::size_t>(integral) + 1;
        i += static_cast<std::size_t>(end);
        if (end == 8)
            i = accumulateDigits(text, i, parts->mantissa);
        fractionDigits = static_cast<std::int64_t>(i - fractionStart);
        sawMantissa = true;
    } else {
        if (integral != 0) {
            parts->mantissa.addUpToEight(valueOfLeadingDigits(bytes, integral), integral);
            i += static_cast<std::size_t>(integral);
            if (integral == 8)
                i = accumulateDigits(text, i, parts->mantissa);
            sawMantissa = true;
        }
        // (A one-byte separator within the eight bytes was seen above.)
        if ((integral == 8 || sep.size() != 1) && separatorAt(text, i, sep)) {
            i += sep.size();
            sawMantissa = true;
            const std::size_t fractionStart = i;
            i = accumulateDigits(text, i, parts->mantissa);
            fractionDigits = static_cast<std::int64_t>(i - fractionStart);
        }
    }
    if (!sawMantissa)
        return false;

    std::int64_t exponent = 0;
    if (i == size) {  // most operands end with their mantissa
        parts->scale = -fractionDigits;
        return true;
    }
    if (text[i] == 'E' || text[i] == 'e') {
        ++i;
        bool exponentNegative = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) {
            exponentNegative = text[i] == '-';
            ++i;
        }
        // Digits are taken until the running value reaches 500; a digit after that is not
        // allowed, which limits the exponent to 4999.
        while (i < size && isDigit(text[i]) && exponent < 500) {
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (exponentNegative)
            exponent = -exponent;
    }

    while (i < size && isBlank(text[i]))
        ++i;
    parts->scale = exponent - fractionDigits;
    return i == size;
}

// The extended value of an operand's parts; false when it overflows.
template <ExtendedArithmetic E, typename Accumulator>
[[gnu::always_inline]] inline bool valueOfParts(const OperandParts<Accumulator> &parts,
                                                typename E::Value *value)
{
    const typename E::Value mantissa = parts.mantissa.value();
    const typename E::Value result = scaleByPowerOfTen<E>(mantissa, parts.scale);
    // An overflow anywhere on the way leaves an infinity, which no later step undoes.
    if (E::isInfinite(mantissa) || E::isInfinite(result))
        return false;
    *value = parts.negative ? E::negate(result) : result;
    return true;
}

// The conversion of an operand text (its form is described with convertOperand); false for
// a text that is not a number or overflows.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool readExtended(std::string_view text,
                                                const DecimalSeparator &separator,
                                                typename E::Value *value)
{
    OperandParts<MantissaAccumulator<E>> parts;
    return parseOperand(text, separator, &parts) && valueOfParts<E>(parts, value);
}

// Conversion and narrowing in one step, through the extended value.
template <ExtendedArithmetic E>
[[gnu::noinline]] FailureKind readOperandThroughExtended(std::string_view text,
                                                         const DecimalSeparator &separator,
                                                         double *value)
{
    typename E::Value extended;
    if (!readExtended<E>(text, separator, &extended))
        return FailureKind::Conversion;
    return E::narrow(extended, value) ? FailureKind::None : FailureKind::Overflow;
}

// readOperand for any text: most operands have digits that make an integer below 2^64 and an
// exponent that scales it by at most two powers of the table to a normal double, and are read
// that way; the others are read again, out of line, through the extended value.
template <ExtendedArithmetic E>
[[gnu::noinline]] FailureKind readAnyOperand(std::string_view text,
                                             const DecimalSeparator &separator, double *value)
{
    OperandParts<ExactMantissa<E>> parts;
    if (!parseOperand(text, separator, &parts))
        return FailureKind::Conversion;
    if (parts.mantissa.exact() && parts.scale > -512 && parts.scale < 512
        && E::narrowScaled(parts.mantissa.whole(), static_cast<int>(parts.scale), parts.negative,
                           value))
        return FailureKind::None;
    return readOperandThroughExtended<E>(text, separator, value);
}

// Conversion and narrowing in one step.
template <ExtendedArithmetic E>
FailureKind readOperand(std::string_view text, const DecimalSeparator &separator, double *value)
{
    // The short operands, a sign perhaps and then at most sixteen bytes of digits with a
    // one-byte separator among them perhaps, are read from one or two loads of their bytes
    // here; everything else (or a short text of another form) by readAnyOperand.
    const std::size_t size = text.size();
    const std::string_view sep = separator.utf8();
    const bool signed_ = size != 0 && (text[0] == '-' || text[0] == '+');
    const std::size_t length = size - (signed_ ? 1 : 0);
    if (length - 1 < 8 && sep.size() == 1) {
        const std::size_t start = size - length;
        const std::uint64_t bytes = loadUpToEight(text, start);
        // The bytes of the text that are not digits (those past its end are zeros).
        const std::uint64_t marks = nonDigitBits(bytes)
            & (~0ULL >> (8 * (8 - static_cast<int>(length))));
        std::uint64_t whole = 0;
        int scale = 0;
        if (marks == 0) {
            whole = valueOfLeadingDigits(bytes, static_cast<int>(length));
        } else {
            // One separator and nothing else: taken out, the bytes above it move down one.
            const int integral = bytesBelow(marks);
            if ((marks & (marks - 1)) != 0 || static_cast<char>(bytes >> (8 * integral)) != sep[0])
                return readAnyOperand<E>(text, separator, value);
            const int count = static_cast<int>(length) - 1;
            if (count != 0)
                whole = valueOfLeadingDigits(withoutByte(bytes, integral), count);
            scale = integral - count;
        }
        if (E::narrowScaled(whole, scale, size != 0 && text[0] == '-', value))
            return FailureKind::None;
    } else if (length - 9 < 8 && sep.size() == 1) {
        // Nine to sixteen bytes: the first eight and the rest, at most fifteen digits with a
        // separator and sixteen without, below 2^64.
        const std::size_t start = size - length;
        int highLength = static_cast<int>(length) - 8;
        std::uint64_t low = loadLittleEndian(text.data() + start);
        std::uint64_t high = loadUpToEight(text, start + 8);
        const std::uint64_t lowMarks = nonDigitBits(low);
        const std::uint64_t highMarks = nonDigitBits(high) & (~0ULL >> (8 * (8 - highLength)));
        int scale = 0;
        if ((lowMarks | highMarks) != 0) {
            // One separator and nothing else: taken out, the bytes above it move down one.
            const std::uint64_t marks = lowMarks != 0 ? lowMarks : highMarks;
            const int k = bytesBelow(marks);
            const std::uint64_t holder = lowMarks != 0 ? low : high;
            if ((marks & (marks - 1)) != 0 || (lowMarks != 0 && highMarks != 0)
                || static_cast<char>(holder >> (8 * k)) != sep[0])
                return readAnyOperand<E>(text, separator, value);
            if (lowMarks != 0) {
                low = withoutByte(low, k) | (high << 56);
                high >>= 8;
                scale = k + 1 - static_cast<int>(length);
            } else {
                high = withoutByte(high, k);
                scale = k + 1 - highLength;
            }
            --highLength;
        }
        std::uint64_t whole = valueOfEightDigitBytes(low);
        if (highLength != 0)
            whole = whole * MantissaAccumulator<E>::kPowers[highLength]
                + valueOfLeadingDigits(high, highLength);
        if (E::narrowScaled(whole, scale, text[0] == '-', value))
            return FailureKind::None;
    }
    return readAnyOperand<E>(text, separator, value);
}

// a op b: the exact result rounded to extended, then narrowed.
template <ExtendedArithmetic E>
FailureKind applyOperation(Operation operation, double a, double b, double *result)
{
    if (E::narrowOperation(operation, a, b, result))
        return FailureKind::None;
    const typename E::Value x = E::fromDouble(a);
    const typename E::Value y = E::fromDouble(b);
    typename E::Value rounded;
    switch (operation) {
    case Operation::Add: rounded = E::add(x, y); break;
    case Operation::Subtract: rounded = E::add(x, E::negate(y)); break;
    case Operation::Multiply: rounded = E::multiply(x, y); break;
    case Operation::Divide:
        if (E::isZero(y))
            return E::isZero(x) ? FailureKind::InvalidOperation : FailureKind::DivisionByZero;
        rounded = E::divide(x, y);
        break;
    default: return FailureKind::InvalidOperation;
    }
    return E::narrow(rounded, result) ? FailureKind::None : FailureKind::Overflow;
}

// The digits of a result: 18 digits of |value| formed in extended arithmetic, rounded to 15 by
// the 16th digit alone (half away from zero), trailing zeros removed.
template <ExtendedArithmetic E>
DecimalDigits digitsOf(double value)
{
    DecimalDigits form;
    if (value == 0.0)
        return form;

    // The magnitude, widened exactly (a subnormal double becomes a normal extended value).
    const double magnitude = value < 0.0 ? -value : value;
    // 2^e2 <= |x| < 2^(e2+1), subnormals included.
    const int e2 = E::binaryExponent(E::fromDouble(magnitude));
    // 19728 / 65536 lies just below log10(2); the shift floors toward minus infinity.
    int exponent = ((e2 * 19728) >> 16) + 1;

    // |18 - exponent| < 512, where the scaling's split of the power is units[n % 32] and then
    // thirtytwos[n / 32] when n >= 32. The result lies below 10^19 < 2^64, so an integer holds
    // it; every integer below 2^64 is an extended value.
    constexpr std::uint64_t kTen15 = 1000000000000000ULL;
    constexpr std::uint64_t kTen17 = 100000000000000000ULL;
    constexpr std::uint64_t kTen18 = 1000000000000000000ULL;
    std::uint64_t whole = E::scaledToInteger(magnitude, 18 - exponent);
    if (whole >= kTen18) {
        whole = E::roundToInteger(E::divideByUnit(E::fromInteger(whole), 1));
        ++exponent;
    }
    if (whole < kTen17) {
        whole = whole * 10;  // exact: below 10^18
        --exponent;
    }

    std::uint64_t fifteen = whole / 1000;
    const unsigned sixteenth = static_cast<unsigned>((whole / 100) % 10);
    fifteen += sixteenth >= 5 ? 1 : 0;  // without a branch: as likely as not
    if (fifteen == kTen15) {  // only by rounding up
        fifteen = 1;
        ++exponent;
    }
    // The trailing zeros off, the largest powers first (below 10^15 there are at most 14).
    if (fifteen % 100000000 == 0)
        fifteen /= 100000000;
    if (fifteen % 10000 == 0)
        fifteen /= 10000;
    if (fifteen % 100 == 0)
        fifteen /= 100;
    if (fifteen % 10 == 0)
        fifteen /= 10;

    // The digits from the last, two at a time.
    char buffer[16];
    int start = 16;
    while (fifteen >= 10) {
        const auto pair = static_cast<unsigned>(fifteen % 100);
        fifteen /= 100;
        buffer[--start] = static_cast<char>('0' + pair % 10);
        buffer[--start] = static_cast<char>('0' + pair / 10);
    }
    if (fifteen != 0)
        buffer[--start] = static_cast<char>('0' + fifteen);
    const int count = 16 - start;
    for (int k = 0; k < count; ++k)
        form.digits[k] = buffer[start + k];
    form.count = count;
    form.exponent = exponent;
    form.negative = value < 0.0;
    return form;
}

}  // namespace steps
}  // namespace arif
