/*
 * Checks the picture block format in both directions, the registry of picture kinds and the Base64
 * codec. A block is one byte of tag length, the tag, the stream's size in four bytes with the low
 * byte first, and then the stream. Most tests run over a table of cases and name the current one
 * with SCOPED_TRACE, so a failure points to its row. One test ties the committed Base64 text to
 * the committed portrait, using the decoder written here instead of the library's.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "picture/Base64.h"
#include "picture/PictureBlock.h"
#include "picture/PictureKinds.h"
#include "tests/picture/TestFiles.h"

using arif::PictureBlockFailure;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Lets a block be spelled out field by field. A piece such as {10} is a list with one byte of
// value 10, not ten bytes.
Bytes concat(std::initializer_list<Bytes> pieces)
{
    Bytes out;
    for (const Bytes &piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// Written out independently of the library's encoder, so the test checks the embedded text
// against the committed JPEG without trusting the code that produced it.
Bytes decodeBase64(const std::string &text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        // Padding ends the data. The bits still waiting in the buffer at that point belong to no
        // whole byte and are dropped.
        if (c == '=')
            break;
        const auto value = alphabet.find(c);
        if (value == std::string::npos)
            throw std::runtime_error("not base64");
        // The position in the alphabet is the six-bit value. For "Zg==", Z is 25 and g is 32, so
        // the buffer holds 25 * 64 + 32 = 1632 with 12 bits; shifting right by 4 gives 102, the
        // letter f, and leaves 4 bits over.
        buffer = (buffer << 6) | unsigned(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The buffer is never cleared, so bits already written out remain above the new byte.
            // The cast to eight bits cuts them off.
            out.push_back(std::uint8_t(buffer >> bits));
        }
    }
    return out;
}

}  // namespace

TEST(PictureBlock, LaysOutTagLengthTagSizeAndStream)
{
    // 258 is 0x0102, so the two low bytes of the size differ and a swapped byte order would show.
    Bytes stream(258);
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] = std::uint8_t(i * 7);
    const Bytes expected = concat({{10}, bytesOf("TJPEGImage"), {0x02, 0x01, 0x00, 0x00}, stream});
    EXPECT_EQ(arif::buildPictureBlock("TJPEGImage", stream), expected);
}

TEST(PictureBlock, RoundTrips)
{
    Bytes everyByte(256);
    for (int i = 0; i < 256; ++i)
        everyByte[std::size_t(i)] = std::uint8_t(i);
    // The cases cover an empty stream, a tag of 255 characters, which is the most one length byte
    // can state, and a stream holding each byte value, zero included.
    const struct {
        std::string tag;
        Bytes stream;
    } cases[] = {
        {"TJPEGImage", arif::test::portraitStream()},
        {"TJPEGImage", {}},
        {"X", {0xFF}},
        {std::string(255, 'T'), everyByte},
        // A stream whose byte count has all four bytes set, each different.
        {"TBig", Bytes(0x01020304, 0x5A)},
    };
    for (const auto &c : cases) {
        // The tag is cut to 12 characters so that the one of 255 does not flood the failure
        // message.
        SCOPED_TRACE(c.tag.substr(0, 12) + " / " + std::to_string(c.stream.size()));
        const arif::PictureBlock parsed =
            arif::parsePictureBlock(arif::buildPictureBlock(c.tag, c.stream));
        EXPECT_EQ(parsed.tag, c.tag);
        EXPECT_EQ(parsed.stream, c.stream);
    }
}

TEST(PictureBlock, RejectsMalformedBlocks)
{
    const Bytes tag = bytesOf("TJPEGImage");
    // The cases cut the block inside each field in turn, then give sizes that do not fit the data.
    // In the last row the bytes 0, 0, 0, 3 read low byte first mean 50331648, far more than the
    // three bytes that follow, so it counts as truncated.
    const struct {
        const char *what;
        Bytes block;
        const char *message;
    } cases[] = {
        {"nothing", {}, "Picture data is empty"},
        {"empty tag", {0, 0, 0, 0, 0}, "Picture data has no kind tag"},
        {"tag cut short", concat({{10}, bytesOf("TJPEG")}), "Picture data is truncated"},
        {"no size field", concat({{10}, tag}), "Picture data is truncated"},
        {"size field cut short", concat({{10}, tag, {3, 0}}), "Picture data is truncated"},
        {"stream cut short", concat({{10}, tag, {5, 0, 0, 0}, {1, 2, 3}}),
         "Picture data is truncated"},
        {"size far beyond the data", concat({{10}, tag, {0xFF, 0xFF, 0xFF, 0xFF}, {1}}),
         "Picture data is truncated"},
        {"bytes after the stream", concat({{10}, tag, {2, 0, 0, 0}, {1, 2, 3}}),
         "Picture data is longer than its stream"},
        {"size read big-endian by mistake", concat({{10}, tag, {0, 0, 0, 3}, {1, 2, 3}}),
         "Picture data is truncated"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Written as try and catch because the message and the kind name are checked too, which
        // EXPECT_THROW does not do. An exception of another type leaves the loop and fails the
        // test.
        try {
            arif::parsePictureBlock(c.block);
            ADD_FAILURE() << "accepted";
        } catch (const PictureBlockFailure &failure) {
            EXPECT_STREQ(failure.what(), c.message);
            EXPECT_STREQ(failure.kindName(), "PictureBlockFailure");
        }
    }
}

TEST(PictureBlock, RefusesTagsItCannotWrite)
{
    EXPECT_THROW(arif::buildPictureBlock("", Bytes{1}), std::invalid_argument);
    // One more than a length byte can state; RoundTrips shows that 255 is still accepted.
    EXPECT_THROW(arif::buildPictureBlock(std::string(256, 'T'), Bytes{1}), std::invalid_argument);
}

TEST(PictureBlock, BuiltPortraitTextHoldsTheCommittedJpeg)
{
    const Bytes text = arif::test::readBytes(ARIF_PORTRAIT_BLOCK_BASE64);
    const std::string base64(text.begin(), text.end());
    // The local decoder would throw on a line break or a space, even on one at the end of the
    // file. This check fails first and says why.
    ASSERT_EQ(base64.find_first_of("\r\n "), std::string::npos) << "one line, no break";
    ASSERT_EQ(base64.size() % 4, 0u);
    const arif::PictureBlock block = arif::parsePictureBlock(decodeBase64(base64));
    EXPECT_EQ(block.tag, "TJPEGImage");
    EXPECT_EQ(block.stream, arif::test::portraitStream());
}

TEST(PictureKinds, JpegIsRegisteredUnderBothExtensions)
{
    const arif::PictureKinds &kinds = arif::standardPictureKinds();
    const arif::PictureKind *byTag = kinds.findByTag("TJPEGImage");
    ASSERT_NE(byTag, nullptr);
    EXPECT_EQ(byTag->description, "JPEG Image File");
    EXPECT_EQ(byTag->extensions, (std::vector<std::string>{"jpeg", "jpg"}));
    for (const char *extension : {"jpeg", "jpg", "JPG", ".jpeg", "JpEg"}) {
        SCOPED_TRACE(extension);
        // Compares pointers: both extensions must lead to the very entry found by the tag, not to
        // an equal copy. Letter case and a leading dot make no difference.
        EXPECT_EQ(kinds.findByExtension(extension), byTag);
    }
}

TEST(PictureKinds, UnknownTagsAndExtensionsFindNothing)
{
    const arif::PictureKinds &kinds = arif::standardPictureKinds();
    // Unlike extensions, tags must match exactly: another case, a trailing space or a missing last
    // letter finds nothing.
    for (const char *tag : {"", "TBitmap", "tjpegimage", "TJPEGImage ", "TJPEGImag"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(kinds.findByTag(tag), nullptr);
    }
    for (const char *extension : {"", "bmp", "jpgx", "jp", "."}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(kinds.findByExtension(extension), nullptr);
    }
}

TEST(PictureKinds, RefusesDuplicates)
{
    arif::PictureKinds kinds;
    kinds.add({"TOne", "One", {"one"}});
    EXPECT_THROW(kinds.add({"TOne", "Again", {"two"}}), std::invalid_argument);
    // "ONE" clashes with "one", since extensions are compared without regard to case.
    EXPECT_THROW(kinds.add({"TTwo", "Two", {"ONE"}}), std::invalid_argument);
    EXPECT_THROW(kinds.add({"", "None", {"none"}}), std::invalid_argument);
    EXPECT_EQ(kinds.all().size(), 1u);
    // "two" came with the refused second TOne. It must not be found, so a refused add leaves
    // nothing of its entry behind.
    EXPECT_EQ(kinds.findByExtension("two"), nullptr);
}

TEST(Base64, MatchesTheStandardVectors)
{
    const struct {
        Bytes input;
        const char *expected;
    } cases[] = {
        {{}, ""},
        {bytesOf("f"), "Zg=="},
        {bytesOf("fo"), "Zm8="},
        {bytesOf("foo"), "Zm9v"},
        {bytesOf("foob"), "Zm9vYg=="},
        {bytesOf("fooba"), "Zm9vYmE="},
        {bytesOf("foobar"), "Zm9vYmFy"},
        {{0xFF, 0xFE, 0xFD}, "//79"},
        {{0x00, 0x10, 0x83, 0x10, 0x51, 0x87}, "ABCDEFGH"},
        {{0xFB, 0xFF}, "+/8="},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(arif::encodeBase64(c.input), c.expected);
        const std::string text = c.expected;
        // Starts with a stray byte, so a decoder that appended to the output instead of replacing
        // it would fail, even for the empty text.
        Bytes decoded{0x55};
        EXPECT_TRUE(arif::decodeBase64(std::u16string(text.begin(), text.end()), decoded));
        EXPECT_EQ(decoded, c.input);
    }
}

TEST(Base64, DecodingRefusesAnyOtherText)
{
    // The rows cover lengths that are not a multiple of four, line breaks and spaces, a character
    // outside the alphabet, and padding in the wrong place. The last one, 0x0156, has the low byte
    // 0x56, which is V: a decoder that cut characters to eight bits would accept it.
    for (const std::u16string text : {u"Zg=", u"Zm9vY", u"Zm9v\nYg==", u"Zm 9", u"Zm-v", u"Z===",
                                      u"====", u"Zg==Zm9v", u"Zm=v", u"Zm9\u0416", u"Zm9\u0156"}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        Bytes decoded{0x55};
        EXPECT_FALSE(arif::decodeBase64(text, decoded));
        // A refused text must also clear the output, so no half-decoded bytes or old content
        // remain.
        EXPECT_TRUE(decoded.empty());
    }
}
