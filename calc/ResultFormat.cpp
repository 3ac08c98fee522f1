#include "ResultFormat.h"

#include "Extended.h"

#include <cstdint>
#include <cstring>

namespace arif {

namespace {
#include "PowersOfTen.inc"

constexpr std::uint64_t kTen17 = 100000000000000000ULL;
constexpr std::uint64_t kTen18 = 1000000000000000000ULL;
constexpr std::uint64_t kTen15 = 1000000000000000ULL;
}  // namespace

DecimalDigits decimalDigits(double value)
{
    DecimalDigits form;
    if (value == 0.0)
        return form;

    // The magnitude, widened exactly (a subnormal double becomes a normal extended value).
    Extended scaled = Extended::fromDouble(value);
    if (scaled.isNegative())
        scaled = scaled.negated();
    // 2^e2 <= |x| < 2^(e2+1), subnormals included.
    const int e2 = binaryExponent(scaled);
    // 19728 / 65536 lies just below log10(2); the shift floors toward minus infinity.
    int exponent = ((e2 * 19728) >> 16) + 1;

    const int n = 18 - exponent;
    if (n > 0) {
        scaled = multiply(scaled, kPow10Units[n % 32]);
        if (n >= 32)
            scaled = multiply(scaled, kPow10Thirtytwos[n / 32]);
    } else if (n < 0) {
        const int m = -n;
        scaled = divide(scaled, kPow10Units[m % 32]);
        if (m >= 32)
            scaled = divide(scaled, kPow10Thirtytwos[m / 32]);
    }

    // Below 10^19 < 2^64, so an integer holds it; every integer below 2^64 is an extended value.
    std::uint64_t whole = roundToInteger(scaled);
    if (whole >= kTen18) {
        whole = roundToInteger(divide(Extended::fromInteger(whole), kPow10Units[1]));
        ++exponent;
    }
    if (whole < kTen17) {
        whole = whole * 10;  // exact: below 10^18
        --exponent;
    }

    const std::uint64_t eighteen = whole;
    std::uint64_t fifteen = eighteen / 1000;
    const unsigned sixteenth = static_cast<unsigned>((eighteen / 100) % 10);
    if (sixteenth >= 5) {
        ++fifteen;
        if (fifteen == kTen15) {
            fifteen = 1;
            ++exponent;
        }
    }
    while (fifteen % 10 == 0)
        fifteen /= 10;

    char reversed[16];
    int count = 0;
    while (fifteen != 0) {
        reversed[count++] = static_cast<char>('0' + fifteen % 10);
        fifteen /= 10;
    }
    for (int k = 0; k < count; ++k)
        form.digits[k] = reversed[count - 1 - k];
    form.count = count;
    form.exponent = exponent;
    form.negative = value < 0.0;
    return form;
}

std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out)
{
    const DecimalDigits form = decimalDigits(value);
    char *p = out;
    if (form.count == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    const std::string_view sep = separator.utf8();
    auto putSeparator = [&] {
        std::memcpy(p, sep.data(), sep.size());
        p += sep.size();
    };

    const int k = form.count;
    const int e = form.exponent;
    if (form.negative)
        *p++ = '-';
    if (e >= -3 && e <= 15) {
        if (e <= 0) {
            *p++ = '0';
            putSeparator();
            for (int z = 0; z < -e; ++z)
                *p++ = '0';
            std::memcpy(p, form.digits, static_cast<std::size_t>(k));
            p += k;
        } else if (k <= e) {
            std::memcpy(p, form.digits, static_cast<std::size_t>(k));
            p += k;
            for (int z = k; z < e; ++z)
                *p++ = '0';
        } else {
            std::memcpy(p, form.digits, static_cast<std::size_t>(e));
            p += e;
            putSeparator();
            std::memcpy(p, form.digits + e, static_cast<std::size_t>(k - e));
            p += k - e;
        }
    } else {
        *p++ = form.digits[0];
        if (k > 1) {
            putSeparator();
            std::memcpy(p, form.digits + 1, static_cast<std::size_t>(k - 1));
            p += k - 1;
        }
        *p++ = 'E';
        int shown = e - 1;
        if (shown < 0) {
            *p++ = '-';
            shown = -shown;
        }
        char reversed[4];
        int count = 0;
        do {
            reversed[count++] = static_cast<char>('0' + shown % 10);
            shown /= 10;
        } while (shown != 0);
        while (count > 0)
            *p++ = reversed[--count];
    }
    return static_cast<std::size_t>(p - out);
}

std::string FormatResult(double value, const DecimalSeparator &separator)
{
    char buffer[32];
    return std::string(buffer, formatResultTo(value, separator, buffer));
}

}  // namespace arif
