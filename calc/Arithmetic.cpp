#include "Arithmetic.h"

#include <cmath>
#include <cstdint>

namespace arif {

namespace {
#include "PowersOfTen.inc"

bool isBlank(char ch) { return ch == ' '; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// 10^k for 0 <= k <= 5119, applied to value by the three-factor split of k.
Extended scaleByPowerOfTen(Extended value, std::int64_t n)
{
    if (n == 0)
        return value;
    if (n > 0) {
        value *= kPow10Units[n % 32];
        if ((n / 32) % 16 != 0)
            value *= kPow10Thirtytwos[(n / 32) % 16];
        if (n / 512 != 0)
            value *= kPow10FiveTwelves[n / 512];
        return value;
    }
    if (n <= -5120)
        return 0.0L;
    const std::int64_t m = -n;
    value /= kPow10Units[m % 32];
    if ((m / 32) % 16 != 0)
        value /= kPow10Thirtytwos[(m / 32) % 16];
    if (m / 512 != 0)
        value /= kPow10FiveTwelves[m / 512];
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

FailureKind tryConvertOperand(std::string_view text, const DecimalSeparator &separator,
                              Extended *value)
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

    Extended acc = 0.0L;
    bool sawMantissa = false;
    while (i < size && isDigit(text[i])) {
        acc = acc * 10.0L;
        acc = acc + static_cast<Extended>(text[i] - '0');
        sawMantissa = true;
        ++i;
    }

    std::int64_t fractionDigits = 0;
    const std::string_view sep = separator.utf8();
    if (i < size && text.compare(i, sep.size(), sep) == 0) {
        i += sep.size();
        sawMantissa = true;
        while (i < size && isDigit(text[i])) {
            acc = acc * 10.0L;
            acc = acc + static_cast<Extended>(text[i] - '0');
            ++fractionDigits;
            ++i;
        }
    }
    if (!sawMantissa)
        return FailureKind::Conversion;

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
        return FailureKind::Conversion;

    Extended result = scaleByPowerOfTen(acc, exponent - fractionDigits);
    // An overflow anywhere on the way leaves an infinity, which no later step undoes.
    if (std::isinf(acc) || std::isinf(result))
        return FailureKind::Conversion;
    *value = negative ? -result : result;
    return FailureKind::None;
}

Extended convertOperand(std::string_view text, const DecimalSeparator &separator)
{
    Extended value = 0.0L;
    const FailureKind failure = tryConvertOperand(text, separator, &value);
    if (failure != FailureKind::None)
        raiseFailure(failure, text);
    return value;
}

FailureKind tryNarrow(Extended value, double *result)
{
    const double narrowed = static_cast<double>(value);
    if (std::isinf(narrowed))
        return FailureKind::Overflow;
    *result = narrowed;
    return FailureKind::None;
}

double narrow(Extended value)
{
    double result = 0.0;
    raiseFailure(tryNarrow(value, &result));
    return result;
}

FailureKind tryApply(Operation operation, double a, double b, double *result)
{
    const Extended x = a;
    const Extended y = b;
    Extended exact;
    switch (operation) {
    case Operation::Add: exact = x + y; break;
    case Operation::Subtract: exact = x - y; break;
    case Operation::Multiply: exact = x * y; break;
    case Operation::Divide:
        if (b == 0.0)
            return a == 0.0 ? FailureKind::InvalidOperation : FailureKind::DivisionByZero;
        exact = x / y;
        break;
    default: return FailureKind::InvalidOperation;
    }
    return tryNarrow(exact, result);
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
    *slot = narrow(convertOperand(text, separator));
}

FailureKind Evaluation::tryRun(Operation operation, std::string_view first,
                               std::string_view second, const DecimalSeparator &separator,
                               std::string_view *failedText)
{
    Extended value = 0.0L;
    FailureKind failure = tryConvertOperand(first, separator, &value);
    if (failure == FailureKind::Conversion && failedText != nullptr)
        *failedText = first;
    if (failure == FailureKind::None)
        failure = tryNarrow(value, &a);
    if (failure != FailureKind::None)
        return failure;

    failure = tryConvertOperand(second, separator, &value);
    if (failure == FailureKind::Conversion && failedText != nullptr)
        *failedText = second;
    if (failure == FailureKind::None)
        failure = tryNarrow(value, &b);
    if (failure != FailureKind::None)
        return failure;

    return tryApply(operation, a, b, &c);
}

}  // namespace arif
