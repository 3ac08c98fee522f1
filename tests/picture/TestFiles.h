/*
 * Loads whole files as raw bytes, without line-ending translation. A file that cannot be opened
 * throws, so it is never mistaken for an empty one.
 */
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace arif::test {

inline std::vector<std::uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> portraitStream() { return readBytes(ARIF_PORTRAIT_JPEG); }

}  // namespace arif::test
