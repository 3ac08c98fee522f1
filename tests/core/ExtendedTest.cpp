// The software extended format at its edges, and the portable wide-integer helpers against the
// compiler's 128-bit integers (where it has them; elsewhere the portable ones are the only
// ones, and the cross-architecture runs check their results end to end).
#include "Extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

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
    EXPECT_EQ(multiply(Extended::fromInteger(0), two.negated()), Extended::fromInteger(0).negated());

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

#ifdef __SIZEOF_INT128__
TEST(Extended, PortableWideIntegersAgreeWithTheCompilers)
{
    std::mt19937_64 random(0x11de);
    const std::uint64_t edges[] = {0, 1, 2, 0xFFFFFFFFULL, 0x100000000ULL, kTop, kTop + 1,
                                   ~std::uint64_t{0}, ~std::uint64_t{0} - 1, 0xFFFFFFFF00000000ULL};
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
        std::uint64_t rest = 0;
        const std::uint64_t quotient = wide::dividePortable(high, low, divisor, &rest);
        ASSERT_EQ(quotient, static_cast<std::uint64_t>(dividend / divisor))
            << high << ":" << low << " / " << divisor;
        ASSERT_EQ(rest, static_cast<std::uint64_t>(dividend % divisor))
            << high << ":" << low << " / " << divisor;
    }
}
#endif

}  // namespace
}  // namespace arif
