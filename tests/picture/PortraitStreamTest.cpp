// The committed portrait must be a stream every JPEG reader takes: baseline, full-resolution
// chroma, restart markers, and the metadata segments in front of the frame. Walked here
// marker by marker, without libjpeg, so a regenerated file cannot quietly change shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/picture/TestFiles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One marker with its data. EOI is stored as a segment as well, with an empty payload.
struct Segment {
    std::uint8_t marker;
    std::size_t offset;  // of the 0xFF
    Bytes payload;  // after the length field; empty for markers without one
};

struct Walk {
    std::vector<Segment> segments;
    std::vector<std::uint8_t> restarts;  // RSTn markers met inside the entropy-coded data
    // Set when EOI is reached. walk throws if there is none, so a Walk that was returned has the
    // real offset here.
    std::size_t eoiOffset = 0;
};

// JPEG and ICC store numbers with the high byte first. at() makes a read past the end throw, so a
// damaged file fails the test instead of reading foreign memory.
unsigned be16(const Bytes &b, std::size_t at) { return unsigned(b.at(at)) << 8 | b.at(at + 1); }

// For the Exif block, which is required below to be in little-endian order.
unsigned le16(const Bytes &b, std::size_t at) { return b.at(at) | unsigned(b.at(at + 1)) << 8; }

std::uint32_t be32(const Bytes &b, std::size_t at)
{
    return std::uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}

// The length is passed in because several of the signatures contain zero bytes, where a string
// comparison would stop early.
bool startsWith(const Bytes &payload, const char *prefix, std::size_t length)
{
    return payload.size() >= length && std::memcmp(payload.data(), prefix, length) == 0;
}

Walk walk(const Bytes &data)
{
    Walk result;
    // The two skipped bytes are not looked at here; the first test checks that they are SOI.
    std::size_t pos = 2;  // after SOI
    bool inScan = false;
    while (pos < data.size()) {
        if (inScan) {
            // Entropy-coded data: 0xFF00 is a stuffed byte, 0xFFD0..D7 a restart marker.
            if (data[pos] != 0xFF) {
                ++pos;
                continue;
            }
            const std::uint8_t next = data.at(pos + 1);
            if (next == 0x00) {
                pos += 2;
                continue;
            }
            if (next >= 0xD0 && next <= 0xD7) {
                result.restarts.push_back(next);
                pos += 2;
                continue;
            }
            // Any other marker ends the scan. pos stays on its 0xFF, and the code below reads it
            // as an ordinary segment in the same round.
            inScan = false;
        }
        if (data.at(pos) != 0xFF)
            throw std::runtime_error("no marker at " + std::to_string(pos));
        const std::uint8_t marker = data.at(pos + 1);
        if (marker == 0xD9) {
            result.segments.push_back({marker, pos, {}});
            result.eoiOffset = pos;
            return result;
        }
        // The length counts its own two bytes but not the marker. A segment with length 4 has a
        // payload of 2 bytes, from pos + 4 to pos + 6, and the next marker is expected at pos + 6.
        const unsigned length = be16(data, pos + 2);
        // Must come before the copy below: a length under 2 would put the end of the range before
        // its start, and one that is too large would run past the data.
        if (length < 2 || pos + 2 + length > data.size())
            throw std::runtime_error("bad segment length at " + std::to_string(pos));
        result.segments.push_back(
            {marker, pos,
             Bytes(data.begin() + long(pos) + 4, data.begin() + long(pos + 2 + length))});
        pos += 2 + length;
        // After the scan header come coded bytes without a length, so the next round has to search
        // for a marker instead of expecting one.
        inScan = marker == 0xDA;
    }
    throw std::runtime_error("no EOI");
}

class PortraitStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data = arif::test::portraitStream();
        ASSERT_GE(m_data.size(), 4u);
        // An exception from walk counts as a failure of the test that is being set up, and its
        // body does not run.
        m_walk = walk(m_data);
    }

    // The pointers lead into m_walk and stay valid as long as its segment list is not changed.
    std::vector<const Segment *> all(std::uint8_t marker) const
    {
        std::vector<const Segment *> found;
        for (const Segment &s : m_walk.segments)
            if (s.marker == marker)
                found.push_back(&s);
        return found;
    }

    // For markers that must occur exactly once. None or several throw, which fails the calling
    // test with the count in the message.
    const Segment &only(std::uint8_t marker) const
    {
        const auto found = all(marker);
        if (found.size() != 1)
            throw std::runtime_error("marker count " + std::to_string(found.size()));
        return *found.front();
    }

    Bytes m_data;
    Walk m_walk;
};

}  // namespace

