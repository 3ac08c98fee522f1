/* Compresses the rasterised portrait (a binary PPM) into the JPEG stream the about window
 * carries, together with the metadata segments we put in front of the frame.
 *
 *   make_portrait_jpeg input.ppm output.jpg
 *
 * Every byte of the output follows from the input pixels and the constants below, so
 * tools/make_portrait.sh regenerates the committed portrait.jpg byte for byte. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

/* MaxSegment is the most a JPEG marker can carry: its 16-bit length field counts its own two
   bytes, so 65535 - 2. RestartMcus of 13 spans one row for widths from 97 to 104 pixels. */
enum { Quality = 90, RestartMcus = 13, MaxSegment = 65533 };

/* A marker payload built by appending: size is both the length so far and the next write position.
   It must be set to 0 before a new payload is begun. */
typedef struct {
    unsigned char data[MaxSegment];
    size_t size;
} Segment;

/* Does not return, which callers rely on: they use a pointer or a size right after the check. */
static void fail(const char *what)
{
    fprintf(stderr, "make_portrait_jpeg: %s\n", what);
    exit(1);
}

static void put(Segment *s, const void *bytes, size_t n)
{
    if (s->size + n > sizeof s->data)
        fail("metadata segment too long");
    memcpy(s->data + s->size, bytes, n);
    s->size += n;
}

/* Keeps only the low eight bits, so the 16-bit writers can pass v unmasked: 0x1234 in big-endian
   order goes out as 0x12, then 0x34. */
static void putByte(Segment *s, unsigned v)
{
    unsigned char b = (unsigned char)v;
    put(s, &b, 1);
}

/* The length comes from strlen, so text with zero bytes inside must go through put with an
   explicit count, as the Exif prefix does. */
static void putText(Segment *s, const char *text, int withNul)
{
    put(s, text, strlen(text) + (withNul ? 1 : 0));
}

static void putBe16(Segment *s, unsigned v)
{
    putByte(s, v >> 8);
    putByte(s, v);
}

static void putBe32(Segment *s, uint32_t v)
{
    putBe16(s, v >> 16);
    putBe16(s, v & 0xFFFF);
}

static void putLe16(Segment *s, unsigned v)
{
    putByte(s, v);
    putByte(s, v >> 8);
}

static void putLe32(Segment *s, uint32_t v)
{
    putLe16(s, v & 0xFFFF);
    putLe16(s, v >> 16);
}

/* Fills in a length or offset known only later. The four bytes must already have been appended as
   a placeholder; size does not change. */
static void patchBe32(Segment *s, size_t at, uint32_t v)
{
    s->data[at] = (unsigned char)(v >> 24);
    s->data[at + 1] = (unsigned char)(v >> 16);
    s->data[at + 2] = (unsigned char)(v >> 8);
    s->data[at + 3] = (unsigned char)v;
}

/* Alignment counts from base, not from the segment's start, because the ICC offsets do not include
   the 14 bytes in front of the profile. */
static void padTo4(Segment *s, size_t base)
{
    while ((s->size - base) % 4 != 0)
        putByte(s, 0);
}

/* ---- APP1 Exif: a little-endian TIFF header and one IFD describing the picture ---- */

typedef struct {
    unsigned tag, type;
    uint32_t count;
    const char *text; /* ASCII entries */
    uint32_t value; /* SHORT entries */
    uint32_t num, den; /* RATIONAL entries */
} IfdEntry;

enum { TiffShort = 3, TiffAscii = 2, TiffRational = 5 };

/* Works in two passes over the same table: the first writes the 12-byte entries and works out
   where each large value will lie, the second writes those values in the same order. Entries must
   stay in ascending tag order, as TIFF requires. */
