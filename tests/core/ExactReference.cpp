#include "tests/core/ExactReference.h"

#include <gmp.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace arifref {

namespace {

// The two formats in MPFR's terms (a value is m * 2^e with 1/2 <= m < 1): the smallest
// exponent is that of the smallest subnormal, the largest that of 2^emax, the first value
// that no longer fits.
constexpr mpfr_prec_t kExtendedBits = 64;
constexpr mpfr_exp_t kExtendedEmin = -16444;  // 2^-16445 = 0.5 * 2^-16444
constexpr mpfr_exp_t kExtendedEmax = 16384;
constexpr mpfr_prec_t kDoubleBits = 53;
constexpr mpfr_exp_t kDoubleEmin = -1073;  // 2^-1074 = 0.5 * 2^-1073
constexpr mpfr_exp_t kDoubleEmax = 1024;

// Puts MPFR's exponent range to one format's for as long as it lives. Every MPFR value made
// under it stays within that range; values never cross from one range to the other except
// through integers.
class ExponentRange {
public:
    ExponentRange(mpfr_exp_t emin, mpfr_exp_t emax)
        : m_emin(mpfr_get_emin()), m_emax(mpfr_get_emax())
    {
        if (mpfr_set_emin(emin) != 0 || mpfr_set_emax(emax) != 0)
            std::abort();
    }
    ~ExponentRange()
    {
        mpfr_set_emin(m_emin);
        mpfr_set_emax(m_emax);
    }
    ExponentRange(const ExponentRange &) = delete;
    ExponentRange &operator=(const ExponentRange &) = delete;

private:
    mpfr_exp_t m_emin;
    mpfr_exp_t m_emax;
};

struct Real {
    explicit Real(mpfr_prec_t precision) { mpfr_init2(v, precision); }
    ~Real() { mpfr_clear(v); }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
    mpfr_t v;
};

struct Integer {
    Integer() { mpz_init(v); }
    ~Integer() { mpz_clear(v); }
    Integer(const Integer &) = delete;
    Integer &operator=(const Integer &) = delete;
    mpz_t v;
};

// The extended value nearest to 10^k: the exact integer, rounded once. Only used under the
// extended range, where every one of these fits.
const mpfr_t &powerOfTen(long k)
{
    static std::map<long, std::unique_ptr<Real>> cache;
    auto found = cache.find(k);
    if (found == cache.end()) {
        Integer exact;
        mpz_ui_pow_ui(exact.v, 10, static_cast<unsigned long>(k));
        auto power = std::make_unique<Real>(kExtendedBits);
        mpfr_set_z(power->v, exact.v, MPFR_RNDN);
        found = cache.emplace(k, std::move(power)).first;
    }
    return found->second->v;
}

long floorDiv(long a, long b)
{
    long q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

// The sign, significand and power of two of a non-zero MPFR value: |x| = z * 2^e.
long integerForm(const mpfr_t x, mpz_t z)
{
    const long e = mpfr_get_z_2exp(z, x);
    mpz_abs(z, z);
    return e;
}

// z * 2^shift as an unsigned 64-bit number; the shift must lose no set bit.
std::uint64_t shifted(const mpz_t z, long shift)
{
    Integer t;
    if (shift >= 0) {
        mpz_mul_2exp(t.v, z, static_cast<mp_bitcnt_t>(shift));
    } else {
        if (mpz_scan1(z, 0) < static_cast<mp_bitcnt_t>(-shift))
            std::abort();  // the value is not of the target format
        mpz_fdiv_q_2exp(t.v, z, static_cast<mp_bitcnt_t>(-shift));
    }
    if (mpz_sizeinbase(t.v, 2) > 64)
        std::abort();
    return static_cast<std::uint64_t>(mpz_get_ui(t.v));
}

// An MPFR value that is exactly an extended number, as its bit pattern.
ExtendedBits extendedOf(const mpfr_t x)
{
    ExtendedBits bits;
    const std::uint16_t sign = mpfr_signbit(x) ? std::uint16_t(0x8000) : std::uint16_t(0);
    if (mpfr_zero_p(x)) {
        bits.signAndExponent = sign;
        return bits;
    }
    if (!mpfr_number_p(x))
        std::abort();
    Integer z;
    const long e = integerForm(x, z.v);
    const long length = static_cast<long>(mpz_sizeinbase(z.v, 2));
    const long top = length - 1 + e;  // 2^top <= |x| < 2^(top+1)
    if (top >= -16382) {
        // Normal: the integer bit is bit 63.
        bits.significand = shifted(z.v, 64 - length);
        const long biased = top + 16383;
        if (biased >= 0x7FFF)
            std::abort();
        bits.signAndExponent = static_cast<std::uint16_t>(sign | biased);
    } else {
        // Subnormal: |x| = significand * 2^-16445, exponent field 0.
        bits.significand = shifted(z.v, e + 16445);
        bits.signAndExponent = sign;
    }
    return bits;
}

// The same for doubles.
std::uint64_t doubleOf(const mpfr_t x)
{
    const std::uint64_t sign = mpfr_signbit(x) ? std::uint64_t{1} << 63 : 0;
    if (mpfr_zero_p(x))
        return sign;
    if (!mpfr_number_p(x))
        std::abort();
    Integer z;
    const long e = integerForm(x, z.v);
    const long length = static_cast<long>(mpz_sizeinbase(z.v, 2));
    const long top = length - 1 + e;
    if (top >= -1022) {
        const std::uint64_t mantissa = shifted(z.v, 53 - length);
        const auto biased = static_cast<std::uint64_t>(top + 1023);
        if (biased >= 0x7FF)
            std::abort();
        return sign | biased << 52 | (mantissa & ((std::uint64_t{1} << 52) - 1));
    }
    return sign | shifted(z.v, e + 1074);
}

// Sets x (under the extended range) to the value of a double's bit pattern, exactly.
void setFromDouble(mpfr_t x, std::uint64_t bits)
{
    const std::uint64_t biased = (bits >> 52) & 0x7FF;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF)
        std::abort();  // the calculator never holds an infinity or a NaN
    int exact;
    if (biased == 0)
        exact = mpfr_set_ui_2exp(x, fraction, -1074, MPFR_RNDN);
    else
        exact = mpfr_set_ui_2exp(x, fraction | std::uint64_t{1} << 52,
                                 static_cast<mpfr_exp_t>(biased) - 1075, MPFR_RNDN);
    if (exact != 0)
        std::abort();
    if (bits >> 63)
        mpfr_neg(x, x, MPFR_RNDN);
}

// After an operation rounded to 64 bits under the extended range, rounds once more to the
// precision that a subnormal of that magnitude has (MPFR keeps full precision down to emin).
int settle(mpfr_t x, int ternary) { return mpfr_subnormalize(x, ternary, MPFR_RNDN); }

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

const char *outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Value: return "value";
    case Outcome::Conversion: return "conversion failure";
    case Outcome::InvalidOperation: return "invalid operation";
    case Outcome::DivisionByZero: return "division by zero";
    case Outcome::Overflow: return "overflow";
    }
    return "?";
}

