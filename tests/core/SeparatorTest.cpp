// Where the decimal separator comes from: one character of the user's numeric locale, else ".".
#include "core/DecimalSeparator.h"
#include "core/UnicodeClasses.h"
#include "locale/UserLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace arif {
namespace {

TEST(DecimalSeparator, FromTextTakesExactlyOneCharacter)
{
    EXPECT_EQ(DecimalSeparator::fromText(",").codePoint(), U',');
    EXPECT_EQ(DecimalSeparator::fromText("\u066B").codePoint(), U'\u066B');
    EXPECT_EQ(DecimalSeparator::fromText("\u066B").utf8(), "\u066B");
    EXPECT_EQ(DecimalSeparator::fromText("\U0001D7CE").utf8(), "\U0001D7CE");
    EXPECT_EQ(DecimalSeparator::fromText("").codePoint(), U'.');
    EXPECT_EQ(DecimalSeparator::fromText(",,").codePoint(), U'.');
    EXPECT_EQ(DecimalSeparator::fromText("\xd9").codePoint(), U'.');  // cut short
    EXPECT_EQ(DecimalSeparator::fromText("\xc0\xae").codePoint(), U'.');  // overlong
    EXPECT_EQ(DecimalSeparator::fromText("\xed\xa0\x80").codePoint(), U'.');  // surrogate
}

TEST(DecimalSeparator, RefusesCharactersThatMakeNumbersOrLinesAmbiguous)
{
    // Each refused character with a word of the reason given for it.
    const std::vector<std::pair<char32_t, std::string>> refused = {
        {U'0', "digit"},
        {U'5', "digit"},
        {U'9', "digit"},
        {U'\uFF11', "digit"},  // fullwidth 1: "10 / 4" would show as 2１5
        {U'\u0663', "digit"},  // Arabic-Indic 3
        {U'\u0966', "digit"},  // Devanagari 0
        {U'\U0001D7CE', "digit"},  // mathematical bold 0
        {U'+', "sign"},
        {U'-', "sign"},
        {U'e', "exponent"},
        {U'E', "exponent"},
        {U' ', "blank"},
        {U'\u00A0', "blank"},
        {U'\u2009', "blank"},
        {U'\u202F', "blank"},
        {U'\u3000', "blank"},
        {U'\\', "backslash"},
        {U'\t', "tab"},
        {U'\n', "line break"},
        {U'\r', "line break"},
        {U'\v', "line break"},
        {U'\u0085', "line break"},
        {U'\u2028', "line break"},
        {U'\u2029', "line break"},
        {U'\x01', "control"},
        {U'\x1B', "control"},
        {U'\x7F', "control"},
        {U'\u009B', "control"},
        // Invisible: "2\u200B5" looks like 25.
        {U'\u200B', "format"},
        {U'\u2060', "format"},
        {U'\u00AD', "format"},
        {U'\uFEFF', "format"},
        // Direction controls reorder what is shown.
        {U'\u202E', "format"},
        {U'\u200E', "format"},
        {U'\u2066', "format"},
        {U'\u061C', "format"},
        {U'\u0301', "combining"},
        {U'\u20DD', "combining"},  // Mn, Me
        {U'\uFFFE', "noncharacter"},
        {U'\uFFFF', "noncharacter"},
        {U'\uFDD0', "noncharacter"},
        {U'\U0010FFFF', "noncharacter"},
        {U'\uE000', "private-use"},
        {U'\U000F0000', "private-use"},
        {U'\u0378', "not assigned"},
        {U'\U000E0080', "not assigned"},
        // Signs and dashes of other kinds: "2\u22125" looks like a subtraction.
        {U'\u2212', "sign"},
        {U'\u2013', "sign"},
        {U'\u2010', "sign"},
        {U'\u00B1', "sign"},
        {U'\u207B', "sign"},
        {U'\uFE63', "sign"},
        {U'\uFF0B', "sign"},
        {U'\u2796', "sign"},
        // Letters drawn like an exponent letter, digits of other forms, fillers.
        {U'\u0435', "exponent"},
        {U'\u212F', "exponent"},
        {U'\uFF45', "exponent"},
        {U'\u00E9', "exponent"},
        {U'\u00B2', "digit"},
        {U'\u2460', "digit"},
        {U'\u3164', "blank"},
        {U'\u2800', "blank"},
        {U'\uFF0C', "fullwidth"},
        {U'\uFF0E', "fullwidth"},
        // A numeric value without being a decimal digit, and forms without a decomposition.
        {U'\u2776', "number"},  // dingbat negative circled digit one
        {U'\u24F5', "number"},  // double circled digit one
        {U'\u2780', "number"},  // dingbat circled sans-serif digit one
        {U'\U0001F10B', "number"},  // dingbat circled sans-serif digit zero
        {U'\u24FF', "number"},  // negative circled digit zero
        {U'\u24EB', "number"},  // negative circled number eleven
        {U'\u24F4', "number"},  // negative circled number twenty
        {U'\u2167', "number"},  // Roman numeral eight
        {U'\u00BD', "number"},  // one half
        {U'\u4E94', "number"},  // the ideograph five
        // Confusables of the digits: "1O5" reads as 105, "1б5" as 165.
        {U'O', "digit"},
        {U'l', "digit"},
        {U'|', "digit"},
        {U'\u0431', "digit"},
        {U'\u00D6', "digit"},  // O with diaeresis: O and a combining mark
        // Minus and plus signs with marks, and their confusables.
        {U'\u2A2A', "sign"},  // minus sign with dot below
        {U'\u2A29', "sign"},  // minus sign with comma above
        {U'\u2052', "sign"},  // commercial minus sign
        {U'\u2295', "sign"},  // circled plus
        {U'\u16ED', "sign"},  // runic cross punctuation
        // Letters e with marks drawn on them, and the confusables of e.
        {U'\u0247', "exponent"},  // e with stroke
        {U'\u1D92', "exponent"},  // e with retroflex hook
        {U'\uAB32', "exponent"},  // blackletter e
        {U'\uAB34', "exponent"},  // e with flourish
        {U'\u2C78', "exponent"},  // e with notch
        {U'\U0001F154', "exponent"},  // negative circled capital E
        // The backslash's look-alikes start no escape but would look as if they did.
        {U'\u2216', "backslash"},  // set minus
        {U'\u29F5', "backslash"},  // reverse solidus operator
        {U'\uFE68', "backslash"},  // small reverse solidus
        {U'\uFF3C', "backslash"},  // fullwidth reverse solidus
        // "1/5" and "1*5" look like calculations; so do their look-alikes.
        {U'/', "operation"},
        {U'*', "operation"},
        {U'\u2215', "operation"},  // division slash
        {U'\u2044', "operation"},  // fraction slash
        {U'\u2217', "operation"},  // asterisk operator
        {U'\u00D7', "operation"},  // multiplication sign
        {U'\u00F7', "operation"},  // division sign
        {U'\uFF0F', "operation"},  // fullwidth solidus
    };
    for (const auto &[codePoint, word] : refused) {
        const char *why = DecimalSeparator::whyAmbiguous(codePoint);
        ASSERT_NE(why, nullptr) << "U+" << std::hex << static_cast<unsigned>(codePoint);
        EXPECT_NE(std::string(why).find(word), std::string::npos)
            << "U+" << std::hex << static_cast<unsigned>(codePoint) << ": " << why;
    }
    // Separators in use, and characters near the refused ones that are not like them: "o"
    // (only the capital is drawn like 0), the letter x and the ideographic full stop.
    for (const char32_t taken :
         {U'.', U',', U'\'', U'_', U'd', U'x', U'o', U'\u00B7', U'\u066B', U'\u066C', U'\u2396',
          U'\u2024', U'\u3002', U'\u0434', U'\u2019', U'\u02BC', U'\u2E41'}) {
        EXPECT_EQ(DecimalSeparator::whyAmbiguous(taken), nullptr)
            << "U+" << std::hex << static_cast<unsigned>(taken);
    }
}

TEST(UnicodeClasses, FollowOneFixedVersion)
{
    EXPECT_STREQ(unicodeClassesVersion(), "14.0.0");
    // The edges of the table and of runs; U+1FAF7 was assigned only in Unicode 15.0.
    EXPECT_EQ(characterClass(0), CharacterClass::Control);
    EXPECT_EQ(characterClass(0x9F), CharacterClass::Control);
    EXPECT_EQ(characterClass(0xA0), CharacterClass::Space);
    EXPECT_EQ(characterClass(0xA1), CharacterClass::Other);
    EXPECT_EQ(characterClass(0x1FAF6), CharacterClass::Other);
    EXPECT_EQ(characterClass(0x1FAF7), CharacterClass::Unassigned);
    EXPECT_EQ(characterClass(0xD800), CharacterClass::Surrogate);
    EXPECT_EQ(characterClass(0x10FFFD), CharacterClass::PrivateUse);
    EXPECT_EQ(characterClass(0x10FFFF), CharacterClass::Noncharacter);
    EXPECT_EQ(characterClass(0x110000), CharacterClass::Unassigned);
}

class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"LC_ALL", "LC_NUMERIC", "LC_CTYPE", "LANG", "LOCPATH"}) {
            const char *value = std::getenv(name);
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
    // Locales compiled for the tests by the build (see tests/core/CMakeLists.txt).
    setenv("LOCPATH", ARIF_TEST_LOCPATH, 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U',');
    setenv("LC_NUMERIC", "en_US.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'.');
    setenv("LC_ALL", "arabic_point.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'\u066B');
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U',');
    // A decimal point that would make numbers or answer lines ambiguous is not taken.
    setenv("LC_ALL", "tab_point.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'.');
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'.');
}

TEST_F(LocaleEnvironment, RefusedDecimalPointGivesFullStop)
{
    setenv("LOCPATH", ARIF_TEST_LOCPATH, 1);
    // The locale is there (else "." would prove nothing), and its decimal point is refused.
    ASSERT_TRUE(std::filesystem::exists(ARIF_TEST_LOCPATH "/minus_point.UTF-8/LC_NUMERIC"));
    setenv("LC_ALL", "minus_point.UTF-8", 1);  // U+2212
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'.');
}

