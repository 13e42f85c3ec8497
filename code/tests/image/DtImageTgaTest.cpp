// TGA reader: formats by image type and depth, colour maps, run-length packets, orientation,
// footer gamma, messages and the mended limits, on files built byte by byte.
#include "image/DtImageTga.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// Builds a file front to back in one byte vector: the constructor writes the header and id, and
// later calls append at the end. Callers must therefore add colour-map entries first, then pixel
// data, then the footer.
struct TgaFile {
    std::vector<uint8_t> bytes;

    // Writes 18 header bytes, then the id. The colour-map flag follows mapLength alone, so
    // entryBits can be set while the file still declares no map, which the Messages cases use.
    TgaFile(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor, uint16_t mapFirst = 0,
            uint16_t mapLength = 0, uint8_t entryBits = 0, const std::vector<uint8_t>& id = {}) {
        bytes = {(uint8_t)id.size(), (uint8_t)(mapLength ? 1 : 0), type};
        Put16(mapFirst);
        Put16(mapLength);
        bytes.push_back(entryBits);
        Put16(0);
        Put16(0);
        Put16(w);
        Put16(h);
        bytes.push_back(depth);
        bytes.push_back(descriptor);
        bytes.insert(bytes.end(), id.begin(), id.end());
    }
    // TGA stores numbers low byte first whatever the host order: 40000 (0x9C40) becomes 0x40,
    // 0x9C.
    void Put16(uint16_t v) {
        bytes.push_back((uint8_t)v);
        bytes.push_back((uint8_t)(v >> 8));
    }
    // Returning the object lets calls chain, even on a temporary passed straight to Decode, which
    // lives until that full expression ends.
    TgaFile& Add(const std::vector<uint8_t>& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // An extension area with the gamma ratio, and the footer pointing at it.
    TgaFile& Footer(uint16_t numerator, uint16_t denominator, bool withArea = true) {
        // Taken before the extension is appended, so it is the offset where the area will start.
        // Offset 0 means there is no extension area, and the ratio arguments are then not written
        // at all.
        uint32_t area = withArea ? (uint32_t)bytes.size() : 0;
        if (withArea) {
            // A TGA 2.0 extension area is 495 bytes long, with the gamma numerator at bytes
            // 478-479 and the denominator at 480-481.
            std::vector<uint8_t> extension(495, 0);
            extension[478] = (uint8_t)numerator;
            extension[479] = (uint8_t)(numerator >> 8);
            extension[480] = (uint8_t)denominator;
            extension[481] = (uint8_t)(denominator >> 8);
            Add(extension);
        }
        for (int s = 0; s < 32; s += 8)
            bytes.push_back((uint8_t)(area >> s));
        // The developer directory offset, 0 for none. With the extension offset before it and the
        // 18 signature bytes after it, the footer takes the last 26 bytes of the file.
        Add({0, 0, 0, 0});
        const char* signature = "TRUEVISION-XFILE.";
        bytes.insert(bytes.end(), signature, signature + 17);
        bytes.push_back(0);
        return *this;
    }
};

// Holds copies of everything the tests check, so it outlives the image and stream. The false
// defaults mean data also reads false when the header was rejected and ReadData never ran.
struct Decoded {
    bool header = false, data = false;
    uint32_t layout = 0, type = 0, width = 0, height = 0;
    float gamma = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::string> log;
};

Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    // Must exist before the reader runs so that the messages of both passes reach d.log.
    LogCapture capture;
    SharedRef ref(new DtImageTga());
    DtImageTga* image = ref.As<DtImageTga>();
    MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
    d.header = image->ReadHeader(stream);
    if (d.header)
        d.data = image->ReadData(stream);
    // Copied even after a failed pass, so these fields only say something about the file once
    // header or data has been checked.
    d.layout = image->layout;
    d.type = image->componentType;
    d.width = image->width;
    d.height = image->height;
    d.gamma = image->gamma;
    d.pixels.assign(image->data.begin(), image->data.end());
    d.log = capture.Lines();
    return d;
}

