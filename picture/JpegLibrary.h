#pragma once
// libjpeg's entry points, opened the first time a picture is read. The program is not linked
// to libjpeg: a library the executable names is searched by the dynamic loader for every
// symbol any library of the process looks up from then on, at every start. Opened here, it
// costs nothing before the about window reads its picture (and nothing more then if the
// toolkit's own JPEG support has already loaded it).
//
// The functions have the types of the jpeglib.h the program is built with, and the library is
// opened by the name (SONAME) of the libjpeg the build found, the same contract as linking.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "failures/Failure.h"

namespace arif {

struct JpegLibrary {
    decltype(&::jpeg_std_error) std_error;
    decltype(&::jpeg_CreateDecompress) CreateDecompress;
    decltype(&::jpeg_mem_src) mem_src;
    decltype(&::jpeg_read_header) read_header;
    decltype(&::jpeg_has_multiple_scans) has_multiple_scans;
    decltype(&::jpeg_start_decompress) start_decompress;
    decltype(&::jpeg_read_scanlines) read_scanlines;
    decltype(&::jpeg_finish_decompress) finish_decompress;
    decltype(&::jpeg_destroy_decompress) destroy_decompress;
};

// libjpeg could not be opened, or lacks one of the entry points; the message is the dynamic
// loader's.
class JpegLibraryFailure : public Failure {
public:
    explicit JpegLibraryFailure(const std::string &message) : Failure(message) {}
    const char *kindName() const noexcept override { return "JpegLibraryFailure"; }
};

// Opens libjpeg at the first call (throwing JpegLibraryFailure when it cannot, and trying
// again at the next call); it stays open until the process ends.
const JpegLibrary &jpegLibrary();

}  // namespace arif
