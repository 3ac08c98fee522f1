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
#include "core/MantissaAccumulator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace arif::steps {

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

// The parts of an integer mantissa whole scaled by 10^scale.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline OperandParts<E> partsOfWhole(bool negative, std::uint64_t whole,
                                                           int scale)
{
    OperandParts<E> parts;
    parts.negative = negative;
    parts.mantissa.takeWhole(whole);
    parts.scale = scale;
    return parts;
}

// The parts of a text of at most sixteen bytes after a sign (no blanks, no exponent) whose
// bytes are digits with at most one one-byte separator among them, from one or two loads,
// handed to take, whose result is returned; for any other text, which is left to
// scanAnyOperand, otherwise() is returned. The digits make less than 10^16, so the mantissa is
// an integer. (take is called from two places, once for up to eight bytes and once for more,
// so that each place's call is inlined with what is known of its parts.)
template <ExtendedArithmetic E, typename Take, typename Otherwise>
[[gnu::always_inline]] inline auto scanShortOperand(std::string_view text,
                                                    const DecimalSeparator &separator, Take take,
                                                    Otherwise otherwise)
{
    const std::size_t size = text.size();
    const std::string_view sep = separator.utf8();
    const bool signed_ = size != 0 && (text[0] == '-' || text[0] == '+');
    const std::size_t length = size - (signed_ ? 1 : 0);
    if (length - 1 >= 16 || sep.size() != 1)
        return otherwise();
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
                return otherwise();
            const int count = static_cast<int>(length) - 1;
            if (count != 0)
                whole = valueOfLeadingDigits(withoutByte(bytes, integral), count);
            scale = integral - count;
        }
        return take(partsOfWhole<E>(text[0] == '-', whole, scale));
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
                return otherwise();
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
    return take(partsOfWhole<E>(text[0] == '-', whole, scale));
}

// scanShortOperand into *parts: true, or false and nothing written.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool scanShortOperand(std::string_view text,
                                                    const DecimalSeparator &separator,
                                                    OperandParts<E> *parts)
{
    return scanShortOperand<E>(
        text, separator,
        [parts](const OperandParts<E> &taken) {
            *parts = taken;
            return true;
        },
        [] { return false; });
}

// The rest of an operand text at text[i], after its mantissa, whose fraction has
// fractionDigits digits: the exponent, then blanks. Sets the parts' scale; false where the text
// does not end there.
template <ExtendedArithmetic E>
[[gnu::always_inline]] inline bool scanExponentAndEnd(std::string_view text, std::size_t i,
                                                      std::int64_t fractionDigits,
                                                      OperandParts<E> *parts)
{
    const std::size_t size = text.size();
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

// Where a mantissa's digits keep its integer below 2^64, scanAnyOperand reads it all; at the
// digit from which the integer could reach 2^64 (twenty digits or more), it hands over to
// scanOnInExtendedSteps, which reads the rest of the text from there with the extended steps.
// Out of line, and given values rather than the parts: the calls to the extended steps would
// otherwise cost the common texts' scan registers.
inline constexpr std::size_t kInIntegralDigits = ~std::size_t{0};

template <ExtendedArithmetic E>
struct ScannedParts {
    bool number;
    OperandParts<E> parts;
};

// The parts of a text read up to text[i], a digit: its sign, the integer whole of the digits
// before, and where the fraction starts (kInIntegralDigits: i is among the integral digits).
template <ExtendedArithmetic E>
[[gnu::noinline]] ScannedParts<E> scanOnInExtendedSteps(std::string_view text,
                                                        const DecimalSeparator &separator,
                                                        std::size_t i, std::size_t fractionStart,
                                                        bool negative, std::uint64_t whole)
{
    OperandParts<E> parts = partsOfWhole<E>(negative, whole, 0);
    i = parts.mantissa.addInExtendedSteps(text, i);
    if (fractionStart == kInIntegralDigits) {
        const std::string_view sep = separator.utf8();
        if (!separatorAt(text, i, sep))
            return {scanExponentAndEnd(text, i, 0, &parts), parts};
        i += sep.size();
        fractionStart = i;
        i = parts.mantissa.addInExtendedSteps(text, i);
    }
    const bool number =
        scanExponentAndEnd(text, i, static_cast<std::int64_t>(i - fractionStart), &parts);
    return {number, parts};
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
    // Whether text[k] is a digit that the integer did not take, and the rest of the text read
    // with the extended steps from there.
    const auto integerFull = [text](std::size_t k) { return k < text.size() && isDigit(text[k]); };
    const auto onInExtendedSteps = [&](std::size_t k, std::size_t fractionStart)
        __attribute__((always_inline))
    {
        const ScannedParts<E> scanned = scanOnInExtendedSteps<E>(
            text, separator, k, fractionStart, parts->negative, parts->mantissa.whole());
        *parts = scanned.parts;
        return scanned.number;
    };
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
        if (end == 8) {
            i = accumulateDigits(text, i, parts->mantissa);
            if (integerFull(i)) [[unlikely]]
                return onInExtendedSteps(i, fractionStart);
        }
        fractionDigits = static_cast<std::int64_t>(i - fractionStart);
        sawMantissa = true;
    } else {
        if (integral != 0) {
            parts->mantissa.addUpToEight(valueOfLeadingDigits(bytes, integral), integral);
            i += static_cast<std::size_t>(integral);
            if (integral == 8) {
                i = accumulateDigits(text, i, parts->mantissa);
                if (integerFull(i)) [[unlikely]]
                    return onInExtendedSteps(i, kInIntegralDigits);
            }
            sawMantissa = true;
        }
        // (A one-byte separator within the eight bytes was seen above.)
        if ((integral == 8 || sep.size() != 1) && separatorAt(text, i, sep)) {
            i += sep.size();
            sawMantissa = true;
            const std::size_t fractionStart = i;
            i = accumulateDigits(text, i, parts->mantissa);
            if (integerFull(i)) [[unlikely]]
                return onInExtendedSteps(i, fractionStart);
            fractionDigits = static_cast<std::int64_t>(i - fractionStart);
        }
    }
    if (!sawMantissa)
        return false;

    return scanExponentAndEnd(text, i, fractionDigits, parts);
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
