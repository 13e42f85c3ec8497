// BMP reader: header sizes, limits, formats and bit fields, palettes, orientation, colour spaces
// and messages, on files built byte by byte.
#include "image/DtImageBmp.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// A test sets only the fields it cares about and calls Bytes() for the file image, which Decode()
// then runs through the reader. The defaults describe a valid 1 x 1 picture of 24 bits with a
// 40-byte header, so a refusal can be traced to the field that was changed.
struct BmpFile {
    uint32_t headerSize = 40;
    int32_t width = 1, height = 1;
    uint16_t planes = 1, bitCount = 24;
    uint32_t compression = 0;
    uint32_t fileSize = 0;
    std::vector<uint32_t> masks;     // after the 40-byte fields (or the 40-byte header)
    uint32_t colourSpace = 0x73524742u, greenGamma = 0;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> rows;
    int32_t paletteGap = 0;          // bytes between the palette and the pixels (negative: overlap)

    // Appends the low n bytes of v, lowest first, as BMP stores its numbers: 0x4D42 with n = 2
    // gives 0x42, 0x4D, the letters "BM". n must not exceed 8, since a 64-bit value cannot be
    // shifted further.
    static void Put(std::vector<uint8_t>& b, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
    }

    // Builds the info header first, because the pixel offset in the file header depends on its
    // final length. The values are written as given, without any check, so that broken files can
    // be made too.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> info;
        Put(info, headerSize, 4);
        // The 12-byte form has 16-bit sizes and ends after the bit count (4 + 2 + 2 + 2 + 2), so
        // compression and masks are not written for it.
        if (headerSize == 12) {
            Put(info, (uint16_t)width, 2);
            Put(info, (uint16_t)height, 2);
            Put(info, planes, 2);
            Put(info, bitCount, 2);
        } else if (headerSize >= 40) {
            Put(info, (uint32_t)width, 4);
            Put(info, (uint32_t)height, 4);
            Put(info, planes, 2);
            Put(info, bitCount, 2);
            Put(info, compression, 4);
            // The fields so far take 20 bytes. Zeros up to 40 put the first mask at byte 40
            // whatever the header size.
            info.resize(40, 0);
            for (uint32_t m : masks)
                Put(info, m, 4);
            if (headerSize >= 108) {
                // Four masks end at byte 56, where the colour space belongs. Padding first keeps
                // it there when a test gives fewer masks or none; the next padding does the same
                // for the green gamma at byte 100.
                info.resize(56, 0);
                Put(info, colourSpace, 4);
                info.resize(100, 0);
                Put(info, greenGamma, 4);
            }
            // Only grows the header. Masks behind a 40-byte header make info longer than
            // headerSize says, and they must stay, so that palette and pixels come after them.
            if (info.size() < headerSize)
                info.resize(headerSize, 0);
        } else {
            // For the remaining sizes everything after the size field is zero, the bit count
            // included, and that is what the case "20" is refused for.
            info.resize(headerSize, 0);
        }
        std::vector<uint8_t> file;
        Put(file, 0x4D42, 2);
        // Counts the 14 bytes of the file header. A 40-byte header with neither masks nor palette
        // gives 54; a palette of 1024 bytes moves the pixels to 1078.
        const uint32_t offset = (uint32_t)(14 + info.size() + palette.size() + paletteGap);
        // This is the size the file claims, independent of its real length, so the 64 MB limit can
        // be tested with a file of a few bytes.
        Put(file, fileSize, 4);
        Put(file, 0, 4);
        Put(file, offset, 4);
        file.insert(file.end(), info.begin(), info.end());
        file.insert(file.end(), palette.begin(), palette.end());
        // Makes the pixels start exactly at the stored offset: a positive gap is filled with
        // zeros, a negative one cuts the end of the palette off.
        file.resize(offset, 0);
        file.insert(file.end(), rows.begin(), rows.end());
        return file;
    }
};

// Copies of what the reader produced, since the image itself is released when Decode() returns.
struct Decoded {
    bool header = false, data = false;
    uint32_t layout = 0, type = 0;
    float gamma = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::string> log;
};

// Runs both passes of the reader in their required order, header before data, on one stream. The
// image's fields are copied after a failure as well, so tests can look at what a refused file left
// behind.
Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    // Has to exist before the reader runs, so that the messages of both passes end up in d.log.
    LogCapture capture;
    SharedRef ref(new DtImageBmp());
    DtImageBmp* image = ref.As<DtImageBmp>();
    MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
    d.header = image->ReadHeader(stream);
    // A refused header leaves data false, so a test that checks only data covers both passes.
    if (d.header)
        d.data = image->ReadData(stream);
    d.layout = image->layout;
    d.type = image->componentType;
    d.gamma = image->gamma;
    d.pixels.assign(image->data.begin(), image->data.end());
    d.log = capture.Lines();
    return d;
}