static void buildExif(Segment *s)
{
    static const IfdEntry entries[] = {
        {0x010E, TiffAscii, 0, "Portrait for the arifmometr about window", 0, 0, 0},
        {0x0112, TiffShort, 1, NULL, 1, 0, 0}, /* orientation: top-left */
        {0x011A, TiffRational, 1, NULL, 0, 96, 1}, /* x resolution */
        {0x011B, TiffRational, 1, NULL, 0, 96, 1}, /* y resolution */
        {0x0128, TiffShort, 1, NULL, 2, 0, 0}, /* unit: inch */
        {0x0131, TiffAscii, 0, "arifmometr make_portrait_jpeg", 0, 0, 0},
    };
    const unsigned n = sizeof entries / sizeof entries[0];
    size_t tiff, i;
    uint32_t extra;

    put(s, "Exif\0\0", 6);
    tiff = s->size;
    put(s, "II*\0", 4);
    putLe32(s, 8); /* IFD0 follows the header directly */
    putLe16(s, n);
    /* With six entries this is 8 + 2 + 72 + 4 = 86. The first text takes 41 bytes with its
       terminator and is padded to 42, so the next value lies at 128. */
    extra = 8 + 2 + n * 12 + 4; /* values too big for an entry come after the IFD */
    for (i = 0; i < n; ++i) {
        const IfdEntry *e = &entries[i];
        putLe16(s, e->tag);
        putLe16(s, e->type);
        if (e->type == TiffAscii) {
            uint32_t len = (uint32_t)strlen(e->text) + 1;
            putLe32(s, len);
            putLe32(s, extra);
            extra += len + (len & 1);
        } else if (e->type == TiffRational) {
            putLe32(s, 1);
            putLe32(s, extra);
            extra += 8;
        } else {
            putLe32(s, 1);
            /* A SHORT sits in the first two bytes of the four-byte value field; the rest is zero. */
            putLe16(s, e->value);
            putLe16(s, 0);
        }
    }
    putLe32(s, 0); /* no further IFD */
    for (i = 0; i < n; ++i) {
        const IfdEntry *e = &entries[i];
        if (e->type == TiffAscii) {
            putText(s, e->text, 1);
            if ((strlen(e->text) + 1) & 1)
                putByte(s, 0);
        } else if (e->type == TiffRational) {
            putLe32(s, e->num);
            putLe32(s, e->den);
        }
    }
    /* Catches the two passes drifting apart, which would leave entries pointing at the wrong
       bytes. */
    if (s->size - tiff != extra)
        fail("Exif layout mismatch");
}

/* ---- APP1 XMP ---- */

static void buildXmp(Segment *s)
{
    /* The terminated namespace string identifies the segment as XMP; the packet after it carries
       no terminator. The three escaped bytes are the UTF-8 byte order mark. */
    putText(s, "http://ns.adobe.com/xap/1.0/", 1);
    putText(s,
            "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
            " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "  <rdf:Description rdf:about=\"\"\n"
            "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
            "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Portrait</rdf:li>"
            "</rdf:Alt></dc:title>\n"
            "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">A stylised person in a "
            "jacket, drawn for the arifmometr about window</rdf:li></rdf:Alt></dc:description>\n"
            "   <dc:format>image/jpeg</dc:format>\n"
            "  </rdf:Description>\n"
            " </rdf:RDF>\n"
            "</x:xmpmeta>\n"
            "<?xpacket end=\"w\"?>",
            0);
}

/* ---- APP2 ICC: a small version 2 RGB display profile with sRGB-like primaries ---- */

static void putS15Fixed16(Segment *s, double v)
{
    /* Rounds to the nearest 1/65536: 0.9642 gives 63190, or 0xF6D6. The step through int32_t gives
       negative values their two's complement form, since converting a negative double straight to
       unsigned is undefined. */
    putBe32(s, (uint32_t)(int32_t)(v * 65536.0 + (v < 0 ? -0.5 : 0.5)));
}

static void putXyzTag(Segment *s, double x, double y, double z)
{
    putText(s, "XYZ ", 0);
    putBe32(s, 0);
    putS15Fixed16(s, x);
    putS15Fixed16(s, y);
    putS15Fixed16(s, z);
}

/* Writes the 128-byte header, a tag table with empty positions, then the nine elements, and last
   patches the profile size and the table. The order of sigs must match the branches of the element
   loop, which choose by index. */
