#include "Arithmetic.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace arif {

namespace {
#include "PowersOfTen.inc"

bool isBlank(char ch) { return ch == ' '; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The mantissa's digits as one number, acc = acc * 10 + digit with each step rounded to
// extended. Up to 2^64 the steps are exact and an integer does them; past that the extended
// steps take over from the same value.
class MantissaAccumulator {
public:
    void add(int digit)
    {
        if (m_exact) {
            // No step from here can reach 2^64: 1844674407370955160 * 10 + 9 < 2^64.
            if (m_whole <= 1844674407370955160ULL) {
                m_whole = m_whole * 10 + static_cast<unsigned>(digit);
                return;
            }
            m_exact = false;
            m_acc = Extended::fromInteger(m_whole);  // exact: below 2^64
        }
        m_acc = arif::multiply(m_acc, kPow10Units[1]);
        m_acc = arif::add(m_acc, Extended::fromInteger(static_cast<unsigned>(digit)));
    }

    // Whether eight more digits at once cannot reach 2^64: 10^11 * 10^8 < 2^64.
    bool roomForEight() const { return m_exact && m_whole < 100000000000ULL; }
    void addEight(std::uint32_t eight) { m_whole = m_whole * 100000000ULL + eight; }

    Extended value() const { return m_exact ? Extended::fromInteger(m_whole) : m_acc; }

private:
    std::uint64_t m_whole = 0;
    bool m_exact = true;
    Extended m_acc;
};

// The eight bytes at p as a number whose lowest byte is p[0], whatever the machine's byte order.
std::uint64_t loadLittleEndian(const char *p)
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

// Whether the eight bytes at p are all ASCII digits: no byte may reach '9' + 1 when 0x46 is
// added nor fall below '0' when 0x30 is taken away.
bool eightDigitsAt(const char *p)
{
    const std::uint64_t bytes = loadLittleEndian(p);
    return (((bytes + 0x4646464646464646ULL) | (bytes - 0x3030303030303030ULL))
            & 0x8080808080808080ULL)
           == 0;
}

// The value of the eight digits at p (the first digit in the lowest byte), combining
// neighbouring pairs, then pairs of pairs, then the two halves.
std::uint32_t valueOfEightDigits(const char *p)
{
    std::uint64_t bytes = loadLittleEndian(p) - 0x3030303030303030ULL;
    bytes = (bytes * 10) + (bytes >> 8);  // each even byte: two digits
    constexpr std::uint64_t kMask = 0x000000FF000000FFULL;
    constexpr std::uint64_t kMul1 = 0x000F424000000064ULL;  // 100 + (1000000 << 32)
    constexpr std::uint64_t kMul2 = 0x0000271000000001ULL;  // 1 + (10000 << 32)
    return static_cast<std::uint32_t>(
        (((bytes & kMask) * kMul1) + (((bytes >> 16) & kMask) * kMul2)) >> 32);
}

// Adds the run of digits at text[i] to acc; returns the index after it.
[[gnu::always_inline]] inline std::size_t accumulateDigits(std::string_view text, std::size_t i,
                                                           MantissaAccumulator &acc)
{
    const std::size_t size = text.size();
    while (size - i >= 8 && acc.roomForEight() && eightDigitsAt(text.data() + i)) {
        acc.addEight(valueOfEightDigits(text.data() + i));
        i += 8;
    }
    while (i < size && isDigit(text[i]))
        acc.add(text[i++] - '0');
    return i;
}

// 10^k for 0 <= k <= 5119, applied to value by the three-factor split of k, each product or
// quotient rounded.
Extended scaleByPowerOfTen(Extended value, std::int64_t n)
{
    if (n == 0)
        return value;
    if (n > 0) {
        value = multiply(value, kPow10Units[n % 32]);
        if ((n / 32) % 16 != 0)
            value = multiply(value, kPow10Thirtytwos[(n / 32) % 16]);
        if (n / 512 != 0)
            value = multiply(value, kPow10FiveTwelves[n / 512]);
        return value;
    }
    if (n <= -5120)
        return Extended{};
    const std::int64_t m = -n;
    value = divide(value, kPow10Units[m % 32]);
    if ((m / 32) % 16 != 0)
        value = divide(value, kPow10Thirtytwos[(m / 32) % 16]);
    if (m / 512 != 0)
        value = divide(value, kPow10FiveTwelves[m / 512]);
    return value;
}
}  // namespace

bool operationFromSymbol(std::string_view symbol, Operation *operation)
{
    if (symbol.size() != 1)
        return false;
    switch (symbol[0]) {
    case '+': *operation = Operation::Add; return true;
    case '-': *operation = Operation::Subtract; return true;
    case '*': *operation = Operation::Multiply; return true;
    case '/': *operation = Operation::Divide; return true;
    default: return false;
    }
}

namespace {
// Whether the separator's bytes (one to four) stand at text[i].
bool separatorAt(std::string_view text, std::size_t i, std::string_view separator)
{
    if (text.size() - i < separator.size())
        return false;
    for (std::size_t k = 0; k < separator.size(); ++k)
        if (text[i + k] != separator[k])
            return false;
    return true;
}

// The conversion itself; false for a text that is not a number or overflows.
bool readExtended(std::string_view text,
                                                const DecimalSeparator &separator, Extended *value)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && isBlank(text[i]))
        ++i;

    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // The accumulator: acc = acc * 10 + digit, each step rounded to extended. While its value
    // stays below 2^64 every step is exact, so it is kept in an integer until then and
    // converted once, which gives the same extended value with far less work.
    MantissaAccumulator acc;
    const std::size_t integralStart = i;
    i = accumulateDigits(text, i, acc);
    bool sawMantissa = i != integralStart;