// Each case departs from the valid default file in as little as possible and names the single
// message expected for it. The limits are tested on both sides where it matters, as with file
// sizes 0x3FFFFFF and 0x4000000.
TEST(DtImageBmp, HeaderSizesAndLimits) {
    struct Case {
        const char* name;
        BmpFile file;
        bool ok;
        const char* line;
    };
    auto with = [](auto change) {
        BmpFile f;
        // One 24-bit pixel takes three bytes, and the fourth pads the row to a multiple of 4. The
        // row is set before the change runs, so a case could still replace it.
        f.rows = {1, 2, 3, 0};
        change(f);
        return f;
    };
    const Case cases[] = {
        {"40", with([](BmpFile&) {}), true, nullptr},
        {"12", with([](BmpFile& f) { f.headerSize = 12; }), true, nullptr},
        {"52", with([](BmpFile& f) { f.headerSize = 52; }), true, nullptr},
        {"56", with([](BmpFile& f) { f.headerSize = 56; }), true, nullptr},
        {"108", with([](BmpFile& f) { f.headerSize = 108; }), true, nullptr},
        {"124", with([](BmpFile& f) { f.headerSize = 124; }), true, nullptr},
        {"64", with([](BmpFile& f) { f.headerSize = 64; }), false, "DtImageBmp: Image header corrupted or unsupported."},
        {"11", with([](BmpFile& f) { f.headerSize = 11; }), false, "DtImageBmp: Image header corrupted or unsupported."},
        {"1025", with([](BmpFile& f) { f.headerSize = 1025; }), false, "DtImageBmp: Image header corrupted or unsupported."},
        {"20", with([](BmpFile& f) { f.headerSize = 20; }), false, "DtImageBmp: Unsupported bit count."},
        {"width 16385", with([](BmpFile& f) { f.width = 16385; }), false,
         "DtImageBmp: Image dimensions over 16k. This is probably a corrupted file."},
        {"file size 0x3FFFFFF", with([](BmpFile& f) { f.fileSize = 0x3FFFFFF; }), true, nullptr},
        {"file size 0x4000000", with([](BmpFile& f) { f.fileSize = 0x4000000; }), false,
         "DtImageBmp: Size over 64 MB. This is probably a corrupted file."},
        {"planes 2", with([](BmpFile& f) { f.planes = 2; }), false, "DtImageBmp: Unsupported BMP type."},
        {"run-length", with([](BmpFile& f) { f.compression = 1; }), false, "DtImageBmp: Unsupported compression type."},
        {"bit count 7", with([](BmpFile& f) { f.bitCount = 7; }), false, "DtImageBmp: Unsupported bit count."},
        {"8-bit bit fields", with([](BmpFile& f) { f.bitCount = 8; f.compression = 3; }), false,
         "DtImageBmp: Unsupported bit count."},
        {"41 with bit fields", with([](BmpFile& f) { f.headerSize = 41; f.bitCount = 16; f.compression = 3; }), false,
         "DtImageBmp: Unsupported pixel format."},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.file.Bytes());
        EXPECT_EQ(d.data, c.ok) << c.name;
        // Accepted cases carry a null line, and their log is not compared. For the others exactly
        // one message is required before the first is read, as an empty log has no element 0.
        if (c.line) {
            ASSERT_EQ(d.log.size(), 1u) << c.name;
            EXPECT_EQ(d.log[0], c.line) << c.name;
        }
    }
    std::vector<uint8_t> notBmp(60, 'x');
    Decoded d = Decode(notBmp);
    ASSERT_EQ(d.log.size(), 1u);
    EXPECT_EQ(d.log[0], "DtImageBmp: This is not a valid BMP file.");
    // 16384 is accepted, and a height of -16384 is not flipped (checked by its header alone).
    BmpFile tall;
    tall.width = 1;
    tall.height = -16384;
    tall.bitCount = 8;
    // A full palette of 256 entries of 4 bytes. No rows are added, which is why only the header
    // pass is checked below.
    tall.palette = std::vector<uint8_t>(1024, 0);
    Decoded t = Decode(tall.Bytes());
    EXPECT_TRUE(t.header);
}

