#pragma once
// The one character between integral and fractional digits, for reading operands and for
// writing results. The arithmetic never looks at the environment: the program and the
// evaluator ask the user's locale (app/UserLocale.h) and pass the separator in.
#include <string>
#include <string_view>

namespace arif {

class DecimalSeparator {
public:
    // The full stop, used whenever nothing better is known.
    DecimalSeparator() = default;
    // Any Unicode scalar value; anything else (a surrogate, a value past U+10FFFF) gives ".".
    explicit DecimalSeparator(char32_t codePoint);

    // The separator for a text that is exactly one UTF-8 encoded character; "." for anything
    // else: empty, two or more characters, or malformed UTF-8.
    static DecimalSeparator fromText(std::string_view utf8);

    // Why codePoint cannot be the separator, or nullptr when it can. It cannot when numbers or
    // the lines written with it could be read two ways, or could look other than they are: a
    // decimal digit of any script, "+", "-", "e" or "E" (part of a number), a blank (allowed
    // around a number), a backslash (starts an escape), a tab (ends a field), a line break or
    // any other control character; a format character (invisible, or a direction control), a
    // combining mark, a private-use character, a noncharacter or an unassigned code point; a
    // character that looks like a digit, a sign, an exponent letter or a blank (U+2212, the
    // dashes, superscript digits and the like), and the fullwidth forms of ASCII. The classes
    // follow Unicode 14.0 (UnicodeClasses.h).
    static const char *whyAmbiguous(char32_t codePoint);

    char32_t codePoint() const { return m_codePoint; }
    std::string_view utf8() const { return {m_utf8, m_length}; }

    friend bool operator==(const DecimalSeparator &l, const DecimalSeparator &r)
    {
        return l.m_codePoint == r.m_codePoint;
    }

private:
    char32_t m_codePoint = U'.';
    char m_utf8[4] = {'.', 0, 0, 0};
    std::size_t m_length = 1;
};

// Decodes one UTF-8 character at the start of text; returns its length in bytes, or 0 when the
// bytes there are not a well-formed character. Writes the code point to *codePoint.
std::size_t decodeUtf8(std::string_view text, char32_t *codePoint);

}  // namespace arif