TEST_F(PortraitStream, StartsWithSoiAndEndsWithEoiAndNothingAfter)
{
    EXPECT_EQ(m_data[0], 0xFF);
    EXPECT_EQ(m_data[1], 0xD8);
    // EOI takes two bytes, so the file must end right after it.
    EXPECT_EQ(m_walk.eoiOffset + 2, m_data.size());
}

TEST_F(PortraitStream, HasOneBaselineFrame100By100WithThreeFullResolutionComponents)
{
    for (const Segment &s : m_walk.segments) {
        // The range 0xC1 to 0xCF holds the other frame types, except 0xC4 (Huffman tables), 0xC8
        // (reserved) and 0xCC (arithmetic coding conditions). The baseline frame itself is 0xC0,
        // which only() looks up below.
        const bool otherFrame = s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4
            && s.marker != 0xC8 && s.marker != 0xCC;
        EXPECT_FALSE(otherFrame) << std::hex << int(s.marker);
    }
    const Bytes &sof = only(0xC0).payload;
    // Six fixed bytes and three for each component, 15 in all. Fatal, because the indexing below
    // has no bounds check.
    ASSERT_EQ(sof.size(), 6u + 3 * 3);
    EXPECT_EQ(sof[0], 8) << "precision";
    EXPECT_EQ(be16(sof, 1), 100u) << "height";
    EXPECT_EQ(be16(sof, 3), 100u) << "width";
    ASSERT_EQ(sof[5], 3);
    const std::uint8_t expectedTables[] = {0, 1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sof[6 + 3 * i], i + 1) << "component id";
        // The high half is the horizontal factor and the low half the vertical one. With 1 and 1
        // for all three components, the colour is stored at full resolution.
        EXPECT_EQ(sof[7 + 3 * i], 0x11) << "sampling 1x1";
        EXPECT_EQ(sof[8 + 3 * i], expectedTables[i]) << "quantization table";
    }
}

TEST_F(PortraitStream, HasOneInterleavedBaselineScan)
{
    const Bytes &sos = only(0xDA).payload;
    ASSERT_EQ(sos.size(), 1u + 2 * 3 + 3);
    ASSERT_EQ(sos[0], 3);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(sos[1 + 2 * i], i + 1) << "component " << i;
    EXPECT_EQ(sos[7], 0) << "spectral start";
    // From 0 to 63 is the whole block, so a single scan carries all coefficients, as baseline
    // requires.
    EXPECT_EQ(sos[8], 63) << "spectral end";
    EXPECT_EQ(sos[9], 0) << "successive approximation";
}

TEST_F(PortraitStream, RestartsEveryIntervalInSequence)
{
    const Bytes &dri = only(0xDD).payload;
    ASSERT_EQ(dri.size(), 2u);
    const unsigned interval = be16(dri, 0);
    ASSERT_GT(interval, 0u);
    // 100 pixels need 13 blocks of 8, the last one partly filled, which makes 169 units.
    const unsigned mcus = 13 * 13;  // 8x8 MCUs of a 100x100 picture without subsampling
    // The units are divided into intervals, rounded up, and a marker stands between two intervals
    // but not after the last. With an interval of 13 that is (169 + 12) / 13 - 1 = 12 markers.
    ASSERT_EQ(m_walk.restarts.size(), (mcus + interval - 1) / interval - 1);
    // The markers count from 0xD0 to 0xD7 and then start over, so a lost or swapped one breaks the
    // sequence.
    for (std::size_t i = 0; i < m_walk.restarts.size(); ++i)
        EXPECT_EQ(m_walk.restarts[i], 0xD0 + i % 8) << i;
}

