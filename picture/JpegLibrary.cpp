/*
 * Loads libjpeg by hand and gives out a table of its functions. jpegLibrary() fills the table
 * once, behind a function-local static, and open() returns it only when each of the nine entries
 * was found, so callers never meet a null pointer.
 */
#include "picture/JpegLibrary.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

#ifndef ARIF_JPEG_SONAME
#error "ARIF_JPEG_SONAME: the name of the libjpeg the build found (picture/CMakeLists.txt)"
#endif

namespace arif {

namespace {

JpegLibrary open()
{
    void *handle = ::dlopen(ARIF_JPEG_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr)
        throw JpegLibraryFailure(::dlerror());
    JpegLibrary library{};
    const auto find = [handle](auto &entry, const char *name) {
        // dlsym gives an untyped pointer. As entry is declared as a reference, the reference is
        // stripped to leave the function pointer type that the cast needs.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(handle, name));
        if (entry == nullptr)
            throw JpegLibraryFailure(std::string(ARIF_JPEG_SONAME) + ": no " + name);
    };
    find(library.std_error, "jpeg_std_error");
    find(library.CreateDecompress, "jpeg_CreateDecompress");
    find(library.mem_src, "jpeg_mem_src");
    find(library.read_header, "jpeg_read_header");
    find(library.has_multiple_scans, "jpeg_has_multiple_scans");
    find(library.start_decompress, "jpeg_start_decompress");
    find(library.read_scanlines, "jpeg_read_scanlines");
    find(library.finish_decompress, "jpeg_finish_decompress");
    find(library.destroy_decompress, "jpeg_destroy_decompress");
    return library;  // the handle stays open: the functions are used until the process ends
}

}  // namespace

const JpegLibrary &jpegLibrary()
{
    static const JpegLibrary library = open();
    return library;
}

}  // namespace arif
