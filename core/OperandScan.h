#pragma once
// The one scan of an operand text (its form is described with convertOperand, core/Arithmetic.h)
// into its parts: the sign, the mantissa's digits as one number and the power of ten that
// scales it. Both ways of reading an operand, the fast path (core/OperandFastPath.h) and the
// general path (core/OperandGeneralPath.h), start from these parts; neither reads the text.
//
// scanOperand takes any text, in one pass from its start. A text of at most sixteen bytes after
// a sign is first tried as digits with at most one one-byte separator among them, from one or
// two loads of its bytes (scanShortOperand: most operands); a short text of another form is
// then scanned from its start by scanAnyOperand, as every longer text is. False for a text
// that is not a number; the parts are then not to be used. Never reads outside the text.
#include "core/DecimalSeparator.h"
#include "core/DigitBytes.h"
#include "core/ExtendedArithmetic.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace arif::steps {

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
        // No step from here can reach 2^64: 1844674407370955160 * 10 + 9 < 2^64. (Once the
        // extended steps have taken over, the integer stays above that and is left alone.)
        if (m_whole <= 1844674407370955160ULL) [[likely]] {
            m_whole = m_whole * 10 + static_cast<unsigned>(digit);
            return;
        }
        if (m_exact) {
            m_exact = false;
            m_acc = E::fromInteger(m_whole);  // exact: below 2^64
        }
        m_acc = withDigit(m_acc, digit);
    }

    // Whether eight more digits at once cannot reach 2^64: 10^11 * 10^8 < 2^64. (Never once
    // the extended steps have taken over.)
    bool roomForEight() const { return m_whole < 100000000000ULL; }
    // count (1 to 8) digits whose value is digits, when roomForEight().
    void addUpToEight(std::uint32_t digits, int count)
    {
        m_whole = m_whole * kPowers[count] + digits;
    }
    // The digits' value at once, for an accumulator that has taken none: below 2^64.
    void takeWhole(std::uint64_t whole) { m_whole = whole; }
    static constexpr std::uint32_t kPowers[9] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

    Value value() const { return m_exact ? E::fromInteger(m_whole) : m_acc; }
    // Whether the value is still the integer whole(), below 2^64.
    bool exact() const { return m_exact; }
    std::uint64_t whole() const { return m_whole; }

private:
    // acc * 10 + digit, each step rounded: out of line, so that the loops over the digits stay
    // small for the mantissas below 2^64, nearly all.
    [[gnu::noinline]] static Value withDigit(Value acc, int digit)
    {
        return E::add(E::multiply(acc, E::units[1]), E::fromInteger(static_cast<unsigned>(digit)));
    }

    std::uint64_t m_whole = 0;
    bool m_exact = true;
    Value m_acc{};
};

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
template <ExtendedArithmetic E>
struct OperandParts {
    bool negative = false;
    MantissaAccumulator<E> mantissa;
    std::int64_t scale = 0;
};

// The parts of a text of at most sixteen bytes after a sign (no blanks, no exponent) whose
// bytes are digits with at most one one-byte separator among them, from one or two loads;
// false, and nothing written, for any other text, which is left to scanAnyOperand. The digits
// make less than 10^16, so the mantissa is an integer.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool scanShortOperand(std::string_view text,
                                                    const DecimalSeparator &separator,
                                                    OperandParts<E> *parts)
{
    const std::size_t size = text.size();
    const std::string_view sep = separator.utf8();
    const bool signed_ = size != 0 && (text[0] == '-' || text[0] == '+');
    const std::size_t length = size - (signed_ ? 1 : 0);
    if (length - 1 >= 16 || sep.size() != 1)
        return false;
    const std::size_t start = size - length;
    std::uint64_t whole = 0;
    int scale = 0;
    if (length <= 8) {
        const std::uint64_t bytes = loadUpToEight(text, start);
        // The bytes of the text that are not digits (those past its end are zeros).
        const std::uint64_t marks = nonDigitBits(bytes)
            & (~0ULL >> (8 * (8 - static_cast<int>(length))));
        if (marks == 0) {
            whole = valueOfLeadingDigits(bytes, static_cast<int>(length));
        } else {
            // One separator and nothing else: taken out, the bytes above it move down one.
            const int integral = bytesBelow(marks);
            if ((marks & (marks - 1)) != 0 || static_cast<char>(bytes >> (8 * integral)) != sep[0])
                return false;
            const int count = static_cast<int>(length) - 1;
            if (count != 0)
                whole = valueOfLeadingDigits(withoutByte(bytes, integral), count);
            scale = integral - count;
        }
    } else {
        // Nine to sixteen bytes: the first eight and the rest, at most fifteen digits with a
        // separator and sixteen without, below 2^64.
        int highLength = static_cast<int>(length) - 8;
        std::uint64_t low = loadLittleEndian(text.data() + start);
        std::uint64_t high = loadUpToEight(text, start + 8);
        const std::uint64_t lowMarks = nonDigitBits(low);
        const std::uint64_t highMarks = nonDigitBits(high) & (~0ULL >> (8 * (8 - highLength)));
        if ((lowMarks | highMarks) != 0) {
            // One separator and nothing else: taken out, the bytes above it move down one.
            const std::uint64_t marks = lowMarks != 0 ? lowMarks : highMarks;
            const int k = bytesBelow(marks);
            const std::uint64_t holder = lowMarks != 0 ? low : high;
            if ((marks & (marks - 1)) != 0 || (lowMarks != 0 && highMarks != 0)
                || static_cast<char>(holder >> (8 * k)) != sep[0])
                return false;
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
        whole = valueOfEightDigitBytes(low);
        if (highLength != 0)
            whole = whole * MantissaAccumulator<E>::kPowers[highLength]
                + valueOfLeadingDigits(high, highLength);
    }
    parts->negative = text[0] == '-';
    parts->mantissa.takeWhole(whole);
    parts->scale = scale;
    return true;
}

// The parts of any operand text; false for a text that is not a number.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool scanAnyOperand(std::string_view text,
                                                  const DecimalSeparator &separator,
                                                  OperandParts<E> *parts)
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

// The parts of any operand text, the short ones by their loads; false for a text that is not a
// number.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool scanOperand(std::string_view text,
                                               const DecimalSeparator &separator,
                                               OperandParts<E> *parts)
{
    return scanShortOperand(text, separator, parts) || scanAnyOperand(text, separator, parts);
}

}  // namespace arif::steps
