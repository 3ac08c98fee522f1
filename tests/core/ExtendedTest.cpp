// The software extended format at its edges, and the portable wide-integer helpers against the
// compiler's 128-bit integers (where it has them; elsewhere the portable ones are the only
// ones, and the cross-architecture runs check their results end to end).
#include "core/Extended.h"
#include "core/SoftwareExtended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace arif {
namespace {

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

TEST(Extended, EdgesOfTheRangeRoundAsTheFormatRequires)
{
    const Extended largest{0x7FFE, ~std::uint64_t{0}};
    const Extended smallestNormal{0x0001, kTop};
    const Extended smallestSubnormal{0x0000, 1};
    const Extended two = Extended::fromInteger(2);
    const Extended half = divide(Extended::fromInteger(1), two);

    // Doubling the largest value overflows to an infinity of the same sign.
    EXPECT_EQ(multiply(largest, two), Extended::infinity(false));
    EXPECT_EQ(multiply(largest.negated(), two), Extended::infinity(true));
    EXPECT_TRUE(add(largest, largest).isInfinite());
    // Halving the smallest normal value gives a subnormal exactly; halving the smallest
    // subnormal gives a tie between 0 and it, which goes to the even one, 0.
    EXPECT_EQ(multiply(smallestNormal, half), (Extended{0x0000, kTop >> 1}));
    EXPECT_EQ(multiply(smallestSubnormal, half), (Extended{0x0000, 0}));
    // Three halves of it is a tie between 1 and 2 of it: 2.
    EXPECT_EQ(multiply(smallestSubnormal, divide(Extended::fromInteger(3), two)),
              (Extended{0x0000, 2}));
    // A subnormal sum that carries into the integer bit becomes the smallest normal value.
    EXPECT_EQ(add(Extended{0x0000, kTop - 1}, smallestSubnormal), smallestNormal);
    // x - x is +0, and the sign of a zero product is the exclusive or of the signs.
    EXPECT_EQ(add(two, two.negated()), Extended::fromInteger(0));
    EXPECT_EQ(multiply(Extended::fromInteger(0), two.negated()),
              Extended::fromInteger(0).negated());

    // 2^64 - 1 + 1 carries out of the significand: 2^64, exactly.
    EXPECT_EQ(add(Extended::fromInteger(~std::uint64_t{0}), Extended::fromInteger(1)),
              (Extended{0x3FFF + 64, kTop}));
    // 2^64 + 1 is not an extended value: a tie, to the even 2^64.
    EXPECT_EQ(add(Extended{0x3FFF + 64, kTop}, Extended::fromInteger(1)),
              (Extended{0x3FFF + 64, kTop}));

    double d = 0.0;
    EXPECT_FALSE(narrowToDouble(largest, &d));
    EXPECT_TRUE(narrowToDouble(smallestSubnormal, &d));
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(Extended::fromDouble(0x1p-1074), (Extended{0x3FFF - 1074, kTop}));
    EXPECT_EQ(roundToInteger(Extended::fromDouble(2.5)), 2u);
    EXPECT_EQ(roundToInteger(Extended::fromDouble(3.5)), 4u);
    EXPECT_EQ(roundToInteger(Extended::fromDouble(0.5)), 0u);
    EXPECT_EQ(roundToInteger(Extended::fromDouble(0.75)), 1u);
}

// The division by the power table's entries through their reciprocals must be the division:
// the same quotient and remainder for every dividend, and so the same rounded results.
TEST(Extended, DivisionByAReciprocalIsTheDivision)
{
    using Table = SoftwareExtended;
    std::vector<std::pair<Extended, std::uint64_t>> divisors;
    for (int k = 0; k < 32; ++k)
        divisors.emplace_back(Table::kPow10Units[k], Table::kPow10UnitsReciprocals[k]);
    for (int j = 0; j < 16; ++j)
        divisors.emplace_back(Table::kPow10Thirtytwos[j], Table::kPow10ThirtytwosReciprocals[j]);
    for (int j = 0; j < 10; ++j)
        divisors.emplace_back(Table::kPow10FiveTwelves[j], Table::kPow10FiveTwelvesReciprocals[j]);
    // The generated reciprocals are the computed ones.
    for (const auto &[power, reciprocal] : divisors)
        ASSERT_EQ(wide::reciprocal(power.significand), reciprocal) << power.significand;

    std::mt19937_64 random(0x5ca1e);
    // Other normalised divisors: the smallest and largest significands and random ones.
    for (const std::uint64_t significand : {kTop, kTop + 1, ~std::uint64_t{0}, kTop | 0x5555})
        divisors.emplace_back(Extended{0x3FFF, significand}, wide::reciprocal(significand));
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t significand = random() | kTop;
        divisors.emplace_back(
            Extended{static_cast<std::uint16_t>(0x3FFF + random() % 200), significand},
            wide::reciprocal(significand));
    }