TEST_F(LocaleEnvironment, CharacterSetOfTheNumericLocaleWhateverLcCtypeSays)
{
    // The decimal point is read in the numeric locale's own character set: neither an unset
    // LC_CTYPE (the ASCII of "C"), nor one naming another locale, nor one naming no locale
    // at all changes it.
    setenv("LOCPATH", ARIF_TEST_LOCPATH, 1);
    setenv("LC_NUMERIC", "arabic_point.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'\u066B');
    for (const char *ctype : {"C", "POSIX", "en_US.UTF-8", "xx_NOWHERE.UTF-8"}) {
        setenv("LC_CTYPE", ctype, 1);
        EXPECT_EQ(userLocaleSeparator().codePoint(), U'\u066B') << ctype;
    }
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'\u066B');
    unsetenv("LC_NUMERIC");
    EXPECT_EQ(userLocaleSeparator().codePoint(), U',');
}

TEST_F(LocaleEnvironment, UnknownLocaleGivesFullStop)
{
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'.');
}

TEST_F(LocaleEnvironment, IgnoresTheProcessCLocale)
{
    setenv("LOCPATH", ARIF_TEST_LOCPATH, 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    const char *before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = before ? before : "C";
    // A toolkit that calls setlocale must not change what the core reads or writes.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    std::setlocale(LC_NUMERIC, "");
    setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(userLocaleSeparator().codePoint(), U'.');
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace arif