// Checks how bit count, compression and masks together select layout and component type. Masks
// count only in their combination: 0xF800, 0x07E0, 0x001F hold 5, 6 and 5 bits and so give the
// packed 565 type.
TEST(DtImageBmp, FormatsAndBitFields) {
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t compression, headerSize;
        std::vector<uint32_t> masks;
        uint32_t layout, type;
    };
    const Case cases[] = {
        {"24", 24, 0, 40, {}, kLayout_BGR, kType_Unorm8Srgb},
        {"32 without fields", 32, 0, 40, {}, kLayout_BGR, kType_Packed8888Srgb},
        {"16 without fields", 16, 0, 40, {}, kLayout_BGR, kType_Packed5551Srgb},
        {"565 after a 40-byte header", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, kLayout_BGR, kType_Packed565Srgb},
        {"BGRA 8888 in a 56-byte header", 32, 3, 56, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, kLayout_BGRA,
         kType_Unorm8Srgb},
        {"alpha after a 40-byte header (6)", 16, 6, 40, {0x7C00, 0x03E0, 0x001F, 0x8000}, kLayout_BGRA,
         kType_Packed5551Srgb},
        {"RGBA code", 32, 0x41424752u, 108, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, kLayout_BGRA,
         kType_Packed1010102Unorm},
        {"RGB2 code", 24, 0x32424752u, 40, {}, kLayout_BGR, kType_Unorm8Srgb},
        {"grey 16", 16, 3, 56, {0xFFFF, 0xFFFF, 0xFFFF, 0}, kLayout_L, kType_Unorm16},
    };
    for (const Case& c : cases) {
        BmpFile f;
        f.bitCount = c.bits;
        f.compression = c.compression;
        f.headerSize = c.headerSize;
        f.masks = c.masks;
        // Four bytes are one whole row of a single pixel at each depth used here: a 16-bit pixel
        // takes two of them and a 24-bit pixel three, the rest being padding.
        f.rows = {1, 2, 3, 4};
        Decoded d = Decode(f.Bytes());
        EXPECT_TRUE(d.data) << c.name;
        EXPECT_EQ(d.layout, c.layout) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
    }
    // An array initialised with too few rows is filled up with zeros by the language, so a layout
    // of 0 would reveal a missing row.
    for (uint32_t r = 0; r < 21; ++r)
        EXPECT_NE(kBmpMaskFormats16[r].layout, 0u);
    EXPECT_EQ(kBmpMaskFormats32[12].componentType, (uint32_t)kType_Packed1010102Unorm);
}

TEST(DtImageBmp, PalettesAndRows) {
    // 1 bit, 33 pixels: file rows of 8 bytes; pixel 32 is bit 7 of byte 4.
    BmpFile one;
    one.bitCount = 1;
    one.width = 33;
    one.height = 1;
    // Palette entries take four bytes, the last of them unused: index 0 is black and index 1
    // white.
    one.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    one.rows = {0x80, 0, 0, 0, 0x80, 0, 0, 0};
    Decoded d = Decode(one.Bytes());
    ASSERT_TRUE(d.data);
    // 33 pixels of 3 bytes: the padding of the file rows must not reach the decoded image.
    ASSERT_EQ(d.pixels.size(), 99u);
    EXPECT_EQ(d.pixels[0], 255);
    EXPECT_EQ(d.pixels[3], 0);
    EXPECT_EQ(d.pixels[96], 255);
    // 4 bits, 9 pixels wide, two rows bottom-up: rows of 8 bytes, flipped into top-down order.
    BmpFile four;
    four.bitCount = 4;
    four.width = 9;
    four.height = 2;
    // Entry i starts with the byte i, so the first byte of a decoded pixel is its palette index
    // and the checks below can be read directly.
    for (int i = 0; i < 16; ++i)
        four.palette.insert(four.palette.end(), {(uint8_t)i, (uint8_t)(i * 2), (uint8_t)(i * 3), 0});
    // The high half of a byte is the left pixel, so 0x12 gives indices 1 and 2. Nine pixels need
    // 36 bits, which puts the ninth in the high half of byte 4 and pads the row to 8 bytes.
    four.rows = {0x12, 0, 0, 0, 0x30, 0, 0, 0, 0x45, 0, 0, 0, 0x60, 0, 0, 0};
    Decoded f = Decode(four.Bytes());
    ASSERT_TRUE(f.data);
    EXPECT_EQ(f.pixels[0], 4);  // top row is the file's second row: index 4 first
    EXPECT_EQ(f.pixels[3], 5);
    EXPECT_EQ(f.pixels[27], 1);  // bottom row: index 1
    // A palette shorter than the bit count allows: entries past it read 0.
    BmpFile shortPalette;
    shortPalette.bitCount = 8;
    shortPalette.width = 4;
    // A single entry, with the pixels right behind it at offset 58 (14 + 40 + 4). Indices 1 and 2
    // in the row therefore have no colour of their own.
    shortPalette.palette = {9, 8, 7, 0};
    shortPalette.rows = {0, 1, 2, 0};
    Decoded s = Decode(shortPalette.Bytes());
    ASSERT_TRUE(s.data);
    EXPECT_EQ(s.pixels, (std::vector<uint8_t>{9, 8, 7, 0, 0, 0, 0, 0, 0, 9, 8, 7}));
    // One pixel wide: a 4-byte file row does not fit the 3-byte image row.
    BmpFile narrow;
    narrow.bitCount = 8;
    narrow.width = 1;
    narrow.palette = std::vector<uint8_t>(8, 1);
    narrow.rows = {0, 0, 0, 0};
    Decoded n = Decode(narrow.Bytes());
    EXPECT_TRUE(n.header);
    EXPECT_FALSE(n.data);
    // This refusal comes from the data pass and writes no message, so callers have to go by the
    // return value.
    EXPECT_TRUE(n.log.empty());
    // Negative width mirrors; 24-bit rows padded to 4 bytes.
    BmpFile mirror;
    mirror.width = -2;
    mirror.height = -1;
    // Pixels 1 and 2 fill six bytes, followed by two of padding. Mirrored, pixel 2 comes first.
    mirror.rows = {1, 1, 1, 2, 2, 2, 0, 0};
    Decoded m = Decode(mirror.Bytes());
    ASSERT_TRUE(m.data);
    EXPECT_EQ(std::vector<uint8_t>(m.pixels.begin(), m.pixels.begin() + 6), (std::vector<uint8_t>{2, 2, 2, 1, 1, 1}));
    // Width 0 passes both passes without pixel bytes.
    BmpFile empty;
    empty.width = 0;
    Decoded e = Decode(empty.Bytes());
    EXPECT_TRUE(e.data);
    EXPECT_TRUE(e.pixels.empty());
}

