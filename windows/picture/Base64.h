#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace arif {

// Standard base64 with "=" padding and no line breaks, as the window definitions embed data.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

}  // namespace arif