Converted convert(std::string_view text, std::string_view separator)
{
    Converted failed;
    failed.outcome = Outcome::Conversion;

    // Blanks (spaces only) may surround the number; take them off both ends first.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] == ' ')
        ++first;
    while (last > first && text[last - 1] == ' ')
        --last;
    const std::string_view body = text.substr(first, last - first);

    std::size_t at = 0;
    bool minus = false;
    if (at < body.size() && (body[at] == '-' || body[at] == '+'))
        minus = body[at++] == '-';

    std::string digits;  // every mantissa digit, integral and fractional, in order
    long fractionDigits = 0;
    bool hasSeparator = false;
    while (at < body.size() && isDigit(body[at]))
        digits += body[at++];
    if (!separator.empty() && body.substr(at, separator.size()) == separator) {
        hasSeparator = true;
        at += separator.size();
        while (at < body.size() && isDigit(body[at])) {
            digits += body[at++];
            ++fractionDigits;
        }
    }
    if (digits.empty() && !hasSeparator)
        return failed;

    long exponent = 0;
    if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
        ++at;
        bool exponentMinus = false;
        if (at < body.size() && (body[at] == '-' || body[at] == '+'))
            exponentMinus = body[at++] == '-';
        // One digit at a time; the digit that brings the value to 500 or more is the last.
        while (at < body.size() && isDigit(body[at])) {
            exponent = exponent * 10 + (body[at++] - '0');
            if (exponent >= 500)
                break;
        }
        if (exponentMinus)
            exponent = -exponent;
    }
    if (at != body.size())
        return failed;

    const ExponentRange range(kExtendedEmin, kExtendedEmax);
    Real acc(kExtendedBits);
    mpfr_set_zero(acc.v, +1);
    for (const char d : digits) {
        settle(acc.v, mpfr_mul_ui(acc.v, acc.v, 10, MPFR_RNDN));
        if (mpfr_inf_p(acc.v))
            return failed;
        settle(acc.v, mpfr_add_ui(acc.v, acc.v, static_cast<unsigned long>(d - '0'), MPFR_RNDN));
        if (mpfr_inf_p(acc.v))
            return failed;
    }

    const long n = exponent - fractionDigits;
    if (n <= -5120) {
        mpfr_set_zero(acc.v, +1);
    } else if (n != 0) {
        const long k = n > 0 ? n : -n;
        // 10^(k mod 32), then 10^(32 ((k div 32) mod 16)), then 10^(512 (k div 512)).
        const long factors[3] = {k % 32, 32 * ((k / 32) % 16), 512 * (k / 512)};
        for (int p = 0; p < 3; ++p) {
            if (p > 0 && factors[p] == 0)
                continue;
            const mpfr_t &power = powerOfTen(factors[p]);
            if (n > 0)
                settle(acc.v, mpfr_mul(acc.v, acc.v, power, MPFR_RNDN));
            else
                settle(acc.v, mpfr_div(acc.v, acc.v, power, MPFR_RNDN));
            if (mpfr_inf_p(acc.v))
                return failed;
        }
    }
    if (minus)
        mpfr_neg(acc.v, acc.v, MPFR_RNDN);

    Converted result;
    result.value = extendedOf(acc.v);
    return result;
}

