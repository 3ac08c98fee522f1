// The result text for chosen doubles, with both separators.
#include "core/ResultFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace arif {
namespace {

struct Shown {
    double value;
    const char *text;  // with "." as the separator
};

const Shown kShown[] = {
    {0.0, "0"},
    {-0.0, "0"},
    {1.0, "1"},
    {-1.0, "-1"},
    {0.5, "0.5"},
    {-2.5, "-2.5"},
    {123.456, "123.456"},
    {0.1 + 0.2, "0.3"},
    {1 - 0.9, "0.1"},
    {1.0 / 3, "0.333333333333333"},
    {2.0 / 3, "0.666666666666667"},
    {10.0 / 3, "3.33333333333333"},
    {100.0 / 7, "14.2857142857143"},
    {398.0 / 45, "8.84444444444445"},
    {111.0 / 121, "0.917355371900827"},
    {100000000000000.5, "100000000000001"},
    {-100000000000000.5, "-100000000000001"},
    {123456789012345.0, "123456789012345"},
    {123456789012345.6, "123456789012346"},
    {12345678901234.5, "12345678901234.5"},
    {999999999999999.0, "999999999999999"},
    {999999999999999.5, "1E15"},
    {99999.99999999999, "100000"},
    {1e14, "100000000000000"},
    {1234567890123456.0, "1.23456789012346E15"},
    {1e15, "1E15"},
    {1e16, "1E16"},
    {123456789012345678.0, "1.23456789012346E17"},
    {1e20, "1E20"},
    {1e301, "1E301"},
    {0x1.fffffffffffffp+1023, "1.79769313486232E308"},
    {0.0001, "0.0001"},
    {0.00012345, "0.00012345"},
    {0.000123456789012345678, "0.000123456789012346"},
    {-0.000123, "-0.000123"},
    {0x1.a36e2eb1c432cp-14, "0.0001"},  // the double just below 0.0001
    {0.00009999999999999, "9.999999999999E-5"},
    {0.00001, "1E-5"},
    {1.5e-7, "1.5E-7"},
    {-1.5e-10, "-1.5E-10"},
    {0x1p-1022, "2.2250738585072E-308"},
    {0x1p-1074, "4.94065645841247E-324"},
    {-0x1p-1074, "-4.94065645841247E-324"},
    {0x1p-681, "9.96719495109757E-206"},
    {-0x1.fffffffffffffp+1023, "-1.79769313486232E308"},
};

// Takes its argument by value, so the table's text stays unchanged; a text without "." comes back
// as it was.
std::string withComma(std::string text)
{
    for (char &ch : text)
        if (ch == '.')
            ch = ',';
    return text;
}

TEST(FormatResult, TableWithFullStopAndComma)
{
    const DecimalSeparator point;
    const DecimalSeparator comma(U',');
    for (const Shown &s : kShown) {
        // The hexfloat message identifies the exact double, which rounded decimal output could
        // not.
        EXPECT_EQ(FormatResult(s.value, point), s.text) << std::hexfloat << s.value;
        EXPECT_EQ(FormatResult(s.value, comma), withComma(s.text)) << std::hexfloat << s.value;
    }
}

TEST(FormatResult, TheLongestTextHasTwentyTwoCharacters)
{
    const std::string text = FormatResult(-0x1.0000000000001p-1022, DecimalSeparator());
    EXPECT_EQ(text, "-2.2250738585072E-308");
    // Sign, first digit, separator, 14 more digits and "E-100" make 1 + 1 + 1 + 14 + 5 = 22.
    EXPECT_EQ(FormatResult(-1.2345678901234567e-100, DecimalSeparator()), "-1.23456789012346E-100");
    EXPECT_EQ(FormatResult(-1.2345678901234567e-100, DecimalSeparator()).size(), 22u);
}

TEST(FormatResult, MultiByteSeparator)
{
    const DecimalSeparator arabic(U'\u066B');
    EXPECT_EQ(FormatResult(2.25, arabic), "2\u066B25");
    EXPECT_EQ(FormatResult(1.5e-7, arabic), "1\u066B5E-7");
}

TEST(FormatResult, DigitsAreNormalised)
{
    // Over a spread of magnitudes: 1 to 15 digits, first and last never '0'.
    for (int e = -1074; e <= 1023; e += 7) {
        // Even at e = -1074 this rounds to the smallest subnormal, not to zero, so a nonzero first
        // digit can be demanded throughout.
        const double value = std::ldexp(1.2345, e);
        const DecimalDigits form = decimalDigits(value);
        // ASSERT, because count - 1 serves as an index below and a count of 0 would read before
        // the array.
        ASSERT_GE(form.count, 1);
        ASSERT_LE(form.count, 15);
        EXPECT_NE(form.digits[0], '0') << e;
        EXPECT_NE(form.digits[form.count - 1], '0') << e;
    }
}

}  // namespace
}  // namespace arif
