#pragma once
// The class of a Unicode code point that decides how the evaluator writes a character (as it
// stands, or escaped) and whether it may be the decimal separator. Fixed to one Unicode version
// by a generated table (scripts/gen-unicode-classes.py), so the answer is the same on every
// machine whatever its C library or locales say.
#include <cstdint>

namespace arif {

enum class CharacterClass : std::uint8_t {
    Other,  // shows as itself
    Control,  // Cc
    Format,  // Cf: invisible, or changes the direction of the text around it
    LineSeparator,  // Zl, Zp
    Space,  // Zs
    Digit,  // Nd: a decimal digit of any script
    Mark,  // Mn, Mc, Me: joins the character before it
    PrivateUse,  // Co
    Surrogate,  // Cs (never a character of well-formed UTF-8)
    Noncharacter,  // U+FDD0..U+FDEF and the last two code points of every plane
    Unassigned,  // Cn, other than the noncharacters
    LooksLikeDigit,  // has a numeric value (circled digits, Roman numerals), or looks like a digit
    LooksLikeBackslash,  // looks like a backslash (U+2216 SET MINUS)
    LooksLikeOperation,  // "*", "/", a multiplication or division sign, or drawn like one
    LooksLikeSign,  // a dash, a minus or plus sign of another kind, or drawn like one
    LooksLikeExponent,  // "e" or "E" of another form, or drawn like one
    LooksLikeBlank,  // a filler or pattern that shows as empty space
    FullwidthAscii,  // U+FF01..U+FF5E
};

// The class of codePoint; Unassigned past U+10FFFF.
CharacterClass characterClass(char32_t codePoint);

// The Unicode version the classes follow, "14.0.0".
const char *unicodeClassesVersion();

}  // namespace arif
