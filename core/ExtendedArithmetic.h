#pragma once
// What the core's steps need of an extended arithmetic (the concept ExtendedArithmetic): its
// primitives, each rounding as the x87 unit does under precision control 64. The steps are
// written once over any such arithmetic E; the core instantiates them with SoftwareExtended
// (core/SoftwareExtended.h), the tests and benchmarks on x86 with the x87 unit's long double.
//
// An arithmetic may offer shortcuts besides: faster routes to results the primitives give
// too. They are no part of the concept; each step that can use one detects it (a concept next
// to the step) and otherwise computes the same result from the primitives.
//
// Also here: scaleByPowerOfTen, the scaling by the power table that the conversion and the
// digit generation share.
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace arif {

// Every operation rounds its exact result to nearest, ties to even, with a 64-bit
// significand; none traps.
// clang-format off
template <typename E>
concept ExtendedArithmetic = std::regular<typename E::Value> && requires(
    typename E::Value x, std::uint64_t n, double d, double *narrowed, std::size_t k) {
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
    // For 0 <= x < 2^64, ties to even.
    { E::roundToInteger(x) } -> std::same_as<std::uint64_t>;
    // e with 2^e <= |x| < 2^(e+1), for a finite non-zero x.
    { E::binaryExponent(x) } -> std::same_as<int>;
    // The power table, each entry the extended value nearest to it: 10^k for k < 32,
    // 10^(32 j) for j < 16 and 10^(512 j) for j < 10.
    { E::units[k] } -> std::convertible_to<typename E::Value>;
    { E::thirtytwos[k] } -> std::convertible_to<typename E::Value>;
    { E::fiveTwelves[k] } -> std::convertible_to<typename E::Value>;
};

// A shortcut: divideByUnit(x, i), divideByThirtytwo(x, i), divideByFiveTwelve(x, i) give
// divide(x, units[i]), divide(x, thirtytwos[i]), divide(x, fiveTwelves[i]), faster.
template <typename E>
concept DividesByTablePowers = requires(typename E::Value x, int i) {
    { E::divideByUnit(x, i) } -> std::same_as<typename E::Value>;
    { E::divideByThirtytwo(x, i) } -> std::same_as<typename E::Value>;
    { E::divideByFiveTwelve(x, i) } -> std::same_as<typename E::Value>;
};
// clang-format on

namespace steps {

// The three parts of the power table.
enum class PowerTable { Units, Thirtytwos, FiveTwelves };

// x divided by entry i of a part of the table, through the arithmetic's shortcut where it has
// one.
template <ExtendedArithmetic E, PowerTable Part>
[[gnu::always_inline]] inline typename E::Value divideByPower(typename E::Value x, int i)
{
    if constexpr (!DividesByTablePowers<E>)
        return E::divide(x,
                         (Part == PowerTable::Units            ? E::units
                              : Part == PowerTable::Thirtytwos ? E::thirtytwos
                                                               : E::fiveTwelves)[i]);
    else if constexpr (Part == PowerTable::Units)
        return E::divideByUnit(x, i);
    else if constexpr (Part == PowerTable::Thirtytwos)
        return E::divideByThirtytwo(x, i);
    else
        return E::divideByFiveTwelve(x, i);
}

// 10^k for 0 <= k <= 5119, applied to value by the three-factor split of k, each product or
// quotient rounded; k <= -5120 gives +0. Inlined: the x87 reference would pass its values
// through memory.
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
    value = divideByPower<E, PowerTable::Units>(value, m % 32);
    if ((m / 32) % 16 != 0)
        value = divideByPower<E, PowerTable::Thirtytwos>(value, (m / 32) % 16);
    if (m / 512 != 0)
        value = divideByPower<E, PowerTable::FiveTwelves>(value, m / 512);
    return value;
}

}  // namespace steps
}  // namespace arif
