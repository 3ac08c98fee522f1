/*
 * Checks JpegPicture against libjpeg itself, on the portrait and on small streams compressed here.
 * The tests load a stream, look at what the header alone yields, then decode and compare the
 * pixels with a separate libjpeg decode or with known colours. The decode count and the address of
 * the returned image show when work is done and when a kept result is returned. Damaged copies of
 * the portrait check the failure code, and whether it comes from load or from decode.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "picture/JpegPicture.h"
#include "tests/picture/TestFiles.h"

using arif::DecodedImage;
using arif::JpegFailure;
using arif::JpegPicture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An independent decode with the settings the program promises. libjpeg's default error
// handler ends the process, which is acceptable here: it only ever sees good streams.
struct Reference {
    int width = 0;
    int height = 0;
    // 1 for a grey stream, 3 (red, green, blue) for a colour one.
    int components = 0;
    // Rows from the top down with no padding, so comparing this whole vector with an image's
    // pixels also checks that the image pads nothing, even at a width of 17.
    Bytes pixels;
};

Reference referenceDecode(const Bytes &stream)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler goes in before the create call, which may already report errors through
    // it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), stream.size());
    jpeg_read_header(&cinfo, TRUE);
    // Set between reading the header, which fills in the defaults, and starting the decompression,
    // which fixes the choice. Grey stays at one byte a pixel instead of being widened to RGB.
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.output_gamma = 1.0;
    jpeg_start_decompress(&cinfo);
    Reference r{int(cinfo.output_width), int(cinfo.output_height), cinfo.output_components, {}};
    r.pixels.resize(std::size_t(r.width) * std::size_t(r.height) * std::size_t(r.components));
    // jpeg_read_scanlines advances output_scanline, so the loop needs no counter of its own.
    while (cinfo.output_scanline < cinfo.output_height) {
        // In a colour image 100 pixels wide, row 2 starts at byte 2 * 100 * 3 = 600.
        JSAMPROW row = &r.pixels[std::size_t(cinfo.output_scanline) * std::size_t(r.width)
                                 * std::size_t(r.components)];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    // Valid only once all the rows are read; libjpeg treats an earlier finish as an error.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return r;
}

// Small streams of kinds the portrait is not: greyscale, progressive.
Bytes compressTestImage(int width, int height, bool grey, bool progressive)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null buffer of size zero makes jpeg_mem_dest allocate one with malloc. That buffer belongs
    // to this function, not to cinfo.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the progressive scan script is
    // built from the components chosen here, so it comes after.
    jpeg_set_defaults(&cinfo);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(std::size_t(width) * std::size_t(cinfo.input_components));
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        // A steep repeating pattern, so that neighbouring bytes differ: byte 10 of row 3 is (370 +
        // 33) % 256 = 147.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = std::uint8_t((int(i) * 37 + y * 11) % 256);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The pointer and the size are final only after jpeg_finish_compress, since the buffer may be
    // replaced as it grows. The bytes are copied out before it is freed.
    Bytes result(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return result;
}

// Offset of the n-th segment with the given marker, walking the headers before the scan.
std::size_t segmentAt(const Bytes &data, std::uint8_t marker, int nth = 0)
{
    // Skips the two bytes of the start-of-image marker, which has no length field.
    std::size_t pos = 2;
    // Four bytes must remain: two for the marker and two for the length.
    while (pos + 4 <= data.size() && data[pos] == 0xFF) {
        // The count goes down only on a matching marker. With nth = 1 the first match lowers it to
        // 0 and the second is returned.
        if (data[pos + 1] == marker && nth-- == 0)
            return pos;
        // Compressed data without segment lengths follows the scan header, so the walk can't go
        // on. The test comes after the match, so the scan header itself can still be found.
        if (data[pos + 1] == 0xDA)
            break;
        // The length is stored high byte first and counts its own two bytes but not the marker: 00
        // 11 means 17, a step of 19.
        pos += 2 + (std::size_t(data[pos + 2]) << 8 | data[pos + 3]);
    }
    throw std::runtime_error("marker not found");
}

struct Rgb {
    int r, g, b;
};

Rgb pixelOf(const DecodedImage &image, int x, int y)
{
    // One byte a pixel is a palette index and three are red, green, blue. An index past the
    // palette makes at() throw, which fails the test.
    const std::uint8_t *p = &image.pixels[std::size_t(y) * image.rowBytes()];
    if (image.bitsPerPixel == 24)
        return {p[3 * x], p[3 * x + 1], p[3 * x + 2]};
    const arif::PaletteEntry &e = image.palette.at(p[x]);
    return {e.red, e.green, e.blue};
}

// The worst channel decides: {50, 96, 127} against {53, 90, 127} gives 6.
int maxChannelDifference(Rgb a, Rgb b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string jpegMessage(int code) { return "JPEG error #" + std::to_string(code); }

}  // namespace

TEST(JpegPicture, LoadReadsTheHeaderWithoutDecoding)
{
    const Bytes stream = arif::test::portraitStream();
    JpegPicture picture;
    EXPECT_TRUE(picture.isEmpty());
    picture.load(stream);
    EXPECT_FALSE(picture.isEmpty());
    EXPECT_EQ(picture.stream(), stream);
    EXPECT_EQ(picture.width(), 100);
    EXPECT_EQ(picture.height(), 100);
    EXPECT_FALSE(picture.isGrayscale());
    EXPECT_FALSE(picture.hasMultipleScans());
    EXPECT_EQ(picture.decodeCount(), 0);
}

TEST(JpegPicture, HeaderTellsGreyscaleAndProgressiveStreamsApart)
{
    // 17 by 9 is no multiple of the 8-sample block, so that case also covers blocks cut off at the
    // right and bottom edges.
    const struct {
        const char *what;
        int width, height;
        bool grey, progressive;
    } cases[] = {
        {"colour baseline", 24, 16, false, false},
        {"grey baseline", 24, 16, true, false},
        {"colour progressive", 40, 24, false, true},
        {"grey progressive", 17, 9, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes stream = compressTestImage(c.width, c.height, c.grey, c.progressive);
        JpegPicture picture;
        picture.load(stream);
        EXPECT_EQ(picture.width(), c.width);
        EXPECT_EQ(picture.height(), c.height);
        EXPECT_EQ(picture.isGrayscale(), c.grey);
        EXPECT_EQ(picture.hasMultipleScans(), c.progressive);
        EXPECT_EQ(picture.decodeCount(), 0);

        // A full-colour display still gets grey streams as grey levels on a grey palette.
        const DecodedImage &image = picture.decode(24);
        const Reference reference = referenceDecode(stream);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.bitsPerPixel, c.grey ? 8 : 24);
        // Exact equality is fair because both sides use the same library with the same settings.
        EXPECT_EQ(image.pixels, reference.pixels);
        if (c.grey) {
            // Stops the test here if the palette is short, before the loop indexes all 256
            // entries.
            ASSERT_EQ(image.palette.size(), 256u);
            for (int i = 0; i < 256; ++i) {
                const auto level = std::uint8_t(i);
                EXPECT_EQ(image.palette[std::size_t(i)], (arif::PaletteEntry{level, level, level}));
            }
        } else {
            EXPECT_TRUE(image.palette.empty());
        }
    }
}

TEST(JpegPicture, DecodesLikeLibjpegWithTheSameSettings)
{
    const Bytes stream = arif::test::portraitStream();
    JpegPicture picture;
    picture.load(stream);
    const DecodedImage &image = picture.decode(24);
    const Reference reference = referenceDecode(stream);
    ASSERT_EQ(reference.components, 3);
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 100);
    EXPECT_EQ(image.bitsPerPixel, 24);
    EXPECT_EQ(image.rowBytes(), 300u);
    EXPECT_TRUE(image.palette.empty());
    EXPECT_EQ(image.pixels, reference.pixels);
}

TEST(JpegPicture, PortraitHasTheDrawingsColoursWhereTheyWereDrawn)
{
    JpegPicture picture;
    picture.load(arif::test::portraitStream());
    const DecodedImage &image = picture.decode(24);
    // Fill colours from portrait.svg. The tie and the shirt are a few pixels wide, so the
    // compression blurs them more than the broad areas.
    const struct {
        const char *what;
        int x, y;
        Rgb expected;
        int tolerance;
    } cases[] = {
        {"sky, top left", 3, 3, {50, 96, 127}, 6},
        {"sky, top right", 96, 3, {50, 96, 127}, 6},
        {"jacket", 15, 95, {0x3b, 0x2f, 0x5a}, 6},
        {"jacket, left shoulder", 10, 92, {0x3b, 0x2f, 0x5a}, 6},
        {"jacket fold", 90, 96, {0x2a, 0x20, 0x42}, 6},
        {"hair", 60, 22, {0x4e, 0x32, 0x20}, 8},
        {"tie", 50, 84, {0xb3, 0x32, 0x3f}, 16},
        {"shirt", 45, 76, {0xf1, 0xed, 0xe2}, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Rgb got = pixelOf(image, c.x, c.y);
        EXPECT_LE(maxChannelDifference(got, c.expected), c.tolerance)
            << got.r << "," << got.g << "," << got.b;
    }
}

TEST(JpegPicture, DecodesOnceAndKeepsTheResult)
{
    JpegPicture picture;
    picture.load(arif::test::portraitStream());
    // Keeps the address, so the later comparisons show that the same object is returned and not an
    // equal copy.
    const DecodedImage *first = &picture.decode(24);
    EXPECT_EQ(picture.decodeCount(), 1);
    EXPECT_EQ(&picture.decode(24), first);
    // The depth of a later call does not matter: the first result stands.
    EXPECT_EQ(&picture.decode(8), first);
    EXPECT_EQ(first->bitsPerPixel, 24);
    EXPECT_EQ(picture.decodeCount(), 1);

    // A new stream starts afresh.
    picture.load(arif::test::portraitStream());
    EXPECT_EQ(picture.decodeCount(), 0);
    // The depth counts again because load dropped the earlier result.
    EXPECT_EQ(picture.decode(8).bitsPerPixel, 8);
    EXPECT_EQ(picture.decodeCount(), 1);
}

TEST(JpegPicture, PaletteOnlyForDisplaysOfEightBitsOrFewer)
{
    const struct {
        int display;
        int bitsPerPixel;
    } cases[] = {{1, 8}, {4, 8}, {8, 8}, {15, 24}, {16, 24}, {24, 24}, {32, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display);
        // A new picture for each depth, as one picture would keep the result of its first decode.
        JpegPicture picture;
        picture.load(arif::test::portraitStream());
        EXPECT_EQ(picture.decode(c.display).bitsPerPixel, c.bitsPerPixel);
    }
}

TEST(JpegPicture, EightBitDecodeUsesAtMost236ColoursCloseToTheFullDecode)
{
    JpegPicture full;
    full.load(arif::test::portraitStream());
    const DecodedImage &truth = full.decode(24);
    // A second picture is needed: the first would answer decode(8) with its 24-bit image.
    JpegPicture reduced;
    reduced.load(arif::test::portraitStream());
    const DecodedImage &image = reduced.decode(8);

    ASSERT_EQ(image.bitsPerPixel, 8);
    ASSERT_EQ(image.pixels.size(), 100u * 100u);
    EXPECT_LE(image.palette.size(), 236u);
    // A drawing of this many shades must not collapse to a handful of colours.
    EXPECT_GE(image.palette.size(), 64u);
    std::set<std::uint8_t> used(image.pixels.begin(), image.pixels.end());
    EXPECT_LE(used.size(), 236u);
    // The set is sorted, so its last element is the highest index in use. With that below the
    // palette's size, pixelOf can't run past the end.
    ASSERT_LT(std::size_t(*used.rbegin()), image.palette.size());

    // Dithering moves single pixels, so compare the average error and the worst pixel.
    long total = 0;
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const int d = maxChannelDifference(pixelOf(image, x, y), pixelOf(truth, x, y));
            total += d;
            worst = std::max(worst, d);
        }
    // Over 10,000 pixels, the summed differences must stay below 60,000.
    EXPECT_LT(double(total) / (100 * 100), 6.0);
    EXPECT_LT(worst, 64);
}

TEST(JpegPicture, GreyStreamOnAPaletteDisplayGetsGreyEntries)
{
    const Bytes stream = compressTestImage(32, 32, true, false);
    JpegPicture picture;
    picture.load(stream);
    const DecodedImage &image = picture.decode(8);
    const Reference reference = referenceDecode(stream);
    ASSERT_EQ(image.bitsPerPixel, 8);
    EXPECT_LE(image.palette.size(), 236u);
    EXPECT_GE(image.palette.size(), 2u);
    for (const arif::PaletteEntry &e : image.palette) {
        EXPECT_EQ(e.red, e.green);
        EXPECT_EQ(e.green, e.blue);
    }
    // The entries were just checked to be grey, so red stands for the level. The reference has one
    // byte a pixel too, so the same index fits both.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        EXPECT_LE(std::abs(int(image.palette.at(image.pixels[i]).red) - int(reference.pixels[i])),
                  8)
            << i;
}

TEST(JpegPicture, CorruptStreamsFailWithLibjpegsMessageCode)
{
    const Bytes portrait = arif::test::portraitStream();
    // From this offset the frame header holds its length at 2, the sample precision at 4, the
    // width at 7 and three bytes for each component from 10. So 10 + 3 * 2 + 2 is the third
    // component's quantization table number.
    const std::size_t sof = segmentAt(portrait, 0xC0);
    // The first component's identifier is at offset 5, after the length and the component count.
    const std::size_t sos = segmentAt(portrait, 0xDA);
    std::size_t dcTable = 0;
    for (int n = 0;; ++n) {
        // Looks at the first table of each Huffman segment. If none is DC table 0, segmentAt
        // throws and ends the loop. In the table found, 16 code counts follow the byte at 4, so
        // the first symbol is at 4 + 17.
        dcTable = segmentAt(portrait, 0xC4, n);
        if (portrait[dcTable + 4] == 0x00)  // class 0 (DC), table 0
            break;
    }
    enum Stage { AtLoad, AtDecode };
    const struct {
        const char *what;
        std::function<void(Bytes &)> damage;
        int code;
        Stage stage;
    } cases[] = {
        {"no bytes at all", [](Bytes &b) { b.clear(); }, JERR_INPUT_EMPTY, AtLoad},
        {"no start-of-image marker", [](Bytes &b) { b[1] = 0xD9; }, JERR_NO_SOI, AtLoad},
        // The reader then sees its own end-of-input filler where the frame fields should be.
        {"frame header cut short", [&](Bytes &b) { b.resize(sof + 7); }, JERR_BAD_LENGTH, AtLoad},
        {"frame header one byte too long", [&](Bytes &b) { ++b[sof + 3]; }, JERR_BAD_LENGTH,
         AtLoad},
        {"zero width", [&](Bytes &b) { b[sof + 7] = b[sof + 8] = 0; }, JERR_EMPTY_IMAGE, AtLoad},
        {"12-bit samples", [&](Bytes &b) { b[sof + 4] = 12; }, JERR_BAD_PRECISION, AtLoad},
        {"scan of a component the frame lacks", [&](Bytes &b) { b[sos + 5] = 4; },
         JERR_BAD_COMPONENT_ID, AtLoad},
        // Tables are only checked when decoding starts, so these pass the header.
        {"quantization table never defined", [&](Bytes &b) { b[sof + 10 + 3 * 2 + 2] = 3; },
         JERR_NO_QUANT_TABLE, AtDecode},
        {"DC Huffman symbol beyond 15", [&](Bytes &b) { b[dcTable + 4 + 17] = 0x20; },
         JERR_BAD_HUFF_TABLE, AtDecode},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, which keeps the offsets found in the intact portrait
        // valid.
        Bytes stream = portrait;
        c.damage(stream);
        JpegPicture picture;
        try {
            picture.load(stream);
            // Guards the cases that must fail at load: if load accepts one, the test ends here.
            ASSERT_EQ(c.stage, AtDecode) << "load accepted the stream";
            EXPECT_EQ(picture.width(), 100);
            picture.decode(24);
            ADD_FAILURE() << "decode accepted the stream";
        } catch (const arif::Failure &failure) {
            EXPECT_EQ(failure.what(), jpegMessage(c.code));
            EXPECT_STREQ(failure.kindName(), "JpegFailure");
            // The failure is caught by its base class, so the cast is what shows its real type and
            // gives access to the code.
            const auto *jpeg = dynamic_cast<const JpegFailure *>(&failure);
            ASSERT_NE(jpeg, nullptr);
            EXPECT_EQ(jpeg->code(), c.code);
        }
        if (c.stage == AtDecode) {
            // The failure is remembered, not decoded again on every paint.
            EXPECT_EQ(picture.decodeCount(), 1);
            try {
                picture.decode(24);
                ADD_FAILURE() << "second decode accepted the stream";
            } catch (const JpegFailure &again) {
                EXPECT_EQ(again.code(), c.code);
            }
            // Still 1: the second call threw the same code without another attempt.
            EXPECT_EQ(picture.decodeCount(), 1);
        }
    }
}

TEST(JpegPicture, FailedLoadKeepsThePreviousPicture)
{
    const Bytes stream = arif::test::portraitStream();
    JpegPicture picture;
    picture.load(stream);
    const DecodedImage *image = &picture.decode(24);
    Bytes broken = stream;
    // Breaks the start-of-image marker, so load fails at the first bytes.
    broken[0] = 0;
    EXPECT_THROW(picture.load(broken), JpegFailure);
    EXPECT_EQ(picture.stream(), stream);
    EXPECT_EQ(picture.width(), 100);
    // The same address shows that the failed load left the decoded image in place, not just the
    // stream.
    EXPECT_EQ(&picture.decode(24), image);
    EXPECT_EQ(picture.decodeCount(), 1);
}

TEST(JpegPicture, DecodingNothingFailsLikeAnEmptyStream)
{
    JpegPicture picture;
    try {
        picture.decode(24);
        ADD_FAILURE() << "decoded an empty picture";
    } catch (const JpegFailure &failure) {
        // The same code that load gives for a stream of no bytes, here raised by decode since
        // nothing was loaded.
        EXPECT_EQ(failure.code(), JERR_INPUT_EMPTY);
    }
}
