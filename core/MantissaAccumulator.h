#pragma once
// The mantissa's digits as one number, as the conversion rule of convertOperand
// (core/Arithmetic.h) forms it (MantissaAccumulator), and a run of digits added to it eight at
// a time where its integer has room (accumulateDigits).
#include "core/DigitBytes.h"
#include "core/ExtendedArithmetic.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace arif::steps {

// The mantissa's digits as one number, acc = acc * 10 + digit with each step rounded to
// extended. Up to 2^64 the steps are exact and an integer does them; past that the extended
// steps take over from the same value.
template <ExtendedArithmetic E>
class MantissaAccumulator {
public:
    using Value = typename E::Value;

    // Adds the digit while the integer takes it exactly; false, nothing added, from the digit
    // that could reach 2^64 on (1844674407370955160 * 10 + 9 < 2^64), and once the extended
    // steps have taken over (the integer then stays above that and is left alone).
    bool addExactly(int digit)
    {
        if (m_whole > 1844674407370955160ULL)
            return false;
        m_whole = m_whole * 10 + static_cast<unsigned>(digit);
        return true;
    }
    // Adds the run of digits at text[i] in extended steps; returns the index after it.
    std::size_t addInExtendedSteps(std::string_view text, std::size_t i)
    {
        const Run run = extendedRun(m_exact ? E::fromInteger(m_whole) : m_acc, text, i);
        m_exact = false;
        m_acc = run.acc;
        return run.end;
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
    struct Run {
        Value acc;
        std::size_t end;
    };
    // acc * 10 + digit for each digit of the run at text[i], each step rounded. Out of line:
    // only the mantissas of twenty digits and more come here.
    [[gnu::noinline]] static Run extendedRun(Value acc, std::string_view text, std::size_t i)
    {
        for (; i < text.size() && isDigit(text[i]); ++i)
            acc = E::add(E::multiply(acc, E::units[1]),
                         E::fromInteger(static_cast<unsigned>(text[i] - '0')));
        return {acc, i};
    }

    std::uint64_t m_whole = 0;
    bool m_exact = true;
    Value m_acc{};
};

// Adds the run of digits at text[i] to acc while its integer takes them; returns the index
// after them: past the run, or at the digit from which the integer could reach 2^64, for the
// extended steps (scanOnInExtendedSteps) to take.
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
    while (i < size && isDigit(text[i]) && acc.addExactly(text[i] - '0'))
        ++i;
    return i;
}

}  // namespace arif::steps
