#include "picture/JpegPicture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "picture/JpegLibrary.h"

namespace arif {

namespace {

// libjpeg reports a fatal error by calling error_exit and expects it not to return. A C++
// exception must not cross libjpeg's C frames, so error_exit jumps back to runTrapped, which
// returns false, and the caller throws once libjpeg has been left.
struct ErrorTrap {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the trap
    std::jmp_buf jump;
    int code;
};

void trapError(j_common_ptr cinfo)
{
    auto *trap = reinterpret_cast<ErrorTrap *>(cinfo->err);
    trap->code = cinfo->err->msg_code;
    std::longjmp(trap->jump, 1);
}

// A damaged but still decodable stream shows what it can, as other viewers do; warnings
// would only reach a terminal the user never sees.
void ignoreMessage(j_common_ptr, int) {}
void ignoreOutput(j_common_ptr) {}

// One libjpeg decompressor, destroyed however the work with it ends. Making one opens libjpeg
// (JpegLibrary.h) the first time, and throws JpegLibraryFailure when that fails.
struct Session {
    const JpegLibrary &jpeg;
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;

    Session() : jpeg(jpegLibrary())
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        std::memset(&trap, 0, sizeof trap);
        cinfo.err = jpeg.std_error(&trap.manager);
        trap.manager.error_exit = trapError;
        trap.manager.emit_message = ignoreMessage;
        trap.manager.output_message = ignoreOutput;
    }
    ~Session() { jpeg.destroy_decompress(&cinfo); }  // harmless before the decompressor exists
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

// The steps run between setjmp and a possible longjmp. A longjmp skips their frames, so they
// must own nothing with a destructor: everything they fill lives in the caller's objects.
using Steps = void (*)(Session &, void *);

bool runTrapped(Session &session, Steps steps, void *context)
{
    if (setjmp(session.trap.jump) != 0)
        return false;
    steps(session, context);
    return true;
}

void openStream(Session &session, const std::vector<std::uint8_t> &stream)
{
    const JpegLibrary &jpeg = session.jpeg;
    // jpeg_create_decompress(&session.cinfo), with the version and size of this build's header
    jpeg.CreateDecompress(&session.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    jpeg.mem_src(&session.cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg.read_header(&session.cinfo, TRUE);
}

struct HeaderJob {
    const std::vector<std::uint8_t> *stream;
    int width;
    int height;
    bool grayscale;
    bool multipleScans;
};

void readHeaderSteps(Session &session, void *context)
{
    auto &job = *static_cast<HeaderJob *>(context);
    openStream(session, *job.stream);
    job.width = static_cast<int>(session.cinfo.image_width);
    job.height = static_cast<int>(session.cinfo.image_height);
    job.grayscale = session.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    job.multipleScans = session.jpeg.has_multiple_scans(&session.cinfo) != FALSE;
}

struct DecodeJob {
    const std::vector<std::uint8_t> *stream;
    int displayBitsPerPixel;
    DecodedImage *image;
};

void decodeSteps(Session &session, void *context)
{
    auto &job = *static_cast<DecodeJob *>(context);
    jpeg_decompress_struct &cinfo = session.cinfo;
    openStream(session, *job.stream);

    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.buffered_image = FALSE;
    cinfo.output_gamma = 1.0;
    if (job.displayBitsPerPixel <= 8) {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = JpegPicture::kPaletteColours;
        // libjpeg falls back to its one-pass quantizer for a single component by itself.
        cinfo.two_pass_quantize = TRUE;
        cinfo.dither_mode = JDITHER_FS;
    }
    session.jpeg.start_decompress(&cinfo);

    DecodedImage &image = *job.image;
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.bitsPerPixel = cinfo.output_components == 3 ? 24 : 8;
    image.pixels.resize(image.rowBytes() * std::size_t(image.height));
    if (cinfo.quantize_colors) {
        const bool rgb = cinfo.out_color_components == 3;
        image.palette.resize(static_cast<std::size_t>(cinfo.actual_number_of_colors));
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            const auto at = [&](int component) { return cinfo.colormap[rgb ? component : 0][i]; };
            image.palette[i] = {at(0), at(1), at(2)};
        }
    } else if (image.bitsPerPixel == 8) {
        image.palette.resize(256);
        for (std::size_t i = 0; i < 256; ++i) {
            const auto level = static_cast<std::uint8_t>(i);
            image.palette[i] = {level, level, level};
        }
    }

    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + image.rowBytes() * cinfo.output_scanline;
        session.jpeg.read_scanlines(&cinfo, &row, 1);
    }
    session.jpeg.finish_decompress(&cinfo);
}

}  // namespace

JpegFailure::JpegFailure(int code) : Failure("JPEG error #" + std::to_string(code)), m_code(code) {}

void JpegPicture::load(std::span<const std::uint8_t> stream)
{
    std::vector<std::uint8_t> copy(stream.begin(), stream.end());
    HeaderJob job{&copy, 0, 0, false, false};
    {
        Session session;
        if (!runTrapped(session, readHeaderSteps, &job))
            throw JpegFailure(session.trap.code);
    }
    m_stream = std::move(copy);
    m_width = job.width;
    m_height = job.height;
    m_grayscale = job.grayscale;
    m_multipleScans = job.multipleScans;
    m_image.reset();
    m_failureCode.reset();
    m_decodeCount = 0;
}

const DecodedImage &JpegPicture::decode(int displayBitsPerPixel)
{
    if (m_image)
        return *m_image;
    if (m_failureCode)
        throw JpegFailure(*m_failureCode);

    ++m_decodeCount;
    DecodedImage image;
    DecodeJob job{&m_stream, displayBitsPerPixel, &image};
    Session session;
    if (!runTrapped(session, decodeSteps, &job)) {
        m_failureCode = session.trap.code;
        throw JpegFailure(session.trap.code);
    }
    m_image = std::move(image);
    return *m_image;
}

}  // namespace arif
