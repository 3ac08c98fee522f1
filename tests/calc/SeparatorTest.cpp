// Where the decimal separator comes from: one character of the user's numeric locale, else ".".
#include "DecimalSeparator.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace arif {
namespace {

// Checks how a decimal separator is picked, first from plain text and single characters, then from
// environment variables. The text tests show that anything other than one well-formed, acceptable
// UTF-8 character falls back to a full stop. The locale tests share a fixture that clears the
// relevant variables before each test and puts them back afterwards, so each test sets just what
// it needs before asking for the user's separator.
TEST(DecimalSeparator, FromTextTakesExactlyOneCharacter)
{
    EXPECT_EQ(DecimalSeparator::fromText(",").codePoint(), U',');
    EXPECT_EQ(DecimalSeparator::fromText("\u066B").codePoint(), U'\u066B');
    EXPECT_EQ(DecimalSeparator::fromText("\u066B").utf8(), "\u066B");
    // A four-byte character must come back whole, so the code point cannot be held in 16 bits.
    EXPECT_EQ(DecimalSeparator::fromText("\U0001D7CE").utf8(), "\U0001D7CE");
    EXPECT_EQ(DecimalSeparator::fromText("").codePoint(), U'.');
    EXPECT_EQ(DecimalSeparator::fromText(",,").codePoint(), U'.');
    EXPECT_EQ(DecimalSeparator::fromText("\xd9").codePoint(), U'.');       // cut short
    EXPECT_EQ(DecimalSeparator::fromText("\xc0\xae").codePoint(), U'.');   // overlong
    EXPECT_EQ(DecimalSeparator::fromText("\xed\xa0\x80").codePoint(), U'.');  // surrogate
}

TEST(DecimalSeparator, RefusesCharactersThatMakeNumbersOrLinesAmbiguous)
{
    for (const char32_t refused : {U'0', U'5', U'9', U'+', U'-', U'e', U'E', U' ', U'\\', U'\t',
                                   U'\n', U'\r', U'\v', U'\x01', U'\x1b', U'\x7f', U'\u0085',
                                   U'\u00a0', U'\u2009', U'\u2028', U'\u202f', U'\u3000'}) {
        // A null pointer means the character is accepted; a refusal gives a non-null result.
        EXPECT_NE(DecimalSeparator::whyAmbiguous(refused), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(refused);
    }
    for (const char32_t taken : {U'.', U',', U'\'', U'/', U'_', U'd', U'x', U'\u00b7', U'\u066b',
                                 U'\u2396', U'\U0001D7CE'}) {
        EXPECT_EQ(DecimalSeparator::whyAmbiguous(taken), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(taken);
    }
}

class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"}) {
            const char *value = std::getenv(name);
            // The byte \x01 marks a variable that was not set, which keeps it distinct from one
            // set to an empty string. The value is copied before unsetenv, which may invalidate
            // the pointer from getenv.
            m_saved.emplace_back(name, value ? std::string(value) : std::string("\x01"));
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto &[name, value] : m_saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_F(LocaleEnvironment, FollowsLcAllThenLcNumericThenLang)
{
    // Locales compiled for the tests by the build (see tests/calc/CMakeLists.txt).
    setenv("LOCPATH", ARIF_TEST_LOCPATH, 1);
    // Variables set earlier stay set, so each changed answer proves precedence: LANG gives a
    // comma, LC_NUMERIC then overrides it with a full stop, and LC_ALL overrides both.
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U',');
    setenv("LC_NUMERIC", "en_US.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U'.');
    setenv("LC_ALL", "arabic_point.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U'\u066B');
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U',');
    // A decimal point that would make numbers or answer lines ambiguous is not taken.
    setenv("LC_ALL", "tab_point.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U'.');
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U'.');
}

TEST_F(LocaleEnvironment, UnknownLocaleGivesFullStop)
{
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U'.');
}

TEST_F(LocaleEnvironment, IgnoresTheProcessCLocale)
{
    setenv("LOCPATH", ARIF_TEST_LOCPATH, 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    const char *before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = before ? before : "C";
    // A toolkit that calls setlocale must not change what the core reads or writes.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // An empty name makes setlocale adopt the environment's locale, here de_DE. The environment
    // then moves back to en_US, so the two disagree and the expected full stop must come from the
    // environment.
    std::setlocale(LC_NUMERIC, "");
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(DecimalSeparator::fromUserLocale().codePoint(), U'.');
    // TearDown restores environment variables but not the process locale, so later tests depend on
    // this call.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace arif
