#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace arif {

// Standard base64 with "=" padding and no line breaks, as the window definitions embed data.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

// The bytes of such a text (UTF-16, as a window definition's strings are): false, with out
// left empty, for any other text (a character outside the alphabet, a length that is not a
// multiple of four, padding other than one or two "=" at the end).
bool decodeBase64(std::u16string_view text, std::vector<std::uint8_t> &out);

}  // namespace arif