TEST_F(PortraitStream, MarksItsComponentsAsYCbCr)
{
    const Bytes &app14 = only(0xEE).payload;
    ASSERT_EQ(app14.size(), 12u);
    EXPECT_TRUE(startsWith(app14, "Adobe", 5));
    EXPECT_EQ(app14[11], 1) << "colour transform";
}

TEST_F(PortraitStream, CarriesExifXmpIccAndResourcesBeforeTheFrame)
{
    const std::size_t frame = only(0xC0).offset;
    for (const Segment &s : m_walk.segments) {
        if (s.marker >= 0xE0 && s.marker <= 0xEF) {
            EXPECT_LT(s.offset, frame) << std::hex << int(s.marker);
        }
    }

    const Segment *exif = nullptr;
    const Segment *xmp = nullptr;
    // Exif and XMP share this marker, so only() cannot be used; the signature at the start of the
    // payload tells them apart.
    for (const Segment *s : all(0xE1)) {
        if (startsWith(s->payload, "Exif\0\0", 6))
            exif = s;
        if (startsWith(s->payload, "http://ns.adobe.com/xap/1.0/\0", 29))
            xmp = s;
    }

    ASSERT_NE(exif, nullptr);
    // Offsets inside the TIFF data count from its own header, so the six signature bytes are
    // removed before any offset is used.
    const Bytes tiff(exif->payload.begin() + 6, exif->payload.end());
    ASSERT_GE(tiff.size(), 8u);
    ASSERT_TRUE(startsWith(tiff, "II*\0", 4));
    const unsigned ifd = le16(tiff, 4) | unsigned(le16(tiff, 6)) << 16;
    ASSERT_LT(ifd + 2, tiff.size());
    const unsigned entries = le16(tiff, ifd);
    EXPECT_GT(entries, 0u);
    // A directory is a count of two bytes, 12 bytes for each entry and four for the offset of the
    // next one. At offset 8 with 10 entries it ends at 8 + 2 + 120 + 4 = 134.
    EXPECT_LE(ifd + 2 + 12 * entries + 4, tiff.size());

    ASSERT_NE(xmp, nullptr);
    // Skips the 29 bytes of the signature, including its closing zero.
    const std::string packet(xmp->payload.begin() + 29, xmp->payload.end());
    EXPECT_NE(packet.find("<?xpacket begin="), std::string::npos);
    EXPECT_NE(packet.find("<x:xmpmeta"), std::string::npos);
    EXPECT_NE(packet.find("</x:xmpmeta>"), std::string::npos);

    const Bytes &icc = only(0xE2).payload;
    ASSERT_TRUE(startsWith(icc, "ICC_PROFILE\0", 12));
    // Chunk 1 of 1: the profile fits into one segment, so it needs no joining before it is read.
    EXPECT_EQ(icc.at(12), 1) << "chunk number";
    EXPECT_EQ(icc.at(13), 1) << "chunk count";
    const Bytes profile(icc.begin() + 14, icc.end());
    ASSERT_GE(profile.size(), 132u);
    // The profile states its own size in its first four bytes, so a cut or padded profile shows
    // here.
    EXPECT_EQ(be32(profile, 0), profile.size());
    EXPECT_TRUE(std::equal(profile.begin() + 36, profile.begin() + 40, "acsp"));
    EXPECT_TRUE(std::equal(profile.begin() + 16, profile.begin() + 20, "RGB "));
    const std::uint32_t tags = be32(profile, 128);
    ASSERT_LE(132 + 12 * tags, profile.size());
    for (std::uint32_t t = 0; t < tags; ++t) {
        const std::size_t entry = 132 + 12 * std::size_t(t);
        // The offset is widened before the addition, so with a 64-bit size_t a large offset and
        // size cannot wrap around and look small.
        EXPECT_LE(std::size_t(be32(profile, entry + 4)) + be32(profile, entry + 8), profile.size())
            << "tag " << t;
    }

    const Bytes &resources = only(0xED).payload;
    ASSERT_TRUE(startsWith(resources, "Photoshop 3.0\0", 14));
    ASSERT_GE(resources.size(), 18u);
    EXPECT_TRUE(std::equal(resources.begin() + 14, resources.begin() + 18, "8BIM"));
}