    std::int64_t fractionDigits = 0;
    const std::string_view sep = separator.utf8();
    if (separatorAt(text, i, sep)) {
        i += sep.size();
        sawMantissa = true;
        const std::size_t fractionStart = i;
        i = accumulateDigits(text, i, acc);
        fractionDigits = static_cast<std::int64_t>(i - fractionStart);
    }
    if (!sawMantissa)
        return false;

    std::int64_t exponent = 0;
    if (i < size && (text[i] == 'E' || text[i] == 'e')) {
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
    if (i != size)
        return false;

    const Extended mantissa = acc.value();
    const Extended result = scaleByPowerOfTen(mantissa, exponent - fractionDigits);
    // An overflow anywhere on the way leaves an infinity, which no later step undoes.
    if (mantissa.isInfinite() || result.isInfinite())
        return false;
    *value = negative ? result.negated() : result;
    return true;
}
}  // namespace

FailureKind tryConvertOperand(std::string_view text, const DecimalSeparator &separator,
                              Extended *value)
{
    return readExtended(text, separator, value) ? FailureKind::None : FailureKind::Conversion;
}

FailureKind tryReadOperand(std::string_view text, const DecimalSeparator &separator,
                           double *value)
{
    Extended extended;
    if (!readExtended(text, separator, &extended))
        return FailureKind::Conversion;
    return tryNarrow(extended, value);
}

Extended convertOperand(std::string_view text, const DecimalSeparator &separator)
{
    Extended value;
    const FailureKind failure = tryConvertOperand(text, separator, &value);
    if (failure != FailureKind::None)
        raiseFailure(failure, text);
    return value;
}

FailureKind tryNarrow(Extended value, double *result)
{
    return narrowToDouble(value, result) ? FailureKind::None : FailureKind::Overflow;
}

double narrow(Extended value)
{
    double result = 0.0;
    raiseFailure(tryNarrow(value, &result));
    return result;
}

FailureKind tryApply(Operation operation, double a, double b, double *result)
{
    const Extended x = Extended::fromDouble(a);
    const Extended y = Extended::fromDouble(b);
    Extended rounded;
    switch (operation) {
    case Operation::Add: rounded = add(x, y); break;
    case Operation::Subtract: rounded = add(x, y.negated()); break;
    case Operation::Multiply: rounded = multiply(x, y); break;
    case Operation::Divide:
        if (y.isZero())
            return x.isZero() ? FailureKind::InvalidOperation : FailureKind::DivisionByZero;
        rounded = divide(x, y);
        break;
    default: return FailureKind::InvalidOperation;
    }
    return tryNarrow(rounded, result);
}

double apply(Operation operation, double a, double b)
{
    double result = 0.0;
    raiseFailure(tryApply(operation, a, b, &result));
    return result;
}

void Evaluation::storeOperand(std::string_view text, const DecimalSeparator &separator,
                              double *slot)
{
    raiseFailure(tryReadOperand(text, separator, slot), text);
}

FailureKind Evaluation::tryRun(Operation operation, std::string_view first,
                               std::string_view second, const DecimalSeparator &separator,
                               std::string_view *failedText)
{
    FailureKind failure = tryReadOperand(first, separator, &a);
    if (failure == FailureKind::Conversion && failedText != nullptr)
        *failedText = first;
    if (failure != FailureKind::None)
        return failure;

    failure = tryReadOperand(second, separator, &b);
    if (failure == FailureKind::Conversion && failedText != nullptr)
        *failedText = second;
    if (failure != FailureKind::None)
        return failure;

    return tryApply(operation, a, b, &c);
}

}  // namespace arif