    // Significands: quotient and remainder of dividends q d + r with the remainder at 0, 1,
    // just below, at and above half of d and at d - 1, and random dividends.
    for (const auto &[power, reciprocal] : divisors) {
        const std::uint64_t d = power.significand;
        const std::uint64_t quotients[] = {0, 1, kTop, ~std::uint64_t{0}, random(), random()};
        const std::uint64_t remainders[] = {0, 1, d / 2 - 1, d / 2, d / 2 + 1, d - 1};
        for (const std::uint64_t q : quotients) {
            for (const std::uint64_t r : remainders) {
                // q d + r < 2^64 d, so its high word is below d.
                const wide::U128 product = wide::multiplyPortable(q, d);
                const std::uint64_t low = product.low + r;
                const std::uint64_t high = product.high + (low < r ? 1 : 0);
                std::uint64_t rest = 0, portableRest = 0;
                ASSERT_EQ(wide::divideByReciprocal(high, low, d, reciprocal, &rest), q) << d;
                ASSERT_EQ(rest, r) << d << " " << q;
                ASSERT_EQ(wide::divideByReciprocalPortable(high, low, d, reciprocal, &portableRest),
                          q)
                    << d;
                ASSERT_EQ(portableRest, r) << d << " " << q;
            }
        }
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t high = random() % d, low = random();
            std::uint64_t expectedRest = 0, rest = 0, portableRest = 0;
            const std::uint64_t expected = wide::dividePortable(high, low, d, &expectedRest);
            ASSERT_EQ(wide::divideByReciprocal(high, low, d, reciprocal, &rest), expected);
            ASSERT_EQ(rest, expectedRest);
            ASSERT_EQ(wide::divideByReciprocalPortable(high, low, d, reciprocal, &portableRest),
                      expected);
            ASSERT_EQ(portableRest, expectedRest);
        }
    }

    // Extended values: exact quotients, results rounded near the top of the range (to an
    // infinity), normal and subnormal results (whose ties go to the even neighbour) and zeros.
    const auto check = [](Extended x, Extended y, std::uint64_t reciprocal) {
        ASSERT_EQ(divideByReciprocal(x, y, reciprocal), divide(x, y))
            << x.signAndExponent << ":" << x.significand << " / " << y.signAndExponent << ":"
            << y.significand;
    };
    for (const auto &[power, reciprocal] : divisors) {
        for (int i = 0; i < 3000; ++i) {
            std::uint64_t significand = random() | kTop;
            if (i % 7 == 0)
                significand = i % 2 == 0 ? kTop : ~std::uint64_t{0};
            const int exponentField = static_cast<int>(random() % 0x7FFF);
            Extended x{static_cast<std::uint16_t>(exponentField), significand};
            if (exponentField == 0)
                x.significand >>= 1 + random() % 63;  // subnormal
            if (i % 2 != 0)
                x = x.negated();
            check(x, power, reciprocal);
            check(x, power.negated(), reciprocal);
        }
        check(Extended::fromInteger(0), power, reciprocal);
        check(Extended::infinity(true), power, reciprocal);
        check(Extended{0x0000, 1}, power, reciprocal);
        check(Extended{0x7FFE, ~std::uint64_t{0}}, power, reciprocal);
    }
    // Quotients that are integers: m 10^k / 10^k.
    std::uint64_t scale = 1;
    for (int k = 0; k < 20; ++k, scale *= 10) {
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t m = random() % (~std::uint64_t{0} / scale) + 1;
            const Extended x = Extended::fromInteger(m * scale);
            ASSERT_EQ(Table::divideByUnit(x, k), Extended::fromInteger(m)) << m << "e" << k;
        }
    }
    // Subnormal results at the halfway points between neighbours of the grid: (2 n + 1) / 2
    // of the smallest subnormal, ties to the even neighbour.
    for (const std::uint64_t n : {0ULL, 1ULL, 2ULL, 3ULL, 1ULL << 40}) {
        const Extended x = multiply(Extended{0x0000, 2 * n + 1}, Table::kPow10Units[1]);
        const Extended expected{0x0000, (n % 2 == 0) ? n : n + 1};
        EXPECT_EQ(divide(multiply(Extended{0x0000, 2 * n + 1}, Extended::fromInteger(5)),
                         Table::kPow10Units[1]),
                  expected);
        EXPECT_EQ(
            Table::divideByUnit(multiply(Extended{0x0000, 2 * n + 1}, Extended::fromInteger(5)), 1),
            expected);
        check(x, Table::kPow10Units[1], Table::kPow10UnitsReciprocals[1]);
    }
}

#ifdef __SIZEOF_INT128__
TEST(Extended, PortableWideIntegersAgreeWithTheCompilers)
{
    std::mt19937_64 random(0x11de);
    const std::uint64_t edges[] = {0,
                                   1,
                                   2,
                                   0xFFFFFFFFULL,
                                   0x100000000ULL,
                                   kTop,
                                   kTop + 1,
                                   ~std::uint64_t{0},
                                   ~std::uint64_t{0} - 1,
                                   0xFFFFFFFF00000000ULL};
    auto value = [&](int k) { return k < 10 ? edges[k] : random() >> (random() % 64); };
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t x = value(i % 20), y = value((i / 20) % 20);
        const unsigned __int128 product = static_cast<unsigned __int128>(x) * y;
        const wide::U128 portable = wide::multiplyPortable(x, y);
        ASSERT_EQ(portable.high, static_cast<std::uint64_t>(product >> 64)) << x << " " << y;
        ASSERT_EQ(portable.low, static_cast<std::uint64_t>(product)) << x << " " << y;

        // Division needs high < divisor; the core's divisors have their top bit set, but any
        // non-zero divisor must do.
        std::uint64_t divisor = y == 0 ? 1 : y;
        if (i % 2 == 0)
            divisor |= kTop;
        const std::uint64_t high = x % divisor;
        const std::uint64_t low = random();
        const unsigned __int128 dividend = (static_cast<unsigned __int128>(high) << 64) | low;
        // The portable form, and the one the core uses on this machine.
        for (const auto divide : {wide::dividePortable, wide::divide}) {
            std::uint64_t rest = 0;
            const std::uint64_t quotient = divide(high, low, divisor, &rest);
            ASSERT_EQ(quotient, static_cast<std::uint64_t>(dividend / divisor))
                << high << ":" << low << " / " << divisor;
            ASSERT_EQ(rest, static_cast<std::uint64_t>(dividend % divisor))
                << high << ":" << low << " / " << divisor;
        }
    }
}
#endif

}  // namespace
}  // namespace arif
