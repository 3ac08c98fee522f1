#pragma once
// The picture as the about window's definition carries it:
//   byte 0            length L of the kind tag (1..255)
//   bytes 1..L        the kind tag, ASCII (for a JPEG picture "TJPEGImage")
//   next 4 bytes      the byte count N of the stream, unsigned little-endian
//   next N bytes      the stream itself, and nothing after it
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failures/Failure.h"

namespace arif {

// A block that does not have the layout above.
class PictureBlockFailure : public Failure {
public:
    explicit PictureBlockFailure(const std::string &message) : Failure(message) {}
    const char *kindName() const noexcept override { return "PictureBlockFailure"; }
};

struct PictureBlock {
    std::string tag;
    std::vector<std::uint8_t> stream;
};

// Throws std::invalid_argument for an empty tag, a tag over 255 bytes or a stream over 4 GiB.
std::vector<std::uint8_t> buildPictureBlock(std::string_view tag,
                                            std::span<const std::uint8_t> stream);

// Throws PictureBlockFailure when the block is short, truncated or longer than it says.
PictureBlock parsePictureBlock(std::span<const std::uint8_t> block);

}  // namespace arif
