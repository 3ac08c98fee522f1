// Wraps a JPEG file in the picture block the about window's definition embeds, and writes the
// block and its base64 text (one line, no line break at the end).
//
//   make_portrait_block input.jpg output.block output.block.b64
//
// The stream's header is read first, so a damaged JPEG stops the build here rather than
// leaving an empty picture box in the program.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/Base64.h"
#include "picture/JpegPicture.h"
#include "picture/PictureBlock.h"
#include "picture/PictureKinds.h"

namespace {

std::vector<std::uint8_t> readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("cannot open ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const char *path, const void *data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_portrait_block input.jpg output.block output.b64\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> stream = readFile(argv[1]);
        arif::JpegPicture picture;
        picture.load(stream);
        const std::vector<std::uint8_t> block =
            arif::buildPictureBlock(arif::kJpegPictureTag, stream);
        const std::string text = arif::encodeBase64(block);
        writeFile(argv[2], block.data(), block.size());
        writeFile(argv[3], text.data(), text.size());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_portrait_block: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
