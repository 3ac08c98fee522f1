/*
 * Turns escaped field text into raw bytes and raw bytes back into one printable line. Decoding
 * goes byte by byte and gives up at the first bad escape; encoding takes whole UTF-8 characters
 * where it can, because isShownEscaped judges code points. Neither direction keeps state between
 * calls.
 */
#include "cli/Escapes.h"

#include "core/DecimalSeparator.h"
#include "core/UnicodeClasses.h"

namespace arif {

namespace {
int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}
}  // namespace

// On false, *out still holds what was decoded before the bad escape. It is cleared first, so text
// must not view it.
bool decodeEscapes(std::string_view text, std::string *out)
{
    out->clear();
    out->reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch != '\\') {
            out->push_back(ch);
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out->push_back('\\'); break;
        case 't': out->push_back('\t'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 'x': {
            if (text.size() - i < 3)  // \x needs two more characters
                return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // For "41" this is 4 * 16 + 1 = 65, the byte 'A'. The loop's own ++i then steps past
            // the second digit.
            out->push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

void appendEscaped(std::string_view text, std::string &out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto hexBytes = [&out](std::string_view bytes) {
        for (const char ch : bytes) {
            // Where char is signed, a byte from 0x80 up would give a negative index into kHex
            // without this cast. 0xE2 becomes \xE2.
            const auto byte = static_cast<unsigned char>(ch);
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        if (byte >= 0x80) {
            char32_t codePoint;
            const std::size_t length = decodeUtf8(text.substr(i), &codePoint);
            // Length 0 means no well-formed character starts here: the switch below escapes this
            // one byte, and decoding resumes at the next.
            if (length > 0) {
                if (isShownEscaped(codePoint))
                    hexBytes(text.substr(i, length));
                else
                    out.append(text.substr(i, length));
                i += length;
                continue;
            }
        }
        switch (byte) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // ASCII controls without a short form, DEL and undecodable bytes end here.
        default: hexBytes(text.substr(i, 1));
        }
        ++i;
    }
}

std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(text, out);
    return out;
}

bool isShownEscaped(char32_t codePoint)
{
    switch (characterClass(codePoint)) {
    case CharacterClass::Control:
    case CharacterClass::Format:
    case CharacterClass::LineSeparator: return true;
    default: return false;
    }
}

}  // namespace arif