TEST(DtImageTga, Formats) {
    struct Case {
        const char* name;
        uint8_t type, depth, descriptor, entryBits;
        uint32_t layout, componentType;
    };
    // Bit 5 of the descriptor (0x20) means top-down and the low four bits give the alpha depth, so
    // 0x28 is top-down with 8 alpha bits. For mapped images the expected format follows the entry
    // size, not the 8-bit index.
    const Case cases[] = {
        {"32 bits A 0", 2, 32, 0x20, 0, kLayout_BGRA, kType_Unorm8Srgb},
        {"32 bits A 8", 2, 32, 0x28, 0, kLayout_BGRA, kType_Unorm8Srgb},
        {"24 bits", 2, 24, 0x20, 0, kLayout_BGR, kType_Unorm8Srgb},
        {"16 bits A 0", 2, 16, 0x20, 0, kLayout_BGRA, kType_Packed5551Srgb},
        {"15 bits", 2, 15, 0x21, 0, kLayout_BGRA, kType_Packed5551Srgb},
        {"grey A 8", 3, 8, 0x28, 0, kLayout_A, kType_Unorm8},
        {"grey A 0", 3, 8, 0x20, 0, kLayout_L, kType_Unorm8Srgb},
        {"grey 16", 11, 16, 0x20, 0, kLayout_LA, kType_Unorm8Srgb},
        {"mapped 24", 1, 8, 0x20, 24, kLayout_BGR, kType_Unorm8Srgb},
        {"mapped 32", 9, 8, 0x20, 32, kLayout_BGRA, kType_Unorm8Srgb},
        {"mapped 15", 1, 8, 0x20, 15, kLayout_BGR, kType_Packed5551Srgb},
    };
    for (const Case& c : cases) {
        TgaFile f(c.type, 1, 1, c.depth, c.descriptor, 0, c.entryBits ? 1 : 0, c.entryBits);
        // Sixteen zeros are enough for every case: "mapped 32" needs 4 bytes of map, a packet
        // header and an index. In the run-length types a zero packet header means one raw pixel.
        f.Add(std::vector<uint8_t>(16, 0));
        Decoded d = Decode(f.bytes);
        EXPECT_TRUE(d.data) << c.name;
        EXPECT_EQ(d.layout, c.layout) << c.name;
        EXPECT_EQ(d.type, c.componentType) << c.name;
    }
    Decoded empty = Decode(TgaFile(0, 4, 4, 0, 0).bytes);
    EXPECT_TRUE(empty.data);
    EXPECT_EQ(empty.layout, (uint32_t)kLayout_None);
    EXPECT_TRUE(empty.pixels.empty());
    // 40000 is above 32767, so a width read as a signed 16-bit number would come out negative. The
    // row needs 40000 * 3 = 120000 bytes.
    TgaFile wide(2, 40000, 1, 24, 0x20);
    wide.Add(std::vector<uint8_t>(120000, 7));
    Decoded w = Decode(wide.bytes);
    EXPECT_EQ(w.width, 40000u);
    EXPECT_TRUE(w.data);
}

TEST(DtImageTga, Messages) {
    struct Case {
        uint8_t type, depth, descriptor, entryBits;
        const char* line;
    };
    // The low descriptor bits drive most of these failures: 16-bit grey is rejected here with 8
    // alpha bits but accepted in Formats with 0.
    const Case cases[] = {
        {4, 8, 0, 0, "DtImageTga: Unsupported image type."},
        {12, 8, 0, 0, "DtImageTga: Unsupported image type."},
        {1, 16, 0, 24, "DtImageTga: Only 8 bits per pixel are supported for paletted images."},
        {1, 8, 0, 8, "DtImageTga: Unsupported palette entry size."},
        {2, 16, 2, 0, "DtImageTga: Unsupported pixel format (1)."},
        {2, 24, 1, 0, "DtImageTga: Unsupported pixel format (2)."},
        {2, 32, 4, 0, "DtImageTga: Unsupported pixel format (3)."},
        {2, 8, 0, 0, "DtImageTga: Unsupported pixel format (4)."},
        {3, 8, 4, 0, "DtImageTga: Unsupported pixel format (5)."},
        {3, 16, 8, 0, "DtImageTga: Unsupported pixel format (6)."},
        {3, 4, 0, 0, "DtImageTga: Unsupported pixel format (5)."},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(TgaFile(c.type, 2, 2, c.depth, c.descriptor, 0, 0, c.entryBits).bytes);
        EXPECT_FALSE(d.header) << c.line;
        // ASSERT leaves the whole test when the count is wrong, which keeps log[0] from being read
        // on an empty vector.
        ASSERT_EQ(d.log.size(), 1u) << c.line;
        EXPECT_EQ(d.log[0], c.line);
    }
    // 65535 x 65535 pixels of 4 bytes do not fit a 32-bit level.
    Decoded big = Decode(TgaFile(2, 65535, 65535, 32, 0).bytes);
    EXPECT_FALSE(big.header);
    ASSERT_EQ(big.log.size(), 1u);
    EXPECT_EQ(big.log[0], "DtImageTga: Image too large.");
}