Narrowed narrow(const ExtendedBits &value)
{
    const bool minus = (value.signAndExponent & 0x8000) != 0;
    const unsigned biased = value.signAndExponent & 0x7FFF;
    if (biased == 0x7FFF)
        std::abort();  // no infinity or NaN reaches narrowing

    const ExponentRange range(kDoubleEmin, kDoubleEmax);
    Real d(kDoubleBits);
    if (value.significand == 0) {
        mpfr_set_zero(d.v, minus ? -1 : +1);
    } else {
        // The extended value is significand * 2^e; it is rounded once, straight from the
        // integer, into the double range and then to a subnormal's precision where needed.
        const mpfr_exp_t e = biased == 0 ? -16445 : static_cast<mpfr_exp_t>(biased) - 16383 - 63;
        const int ternary = mpfr_set_ui_2exp(d.v, value.significand, e, MPFR_RNDN);
        settle(d.v, ternary);
        if (mpfr_inf_p(d.v))
            return {Outcome::Overflow, 0};
        if (minus)
            mpfr_neg(d.v, d.v, MPFR_RNDN);
    }
    return {Outcome::Value, doubleOf(d.v)};
}

Narrowed apply(char operation, std::uint64_t a, std::uint64_t b)
{
    const auto isZero = [](std::uint64_t bits) { return (bits << 1) == 0; };
    if (operation == '/' && isZero(b))
        return {isZero(a) ? Outcome::InvalidOperation : Outcome::DivisionByZero, 0};

    ExtendedBits exact;
    {
        const ExponentRange range(kExtendedEmin, kExtendedEmax);
        Real x(kExtendedBits);
        Real y(kExtendedBits);
        Real r(kExtendedBits);
        setFromDouble(x.v, a);
        setFromDouble(y.v, b);
        int ternary = 0;
        switch (operation) {
        case '+': ternary = mpfr_add(r.v, x.v, y.v, MPFR_RNDN); break;
        case '-': ternary = mpfr_sub(r.v, x.v, y.v, MPFR_RNDN); break;
        case '*': ternary = mpfr_mul(r.v, x.v, y.v, MPFR_RNDN); break;
        case '/': ternary = mpfr_div(r.v, x.v, y.v, MPFR_RNDN); break;
        default: std::abort();
        }
        settle(r.v, ternary);
        exact = extendedOf(r.v);
    }
    return narrow(exact);
}

