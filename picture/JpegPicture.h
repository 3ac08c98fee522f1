#pragma once
// A JPEG picture held as its stream. Loading reads only the header, so a window can lay out
// the picture's box without paying for the pixels; the pixels are decoded the first time
// they are asked for and kept from then on.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "failures/Failure.h"

namespace arif {

// libjpeg refused the stream. The message is "JPEG error #N", N being libjpeg's message code,
// because libjpeg's own wording names internals the user cannot act on.
class JpegFailure : public Failure {
public:
    explicit JpegFailure(int code);
    int code() const noexcept { return m_code; }
    const char *kindName() const noexcept override { return "JpegFailure"; }

private:
    int m_code;
};

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const PaletteEntry &) const = default;
};

struct DecodedImage {
    int width = 0;
    int height = 0;
    // 24: three bytes a pixel, red, green, blue. 8: one palette index a pixel; a greyscale
    // stream always comes out this way, with grey palette entries.
    int bitsPerPixel = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, rowBytes() each, no padding
    std::vector<PaletteEntry> palette;  // empty at 24 bits a pixel

    std::size_t rowBytes() const { return std::size_t(width) * std::size_t(bitsPerPixel / 8); }
};

class JpegPicture {
public:
    // Keeps a copy of the stream and reads its header. Throws JpegFailure when the header is
    // unreadable, JpegLibraryFailure (JpegLibrary.h) when libjpeg cannot be opened; the
    // picture is then left as it was.
    void load(std::span<const std::uint8_t> stream);

    bool isEmpty() const { return m_stream.empty(); }
    const std::vector<std::uint8_t> &stream() const { return m_stream; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isGrayscale() const { return m_grayscale; }
    bool hasMultipleScans() const { return m_multipleScans; }

    // The pixels for a display of the given depth: at 8 bits or fewer the colours are reduced
    // to a palette of at most 236 entries, leaving the rest of a 256-colour display's palette
    // to the system. Only the first call decodes; later calls return that first result (or
    // throw that first JpegFailure again), whatever depth they ask for.
    const DecodedImage &decode(int displayBitsPerPixel);

    // How many times the stream has actually been decoded since the last load.
    int decodeCount() const { return m_decodeCount; }

    static constexpr int kPaletteColours = 236;

private:
    std::vector<std::uint8_t> m_stream;
    int m_width = 0;
    int m_height = 0;
    bool m_grayscale = false;
    bool m_multipleScans = false;
    std::optional<DecodedImage> m_image;
    std::optional<int> m_failureCode;
    int m_decodeCount = 0;
};

}  // namespace arif