TEST(DtImageTga, ColourMaps) {
    // First index 16: index 16 is entry 0, below 16 entry 0, from 16 + length on the last entry.
    TgaFile f(1, 4, 1, 8, 0x20, 16, 2, 24);
    f.Add({1, 2, 3, 4, 5, 6});   // entries 0 and 1 (B, G, R)
    // Less the first index 16, these give entry 0, entry 0 (3 is below the map), entry 1, and
    // entry 1 again (200 is past the end).
    f.Add({16, 3, 17, 200});     // indices
    Decoded d = Decode(f.bytes);
    ASSERT_TRUE(d.data);
    EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6}));
    // Colour-map length 0: both passes succeed, no pixel bytes.
    Decoded none = Decode(TgaFile(1, 2, 2, 8, 0x20, 0, 0, 24).Add({0, 0, 0, 0}).bytes);
    EXPECT_TRUE(none.data);
    EXPECT_TRUE(none.pixels.empty());
    // A colour map in a true-colour file is skipped.
    TgaFile skip(2, 1, 1, 24, 0x20, 0, 2, 24);
    // If the six map bytes were not skipped, the pixel would come out as 9, 9, 9.
    skip.Add({9, 9, 9, 9, 9, 9}).Add({10, 20, 30});
    EXPECT_EQ(Decode(skip.bytes).pixels, (std::vector<uint8_t>{10, 20, 30}));
    // Run-length indices (type 9): a run of three index 17, then one raw index 16.
    TgaFile rle(9, 4, 1, 8, 0x20, 16, 2, 24);
    rle.Add({1, 2, 3, 4, 5, 6}).Add({0x82, 17, 0x00, 16});
    EXPECT_EQ(Decode(rle.bytes).pixels, (std::vector<uint8_t>{4, 5, 6, 4, 5, 6, 4, 5, 6, 1, 2, 3}));
}