std::string format(std::uint64_t bits, std::string_view separator)
{
    if ((bits << 1) == 0)
        return "0";
    const bool minus = (bits >> 63) != 0;

    std::string digits;  // 18 of them
    long E = 0;
    {
        const ExponentRange range(kExtendedEmin, kExtendedEmax);
        Real v(kExtendedBits);
        setFromDouble(v.v, bits & ~(std::uint64_t{1} << 63));

        // floor(log2 |x|) from the exact value; then the decimal exponent estimate.
        const long e2 = static_cast<long>(mpfr_get_exp(v.v)) - 1;
        E = floorDiv(e2 * 19728, 65536) + 1;
        const long n = 18 - E;
        const long m = n >= 0 ? n : -n;
        const long steps[2] = {m % 32, 32 * (m / 32)};
        for (int s = 0; s < 2; ++s) {
            if (s == 1 && m < 32)
                break;
            if (n >= 0)
                settle(v.v, mpfr_mul(v.v, v.v, powerOfTen(steps[s]), MPFR_RNDN));
            else
                settle(v.v, mpfr_div(v.v, v.v, powerOfTen(steps[s]), MPFR_RNDN));
        }

        // V to the nearest integer, ties to even, in integers: V = z * 2^e exactly.
        Integer z;
        Integer N;
        const long e = integerForm(v.v, z.v);
        if (e >= 0) {
            mpz_mul_2exp(N.v, z.v, static_cast<mp_bitcnt_t>(e));
        } else {
            const auto drop = static_cast<mp_bitcnt_t>(-e);
            Integer rest;
            Integer half;
            mpz_fdiv_q_2exp(N.v, z.v, drop);
            mpz_fdiv_r_2exp(rest.v, z.v, drop);
            mpz_setbit(half.v, drop - 1);
            const int c = mpz_cmp(rest.v, half.v);
            if (c > 0 || (c == 0 && mpz_odd_p(N.v)))
                mpz_add_ui(N.v, N.v, 1);
        }

        Integer limit;
        mpz_ui_pow_ui(limit.v, 10, 18);
        if (mpz_cmp(N.v, limit.v) >= 0) {
            Integer rest;
            const unsigned long r = mpz_fdiv_qr_ui(N.v, rest.v, N.v, 10);
            if (r > 5 || (r == 5 && mpz_odd_p(N.v)))
                mpz_add_ui(N.v, N.v, 1);
            ++E;
        }
        mpz_ui_pow_ui(limit.v, 10, 17);
        if (mpz_cmp(N.v, limit.v) < 0) {
            mpz_mul_ui(N.v, N.v, 10);
            --E;
        }
        char buffer[64];
        gmp_snprintf(buffer, sizeof buffer, "%Zd", N.v);
        digits = buffer;
    }
    if (digits.size() != 18)
        std::abort();

    // Fifteen digits, rounded by the sixteenth alone; a carry out of all nines gives "1".
    std::string shown = digits.substr(0, 15);
    if (digits[15] >= '5') {
        int at = 14;
        while (at >= 0 && shown[static_cast<std::size_t>(at)] == '9')
            shown[static_cast<std::size_t>(at--)] = '0';
        if (at < 0) {
            shown = "1";
            ++E;
        } else {
            ++shown[static_cast<std::size_t>(at)];
        }
    }
    while (shown.size() > 1 && shown.back() == '0')
        shown.pop_back();

    std::string text = minus ? "-" : "";
    const long count = static_cast<long>(shown.size());
    if (E >= -3 && E <= 15) {
        if (E <= 0) {
            text += '0';
            text += separator;
            text.append(static_cast<std::size_t>(-E), '0');
            text += shown;
        } else if (count <= E) {
            text += shown;
            text.append(static_cast<std::size_t>(E - count), '0');
        } else {
            text += shown.substr(0, static_cast<std::size_t>(E));
            text += separator;
            text += shown.substr(static_cast<std::size_t>(E));
        }
    } else {
        text += shown[0];
        if (count > 1) {
            text += separator;
            text += shown.substr(1);
        }
        text += 'E';
        const long power = E - 1;
        if (power < 0)
            text += '-';
        text += std::to_string(power < 0 ? -power : power);
    }
    return text;
}

std::string describeExtended(const ExtendedBits &value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "[%04x %016llx]", value.signAndExponent,
                  static_cast<unsigned long long>(value.significand));
    return buffer;
}

std::string describeDouble(std::uint64_t bits)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "[%016llx]", static_cast<unsigned long long>(bits));
    return buffer;
}

}  // namespace arifref
