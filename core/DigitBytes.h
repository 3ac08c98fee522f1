#pragma once
// The bytes of an operand text: one at a time, the blank and the digits; eight at once, loaded
// as one number whatever the byte order, the bytes that are not ASCII digits marked, and up to
// eight digits turned into their value without a loop over the digits. Nothing here reads
// outside the text it is given.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace arif::steps {

inline bool isBlank(char ch) { return ch == ' '; }
inline bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The eight bytes at p as a number whose lowest byte is p[0], whatever the machine's byte order.
inline std::uint64_t loadLittleEndian(const char *p)
{
    std::uint64_t bytes;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&bytes, p, sizeof bytes);
    } else {
        bytes = 0;
        for (int k = 7; k >= 0; --k)
            bytes = (bytes << 8) | static_cast<unsigned char>(p[k]);
    }
    return bytes;
}

// The bytes text[i], text[i + 1], ... up to eight of them, as loadLittleEndian gives them, with
// zero bytes past the end of the text; text[i] must exist. Never reads outside the text.
inline std::uint64_t loadUpToEight(std::string_view text, std::size_t i)
{
    const char *p = text.data() + i;
    const std::size_t n = text.size() - i;
    if (n >= 8)
        return loadLittleEndian(p);
    if (text.size() >= 8)  // the last eight bytes of the text, without those before text[i]
        return loadLittleEndian(text.data() + text.size() - 8) >> (8 * (8 - n));
    std::uint64_t bytes = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Two overlapping loads, the second one shifted into place: the bytes they share are
        // the same in both.
        if (n >= 4) {
            std::uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            return first | (std::uint64_t{last} << (8 * (n - 4)));
        }
        if (n >= 2) {
            std::uint16_t first, last;
            std::memcpy(&first, p, 2);
            std::memcpy(&last, p + n - 2, 2);
            return first | (std::uint64_t{last} << (8 * (n - 2)));
        }
        return static_cast<unsigned char>(p[0]);
    } else {
        for (std::size_t k = n; k-- > 0;)
            bytes = (bytes << 8) | static_cast<unsigned char>(p[k]);
    }
    return bytes;
}

// The top bit of each of the eight bytes that is not an ASCII digit. A byte x is a digit when
// x ^ 0x30 is below 10, that is when its low seven bits plus 0x76 stay below 0x80 and its top
// bit is clear; the sum never carries into the next byte, so every byte is judged alone.
inline std::uint64_t nonDigitBits(std::uint64_t bytes)
{
    const std::uint64_t t = bytes ^ 0x3030303030303030ULL;
    return (((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
}

// The number of bytes below the lowest one marked by nonDigitBits (8 when none is).
inline int bytesBelow(std::uint64_t marks) { return marks == 0 ? 8 : std::countr_zero(marks) / 8; }

// The number of ASCII digits at the start of the eight bytes (0 to 8), the first in the lowest
// byte.
inline int leadingDigits(std::uint64_t bytes) { return bytesBelow(nonDigitBits(bytes)); }

// The value of the eight digits in bytes (the first digit in the lowest byte), combining
// neighbouring pairs, then pairs of pairs, then the two halves.
inline std::uint32_t valueOfEightDigitBytes(std::uint64_t bytes)
{
    bytes -= 0x3030303030303030ULL;
    bytes = (bytes * 10) + (bytes >> 8);  // each even byte: two digits
    constexpr std::uint64_t kMask = 0x000000FF000000FFULL;
    constexpr std::uint64_t kMul1 = 0x000F424000000064ULL;  // 100 + (1000000 << 32)
    constexpr std::uint64_t kMul2 = 0x0000271000000001ULL;  // 1 + (10000 << 32)
    return static_cast<std::uint32_t>(
        (((bytes & kMask) * kMul1) + (((bytes >> 16) & kMask) * kMul2)) >> 32);
}

// The value of the first count (1 to 8) digits of bytes: they are moved to the top of an
// eight-digit number padded with '0' below.
inline std::uint32_t valueOfLeadingDigits(std::uint64_t bytes, int count)
{
    const int padding = 8 * (8 - count);
    return valueOfEightDigitBytes(
        padding == 0 ? bytes : (bytes << padding) | (0x3030303030303030ULL >> (64 - padding)));
}

// The eight bytes without byte k (0 to 7): those above it move down one place, and a zero
// byte comes in at the top.
inline std::uint64_t withoutByte(std::uint64_t bytes, int k)
{
    const std::uint64_t below = (std::uint64_t{1} << (8 * k)) - 1;
    return (bytes & below) | ((bytes >> 8) & ~below);
}

}  // namespace arif::steps
