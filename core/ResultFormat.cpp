/*
 * Turns a double into its result text in two stages: decimal digits are formed with the software
 * extended arithmetic, then laid out as bytes in a caller's buffer. The layout never rounds, so it
 * relies on digits already rounded and stripped of trailing zeros. No terminator is written; the
 * returned length alone marks the end.
 */
#include "core/ResultFormat.h"

#include "core/ResultDigits.h"
#include "core/SoftwareExtended.h"

#include <cstring>

namespace arif {

DecimalDigits decimalDigits(double value) { return steps::digitsOf<SoftwareExtended>(value); }

std::size_t formatResultTo(double value, const DecimalSeparator &separator, char *out)
{
    return layOutDigits(decimalDigits(value), separator, out);
}

std::size_t layOutDigits(const DecimalDigits &form, const DecimalSeparator &separator, char *out)
{
    char *p = out;
    // Leaving before the sign is written keeps negative zero as "0".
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
        // Digits "15" with e = -2 give "0.0015".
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
            // Zeros fill up to the units place: "12" with e = 4 becomes "1200".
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
        // The form is 0.D, but one digit now precedes the separator, so the power drops by one:
        // 1.5e-7 has e = -6 and shows -7.
        int shown = e - 1;
        if (shown < 0) {
            *p++ = '-';
            shown = -shown;
        }
        // A finite double needs at most three exponent digits, produced lowest first.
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
