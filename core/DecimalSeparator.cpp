/*
 * Turns a code point, or a text holding one UTF-8 character, into a separator that keeps the code
 * point and its encoded bytes together, and explains why a character would be ambiguous. Text
 * passes through decodeUtf8, and fromText hands the decoded value to the constructor, which
 * encodes it again. Neither route consults whyAmbiguous, so a caller that needs an unambiguous
 * separator has to ask it separately.
 */
#include "core/DecimalSeparator.h"

#include "core/UnicodeClasses.h"

namespace arif {

DecimalSeparator::DecimalSeparator(char32_t cp)
{
    // Returning here leaves the member initialisers in force, so a rejected value becomes the full
    // stop; U+0000 takes this path too.
    if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0)
        return;
    m_codePoint = cp;
    if (cp < 0x80) {
        m_utf8[0] = static_cast<char>(cp);
        m_length = 1;
    } else if (cp < 0x800) {
        // U+066B, for example, splits into 0x19 and 0x2B and is stored as the bytes D9 AB.
        m_utf8[0] = static_cast<char>(0xC0 | (cp >> 6));
        m_utf8[1] = static_cast<char>(0x80 | (cp & 0x3F));
        m_length = 2;
    } else if (cp < 0x10000) {
        m_utf8[0] = static_cast<char>(0xE0 | (cp >> 12));
        m_utf8[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        m_utf8[2] = static_cast<char>(0x80 | (cp & 0x3F));
        m_length = 3;
    } else {
        m_utf8[0] = static_cast<char>(0xF0 | (cp >> 18));
        m_utf8[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        m_utf8[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        m_utf8[3] = static_cast<char>(0x80 | (cp & 0x3F));
        m_length = 4;
    }
}

std::size_t decodeUtf8(std::string_view text, char32_t *codePoint)
{
    if (text.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t length;
    char32_t cp;
    // A zero byte counts as a one-byte character with code point 0, so the length is 1, not 0.
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        // Continuation bytes end up here, as do 0xC0 and 0xC1, which could only start overlong
        // forms of ASCII, and 0xF5 upwards, which start no character up to U+10FFFF.
        return 0;
    }
    // A truncated character is refused before the loop, which indexes text up to length - 1.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length: E0 80 AF decodes to 0x2F, below 0x800, and is refused, as
    // are ED A0 80 (0xD800) and F4 90 80 80 (0x110000).
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *codePoint = cp;
    return length;
}

DecimalSeparator DecimalSeparator::fromText(std::string_view utf8)
{
    char32_t cp = 0;
    const std::size_t length = decodeUtf8(utf8, &cp);
    // Zero needs its own test because an empty text has length and size both 0. The second test
    // refuses trailing bytes: ",," decodes one byte of two.
    if (length == 0 || length != utf8.size())
        return DecimalSeparator();
    return DecimalSeparator(cp);
}

// Each reason is a string literal, so the pointer stays valid and is not the caller's to free.
const char *DecimalSeparator::whyAmbiguous(char32_t cp)
{
    // The tests before the switch give these characters their specific reasons whatever class the
    // lookup would report.
    if (cp == U'+' || cp == U'-' || cp == U'e' || cp == U'E')
        return "a sign or an exponent letter would be read as part of the number";
    if (cp == U'\\')
        return "a backslash starts an escape";
    if (cp == U'\t')
        return "a tab separates the fields of a line";
    if (cp == U'\n' || cp == U'\v' || cp == U'\f' || cp == U'\r' || cp == 0x85)
        return "a line break would split the line";
    switch (characterClass(cp)) {
    case CharacterClass::Other: return nullptr;
    case CharacterClass::Digit: return "a digit would be read as part of the number";
    case CharacterClass::LineSeparator: return "a line break would split the line";
    case CharacterClass::Space: return "a blank is allowed around a number";
    case CharacterClass::Control: return "a control character is not text";
    case CharacterClass::Format:
        return "a format character is invisible or changes the direction of the text";
    case CharacterClass::Mark: return "a combining mark joins the character before it";
    case CharacterClass::PrivateUse: return "a private-use character has no agreed meaning";
    case CharacterClass::Surrogate: return "a surrogate is not a character";
    case CharacterClass::Noncharacter: return "a noncharacter is not meant for text";
    case CharacterClass::Unassigned: return "the code point is not assigned (Unicode 14.0)";
    case CharacterClass::LooksLikeDigit:
        return "a character that stands for a number or looks like a digit";
    case CharacterClass::LooksLikeBackslash:
        return "a character that looks like a backslash, which starts an escape";
    case CharacterClass::LooksLikeOperation:
        return "an operation symbol or a character that looks like one would make a number look "
               "like a calculation";
    case CharacterClass::LooksLikeSign:
        return "a dash or a character that looks like a sign would be read as a sign";
    case CharacterClass::LooksLikeExponent: return "a character that looks like an exponent letter";
    case CharacterClass::LooksLikeBlank: return "a character that looks like a blank";
    case CharacterClass::FullwidthAscii:
        return "a fullwidth form looks like the ASCII character it stands for";
    }
    // With no default case, compilers can warn about an enumerator left out above; a value that
    // matches no case is still refused, since this is not null.
    return "not a character";
}

}  // namespace arif