static void buildIcc(Segment *s)
{
    static const char *const sigs[] = {"desc", "cprt", "wtpt", "rXYZ", "gXYZ",
                                       "bXYZ", "rTRC", "gTRC", "bTRC"};
    enum { TagCount = 9 };
    static const char description[] = "arifmometr RGB display";
    static const char copyright[] = "Public domain, made for arifmometr";
    /* D50-adapted colorants of the Rec. 709 primaries, which sum to the D50 white. */
    static const double colorants[3][3] = {
        {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
    size_t start, table, offsets[TagCount], sizes[TagCount];
    int i;

    putText(s, "ICC_PROFILE", 1);
    putByte(s, 1); /* chunk 1 of 1 */
    putByte(s, 1);
    start = s->size;

    putBe32(s, 0); /* size, patched below */
    putText(s, "arif", 0); /* preferred CMM */
    putBe32(s, 0x02100000); /* version 2.1 */
    putText(s, "mntrRGB XYZ ", 0); /* display class, RGB data, XYZ connection space */
    putBe16(s, 2024);
    putBe16(s, 1);
    putBe16(s, 1);
    putBe16(s, 0);
    putBe16(s, 0);
    putBe16(s, 0);
    putText(s, "acsp", 0);
    putBe32(s, 0); /* no primary platform */
    putBe32(s, 0); /* flags */
    putText(s, "arif", 0); /* device manufacturer */
    putText(s, "port", 0); /* device model */
    putBe32(s, 0);
    putBe32(s, 0); /* attributes */
    putBe32(s, 0); /* perceptual intent */
    putS15Fixed16(s, 0.9642);
    putS15Fixed16(s, 1.0);
    putS15Fixed16(s, 0.8249);
    putText(s, "arif", 0); /* creator */
    /* The header fields so far take 84 bytes; the remaining 44 are zero. */
    while (s->size - start < 128)
        putByte(s, 0);

    putBe32(s, TagCount);
    table = s->size;
    for (i = 0; i < TagCount; ++i) {
        putText(s, sigs[i], 0);
        putBe32(s, 0);
        putBe32(s, 0);
    }

    for (i = 0; i < TagCount; ++i) {
        padTo4(s, start);
        /* The first element starts at 128 + 4 + 9 * 12 = 240; its 113 bytes end at 353, so padding
           puts the second at 356. */
        offsets[i] = s->size - start;
        if (i == 0) {
            putText(s, "desc", 0);
            putBe32(s, 0);
            putBe32(s, sizeof description);
            putText(s, description, 1);
            putBe32(s, 0);
            putBe32(s, 0); /* no Unicode description */
            putBe16(s, 0);
            putByte(s, 0); /* no ScriptCode description */
            /* The ScriptCode field has a fixed 67 bytes even when unused. */
            for (int k = 0; k < 67; ++k)
                putByte(s, 0);
        } else if (i == 1) {
            putText(s, "text", 0);
            putBe32(s, 0);
            putText(s, copyright, 1);
        } else if (i == 2) {
            putXyzTag(s, 0.9642, 1.0, 0.8249);
        } else if (i <= 5) {
            const double *c = colorants[i - 3];
            putXyzTag(s, c[0], c[1], c[2]);
        } else {
            putText(s, "curv", 0);
            putBe32(s, 0);
            /* A count of 1 means a single gamma value instead of a sampled curve: 0x0233 is 2 +
               51/256, about 2.2. */
            putBe32(s, 1);
            putBe16(s, 0x0233); /* gamma 2.2 in u8Fixed8 */
        }
        /* Taken before the next round's padding, so the size covers only the element's own bytes. */
        sizes[i] = s->size - start - offsets[i];
    }
    padTo4(s, start);

    patchBe32(s, start, (uint32_t)(s->size - start));
    for (i = 0; i < TagCount; ++i) {
        patchBe32(s, table + 12 * (size_t)i + 4, (uint32_t)offsets[i]);
        patchBe32(s, table + 12 * (size_t)i + 8, (uint32_t)sizes[i]);
    }
}

/* ---- APP13: one image resource block holding IPTC records ---- */

static void putIptc(Segment *s, unsigned dataset, const char *text, size_t n)
{
    putByte(s, 0x1C);
    putByte(s, 2);
    putByte(s, dataset);
    putBe16(s, (unsigned)n);
    put(s, text, n);
}

static void buildResources(Segment *s)
{
    static const char version[2] = {0, 4};
    size_t sizeAt, dataStart;

    putText(s, "Photoshop 3.0", 1);
    putText(s, "8BIM", 0);
    putBe16(s, 0x0404); /* IPTC records */
    putByte(s, 0); /* empty name, padded to an even length */
    putByte(s, 0);
    sizeAt = s->size;
    putBe32(s, 0);
    dataStart = s->size;
    putIptc(s, 0, version, sizeof version);
    putIptc(s, 5, "Portrait", 8);
    putIptc(s, 80, "arifmometr", 10);
    putIptc(s, 120, "A stylised person in a jacket", 29);
    /* The size, 69 bytes here, leaves out the padding byte that follows an odd length. */
    patchBe32(s, sizeAt, (uint32_t)(s->size - dataStart));
    if ((s->size - dataStart) & 1)
        putByte(s, 0);
}

/* ---- input ---- */

static int readNumber(FILE *f)
{
    int c, v = 0, digits = 0;
    do {
        c = fgetc(f);
        if (c == '#')
            while (c != '\n' && c != EOF)
                c = fgetc(f);
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    /* The bound keeps v at six digits at most, so it cannot overflow. The loop also consumes the
       character after the number; after maxval that is the single white space before the pixels. */
    while (c >= '0' && c <= '9' && v < 100000) {
        v = v * 10 + (c - '0');
        ++digits;
        c = fgetc(f);
    }
    if (!digits)
        fail("malformed PPM header");
    return v;
}

int main(int argc, char **argv)
{
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr jerr;
    static Segment segment;
    unsigned char *pixels;
    FILE *in, *out;
    int width, height, maxval, i;

    if (argc != 3) {
        fprintf(stderr, "usage: make_portrait_jpeg input.ppm output.jpg\n");
        return 2;
    }
    in = fopen(argv[1], "rb");
    if (!in)
        fail("cannot open the input");
    if (fgetc(in) != 'P' || fgetc(in) != '6')
        fail("the input is not a binary PPM");
    width = readNumber(in);
    height = readNumber(in);
    maxval = readNumber(in);
    if (width <= 0 || height <= 0 || maxval != 255)
        fail("the PPM must be 8-bit with a positive size");
    pixels = malloc((size_t)width * height * 3);
    if (!pixels || fread(pixels, 3, (size_t)width * height, in) != (size_t)width * height)
        fail("the PPM is truncated");
    fclose(in);

    out = fopen(argv[2], "wb");
    if (!out)
        fail("cannot create the output");

    /* The error manager must be in place before jpeg_create_compress. The default one prints a
       message and exits on a fatal error, so the library calls below need no checks. */
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    /* Needs in_color_space already set, and would overwrite the choices below if called after
       them. */
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, Quality, TRUE);
    /* Full chroma resolution: the face's small features would smear at 2x2 sampling. */
    for (i = 0; i < 3; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = FALSE;
    cinfo.restart_interval = RestartMcus; /* one row of 8x8 MCUs between restarts */
    cinfo.write_JFIF_header = FALSE; /* the Exif segment describes the picture */
    cinfo.write_Adobe_marker = TRUE; /* records that the components are YCbCr */
    /* Writes the start of the stream; application markers must come after it and before the first
       scanline. */
    jpeg_start_compress(&cinfo, TRUE);

    segment.size = 0;
    buildExif(&segment);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, segment.data, (unsigned)segment.size);
    segment.size = 0;
    buildXmp(&segment);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, segment.data, (unsigned)segment.size);
    segment.size = 0;
    buildIcc(&segment);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, segment.data, (unsigned)segment.size);
    segment.size = 0;
    buildResources(&segment);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 13, segment.data, (unsigned)segment.size);

    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels + (size_t)cinfo.next_scanline * width * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    free(pixels);
    /* Buffered bytes may be written only now, so a full disk can first show here. */
    if (fclose(out) != 0)
        fail("cannot write the output");
    return 0;
}