TEST(DtImageTga, RunLengthAndOrientation) {
    // 3 x 2 pixels of 24 bits, top-down: raw against run-length packets running across the row end.
    const std::vector<uint8_t> pixels = {1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    TgaFile raw(2, 3, 2, 24, 0x20);
    raw.Add(pixels);
    TgaFile rle(10, 3, 2, 24, 0x20);
    // 0x00 is one raw pixel. 0x82 has the run bit set and a count of 2 + 1 = 3, filling the last
    // two pixels of row 0 and the first of row 1. 0x01 is two raw pixels.
    rle.Add({0x00, 1, 1, 1, 0x82, 2, 2, 2, 0x01, 3, 3, 3, 4, 4, 4});
    Decoded a = Decode(raw.bytes), b = Decode(rle.bytes);
    EXPECT_EQ(a.pixels, pixels);
    EXPECT_EQ(b.pixels, pixels);
    // Bottom-up (bit 5 clear) flips; right-to-left (bit 4) mirrors.
    TgaFile up(2, 3, 2, 24, 0x00);
    up.Add(pixels);
    EXPECT_EQ(Decode(up.bytes).pixels, (std::vector<uint8_t>{2, 2, 2, 3, 3, 3, 4, 4, 4, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
    // 0x30 sets both bits, so the rows stay in place and each one is reversed.
    TgaFile mirrored(2, 3, 2, 24, 0x30);
    mirrored.Add(pixels);
    EXPECT_EQ(Decode(mirrored.bytes).pixels,
              (std::vector<uint8_t>{2, 2, 2, 2, 2, 2, 1, 1, 1, 4, 4, 4, 3, 3, 3, 2, 2, 2}));
    // A short file leaves the missing bytes 0.
    TgaFile shortFile(2, 2, 2, 24, 0x20);
    shortFile.Add({5, 5, 5});
    Decoded s = Decode(shortFile.bytes);
    ASSERT_TRUE(s.data);
    EXPECT_EQ(s.pixels, (std::vector<uint8_t>{5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A tiny file cannot claim a huge level.
    TgaFile tiny(10, 30000, 30000, 32, 0x20);
    tiny.Add({0xFF, 1, 2, 3, 4});
    Decoded t = Decode(tiny.bytes);
    EXPECT_TRUE(t.header);
    EXPECT_FALSE(t.data);
}

TEST(DtImageTga, FooterGamma) {
    struct Case {
        const char* name;
        uint16_t numerator, denominator;
        bool area;
        float gamma;
        uint32_t type;
    };
    // The expected gamma is numerator * 2.2 / denominator: 3/10 gives about 0.66 and a linear
    // type, 22/10 gives about 4.84 and stays sRGB. EXPECT_EQ compares floats exactly, and another
    // order of operations could round differently.
    const Case cases[] = {
        {"1/1", 1, 1, true, 2.2f, kType_Unorm8Srgb},
        {"3/10", 3, 10, true, 3.0f * 2.2f / 10.0f, kType_Unorm8},
        {"22/10", 22, 10, true, 22.0f * 2.2f / 10.0f, kType_Unorm8Srgb},
        {"denominator 0", 3, 0, true, 2.2f, kType_Unorm8Srgb},
        {"extension offset 0", 3, 10, false, 2.2f, kType_Unorm8Srgb},
    };
    for (const Case& c : cases) {
        TgaFile f(2, 1, 1, 24, 0x20);
        f.Add({1, 2, 3}).Footer(c.numerator, c.denominator, c.area);
        Decoded d = Decode(f.bytes);
        EXPECT_TRUE(d.data) << c.name;
        EXPECT_EQ(d.gamma, c.gamma) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
        // The footer gamma changes the reported type, not the stored pixel bytes.
        EXPECT_EQ(d.pixels, (std::vector<uint8_t>{1, 2, 3})) << c.name;
    }
    // 16-bit pixels turn linear too; an extension area past the end of the stream leaves 2.2.
    TgaFile sixteen(2, 1, 1, 16, 0x21);
    sixteen.Add({0, 0x80}).Footer(3, 10);
    EXPECT_EQ(Decode(sixteen.bytes).type, (uint32_t)kType_Packed5551);
    TgaFile past(2, 1, 1, 24, 0x20);
    past.Add({1, 2, 3});
    // Written by hand because Footer can only point at its own area or at 0. The offset is
    // 0x00010000 = 65536, while the whole file is 47 bytes long.
    past.bytes.insert(past.bytes.end(), {0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    const char* signature = "TRUEVISION-XFILE.";
    past.bytes.insert(past.bytes.end(), signature, signature + 17);
    past.bytes.push_back(0);
    Decoded p = Decode(past.bytes);
    EXPECT_TRUE(p.data);
    EXPECT_EQ(p.gamma, 2.2f);
}

}  // namespace

#include <fstream>
#include <iterator>

namespace {

TEST(DtImageTga, SeedFilesDecode) {
    for (const char* name : {"bgr24_raw.tga", "bgra32_rle_bottomup.tga", "mapped24_first16.tga", "mapped15_rle.tga",
                             "rgb16_footer.tga", "grey8_alpha.tga", "grey16_rle.tga"}) {
        // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
        // cannot be opened gives an empty vector, which the ASSERT below reports by name.
        std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImageTga/" + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << name;
        Decoded d = Decode(bytes);
        EXPECT_TRUE(d.data) << name;
        EXPECT_FALSE(d.pixels.empty()) << name;
    }
}

}  // namespace
