/*
 * Turns bytes into base64 text and back, three bytes to four letters, through a 24-bit number cut
 * into 6-bit or 8-bit pieces. Encoding indexes the alphabet directly; decoding uses the reverse
 * table, built from the same alphabet at compile time. Both treat the last group apart, as only it
 * may carry padding.
 */
#include "picture/Base64.h"

#include <array>

namespace arif {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 128> valuesOfAlphabet()
{
    std::array<std::uint8_t, 128> values{};
    values.fill(kNotInAlphabet);
    for (std::uint8_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = i;
    return values;
}

constexpr std::array<std::uint8_t, 128> kValues = valuesOfAlphabet();

// The bound comes first because a UTF-16 unit can lie far beyond the table's 128 entries.
std::uint8_t valueOf(char16_t c) { return c < kValues.size() ? kValues[c] : kNotInAlphabet; }

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 letters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // For "Man", 77, 97 and 110 make 0x4D616E, cut into 19, 22, 5 and 46: "TWFu".
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16)
            | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(kAlphabet[(group >> shift) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over gives two letters and "==", two give three letters and "=".
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        if (rest == 2)
            group |= std::uint32_t(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool decodeBase64(std::u16string_view text, std::vector<std::uint8_t> &out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    if (text.empty())
        return true;
    // The last group may end in padding; the others are four letters of the alphabet.
    const std::size_t padding = text.back() != u'=' ? 0 : text[text.size() - 2] == u'=' ? 2 : 1;
    std::u16string_view last = text.substr(text.size() - 4);
    // Padding is replaced by "A", whose value is 0, so the loop decodes every group alike; an "="
    // anywhere else is not in the table and is refused.
    const char16_t filled[4] = {last[0], last[1], padding == 2 ? u'A' : last[2],
                                padding >= 1 ? u'A' : last[3]};
    last = {filled, 4};
    out.resize(text.size() / 4 * 3);
    std::uint8_t *to = out.data();
    for (std::size_t i = 0; i < text.size(); i += 4, to += 3) {
        const char16_t *group = i + 4 < text.size() ? text.data() + i : last.data();
        const std::uint8_t a = valueOf(group[0]);
        const std::uint8_t b = valueOf(group[1]);
        const std::uint8_t c = valueOf(group[2]);
        const std::uint8_t d = valueOf(group[3]);
        if ((a | b | c | d) > 63) {  // (kNotInAlphabet is above any letter's value)
            out.clear();
            return false;
        }
        const std::uint32_t bits = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12)
            | (std::uint32_t(c) << 6) | d;
        to[0] = static_cast<std::uint8_t>(bits >> 16);
        to[1] = static_cast<std::uint8_t>(bits >> 8);
        to[2] = static_cast<std::uint8_t>(bits);
    }
    // Drops the bytes that came from padding: "TQ==" decodes to 77, 0, 0 and keeps just 77.
    out.resize(out.size() - padding);
    return true;
}

}  // namespace arif