// Gamma comes from the file only when the header is long enough to hold it and the colour space is
// 0; the other cases get 2.2. The component type follows the gamma: 1.0 gives the plain type, the
// rest the sRGB one.
TEST(DtImageBmp, ColourSpaces) {
    struct Case {
        const char* name;
        uint32_t headerSize, space, greenGamma;
        float gamma;
        uint32_t type;
        size_t lines;
    };
    // The stored gamma is a fixed-point number with 16 fraction bits, so 65536 is 1.0 and 144179
    // about 2.2. The last case sets 65536 too, but Bytes() writes no gamma into a 56-byte header.
    const Case cases[] = {
        {"calibrated 1.0", 108, 0, 65536, 1.0f, kType_Unorm8, 0},
        {"calibrated 2.2", 124, 0, 144179, 144179.0f / 65536.0f, kType_Unorm8Srgb, 0},
        {"sRGB", 108, 0x73524742u, 0, 2.2f, kType_Unorm8Srgb, 0},
        {"embedded profile", 124, 0x4D424544u, 0, 2.2f, kType_Unorm8Srgb, 1},
        {"short header", 56, 0, 65536, 2.2f, kType_Unorm8Srgb, 0},
    };
    for (const Case& c : cases) {
        BmpFile f;
        f.headerSize = c.headerSize;
        f.colourSpace = c.space;
        f.greenGamma = c.greenGamma;
        f.masks = {0, 0, 0, 0};
        f.rows = {1, 2, 3, 0};
        Decoded d = Decode(f.Bytes());
        EXPECT_TRUE(d.data) << c.name;
        // Exact comparison works here: 144179 fits a float without rounding, and dividing by a
        // power of two loses nothing.
        EXPECT_EQ(d.gamma, c.gamma) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        // An embedded profile costs one message but does not stop the decoding.
        EXPECT_EQ(d.log.size(), c.lines) << c.name;
    }
}

}  // namespace

#include <fstream>
#include <iterator>

namespace {

TEST(DtImageBmp, SeedFilesDecode) {
    for (const char* name : {"rgb24_bottomup.bmp", "pal1_33.bmp", "pal4_core12.bmp", "pal8_topdown.bmp", "bf565.bmp",
                             "bgra_v5.bmp", "rgb16_mirrored.bmp"}) {
        std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImageBmp/" + name, std::ios::binary);
        // The extra parentheses round the first argument keep the line from being parsed as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that could not be opened also reads as empty, so a missing seed stops the test
        // here under its own name.
        ASSERT_FALSE(bytes.empty()) << name;
        Decoded d = Decode(bytes);
        EXPECT_TRUE(d.data) << name;
        EXPECT_FALSE(d.pixels.empty()) << name;
    }
}

}  // namespace
