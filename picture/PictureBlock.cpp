/*
 * Writes and reads the bytes that wrap a picture stream: a length-prefixed tag, a four-byte size
 * and the stream. The builder and the parser mirror each other, so what one writes the other takes
 * apart into an equal tag and stream. Both check the lengths before they copy, and no result
 * refers to the caller's buffer.
 */
#include "picture/PictureBlock.h"

#include <limits>
#include <stdexcept>

namespace arif {

namespace {
constexpr std::size_t kSizeFieldBytes = 4;
}

std::vector<std::uint8_t> buildPictureBlock(std::string_view tag,
                                            std::span<const std::uint8_t> stream)
{
    if (tag.empty() || tag.size() > std::numeric_limits<std::uint8_t>::max())
        throw std::invalid_argument("a picture kind tag must be 1 to 255 bytes long");
    if (stream.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("a picture stream must be under 4 GiB");

    std::vector<std::uint8_t> block;
    block.reserve(1 + tag.size() + kSizeFieldBytes + stream.size());
    block.push_back(static_cast<std::uint8_t>(tag.size()));
    block.insert(block.end(), tag.begin(), tag.end());
    const auto size = static_cast<std::uint32_t>(stream.size());
    // Lowest byte first, whatever the machine's own byte order: a size of 300 (0x12C) is written
    // as 2C 01 00 00.
    for (std::size_t i = 0; i < kSizeFieldBytes; ++i)
        block.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    block.insert(block.end(), stream.begin(), stream.end());
    return block;
}

PictureBlock parsePictureBlock(std::span<const std::uint8_t> block)
{
    if (block.empty())
        throw PictureBlockFailure("Picture data is empty");
    const std::size_t tagLength = block[0];
    if (tagLength == 0)
        throw PictureBlockFailure("Picture data has no kind tag");
    // With the ten-byte tag "TJPEGImage" this is 1 + 10 + 4 = 15: the size sits at bytes 11 to 14
    // and the stream starts at byte 15. A block of exactly this length passes if it declares an
    // empty stream.
    const std::size_t headerLength = 1 + tagLength + kSizeFieldBytes;
    if (block.size() < headerLength)
        throw PictureBlockFailure("Picture data is truncated");

    std::uint32_t size = 0;
    for (std::size_t i = 0; i < kSizeFieldBytes; ++i)
        size |= static_cast<std::uint32_t>(block[1 + tagLength + i]) << (8 * i);
    // Compare in the wider type so that a huge declared size cannot wrap around.
    const std::uint64_t available = block.size() - headerLength;
    if (size > available)
        throw PictureBlockFailure("Picture data is truncated");
    if (size < available)
        throw PictureBlockFailure("Picture data is longer than its stream");

    PictureBlock result;
    result.tag.assign(block.begin() + 1,
                      block.begin() + 1 + static_cast<std::ptrdiff_t>(tagLength));
    result.stream.assign(block.begin() + static_cast<std::ptrdiff_t>(headerLength), block.end());
    return result;
}

}  // namespace arif
