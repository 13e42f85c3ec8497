// PNG reader: header rules by table, chunk handling, data-pass refusals, the pixel kernels, and
// the mended limits.
#include "image/DtImagePng.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "../support/LogCapture.h"
#include "PngTestFiles.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// Everything a test looks at is copied in here, because the image and its stream are gone once
// Decode returns. A false `data` can mean either that ReadData refused or that it was never run
// after a refused header, so a test that cares checks `header` too.
struct Decoded {
    bool header = false, data = false;
    uint32_t layout = 0, type = 0;
    float gamma = 0.0f;
    std::vector<uint8_t> pixels;
    std::vector<std::string> log;
};

// Runs both passes over one stream, so ReadData goes on from wherever ReadHeader left the
// position. The capture is created before the reader and lives through both passes, so `log` holds
// the lines of either. The fields are copied after a failure as well, which lets tests check that
// a refused file left no pixels behind.
Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    LogCapture capture;
    SharedRef image(new DtImagePng());
    DtImagePng* png = image.As<DtImagePng>();
    MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
    d.header = png->ReadHeader(stream);
    if (d.header)
        d.data = png->ReadData(stream);
    d.layout = png->layout;
    d.type = png->componentType;
    d.gamma = png->gamma;
    d.pixels.assign(png->data.begin(), png->data.end());
    d.log = capture.Lines();
    return d;
}

// An 8-bit file of w x h pixels of the colour type, rows of `value`, filter None.
std::vector<uint8_t> Rows(uint32_t rowBytes, uint32_t h, uint8_t value, uint8_t filter = 0) {
    std::vector<uint8_t> rows;
    for (uint32_t r = 0; r < h; ++r) {
        // Each row starts with its own filter byte, so the result has h * (rowBytes + 1) bytes:
        // Rows(2, 2, 7) gives 0 7 7 0 7 7.
        rows.push_back(filter);
        rows.insert(rows.end(), rowBytes, value);
    }
    return rows;
}

// The gamma is the reciprocal of gAMA / 100000, and the component type follows from gAMA as well:
// 67419 still counts as sRGB while 67420 does not. A gAMA of 0 behaves as if the chunk were
// absent, an sRGB chunk wins over gAMA, and 16-bit samples give gamma 1 whatever the file says.
TEST(DtImagePng, GammaAndTypeRules) {
    struct Case {
        const char* name;
        int gama;  // -1: none
        bool srgb;
        uint8_t depth;
        float gamma;
        uint32_t type;
    };
    // The gammas are compared exactly, so the table spells out the division in floats step by
    // step. A mathematically equal form such as 100000 / 45455 may round to a neighbouring float
    // and fail.
    const Case cases[] = {
        {"gAMA 45455", 45455, false, 8, 1.0f / (45455.0f / 100000.0f), kType_Unorm8Srgb},
        {"gAMA 67419", 67419, false, 8, 1.0f / (67419.0f / 100000.0f), kType_Unorm8Srgb},
        {"gAMA 67420", 67420, false, 8, 1.0f / (67420.0f / 100000.0f), kType_Unorm8},
        {"gAMA 100000", 100000, false, 8, 1.0f, kType_Unorm8},
        {"gAMA 0", 0, false, 8, 2.2f, kType_Unorm8Srgb},
        {"none", -1, false, 8, 2.2f, kType_Unorm8Srgb},
        {"sRGB with gAMA 100000", 100000, true, 8, 2.2f, kType_Unorm8Srgb},
        {"16 bits", 45455, false, 16, 1.0f, kType_Unorm16},
        {"16 bits with sRGB", -1, true, 16, 1.0f, kType_Unorm16},
    };
    for (const Case& c : cases) {
        PngFileBuilder b;
        b.Ihdr(2, 2, c.depth, 0);
        // The sRGB chunk is written ahead of gAMA, so the case with both shows that a later gAMA
        // does not replace what sRGB has set.
        if (c.srgb)
            b.Chunk("sRGB", {0});
        if (c.gama >= 0)
            b.Gama((uint32_t)c.gama);
        // Two grey pixels take 2 * depth / 8 bytes: 2 at 8 bits and 4 at 16 bits.
        b.Idat(PngFileBuilder::Compress(Rows(2 * c.depth / 8, 2, 7))).Iend();
        Decoded d = Decode(b.bytes);
        EXPECT_TRUE(d.data) << c.name;
        EXPECT_EQ(d.gamma, c.gamma) << c.name;
        EXPECT_EQ(d.type, c.type) << c.name;
    }
    // The table expects values from a formula; this literal pins the result by itself, 1 / 0.45455
    // being about 2.19998.
    PngFileBuilder b;
    b.Ihdr(1, 1, 8, 0).Gama(45455).Idat(PngFileBuilder::Compress(Rows(1, 1, 0))).Iend();
    EXPECT_NEAR(Decode(b.bytes).gamma, 2.19998f, 1e-5f);
}

// The layout shows whether a tRNS was taken: it turns L into LA and RGB into RGBA, while a chunk
// of the wrong length leaves the layout alone. Such a chunk is no failure, so each case of the
// table still has to deliver its data.
TEST(DtImagePng, ChunkHandling) {
    const std::vector<uint8_t> greyRows = PngFileBuilder::Compress(Rows(2, 2, 128));
    struct Case {
        const char* name;
        PngFileBuilder file;
        uint32_t layout;
    };
    auto grey = [&](std::vector<uint8_t> trns) {
        PngFileBuilder b;
        b.Ihdr(2, 2, 8, 0).Chunk("tRNS", trns).Idat(greyRows).Iend();
        return b;
    };
    auto rgb = [&](std::vector<uint8_t> trns) {
        PngFileBuilder b;
        b.Ihdr(2, 2, 8, 2).Chunk("tRNS", trns).Idat(PngFileBuilder::Compress(Rows(6, 2, 1))).Iend();
        return b;
    };
    // The palettes go in before tRNS, since the number of alpha values is measured against the
    // palette accepted by then. An empty `trns` still writes a chunk, of length 0. Each pixel has
    // index 1, so it shows the second palette entry.
    auto indexed = [&](std::vector<std::vector<uint8_t>> pltes, std::vector<uint8_t> trns) {
        PngFileBuilder b;
        b.Ihdr(2, 2, 8, 3);
        for (auto& p : pltes)
            b.Chunk("PLTE", p);
        b.Chunk("tRNS", trns).Idat(PngFileBuilder::Compress(Rows(2, 2, 1))).Iend();
        return b;
    };
    const std::vector<uint8_t> twoEntries = {10, 20, 30, 40, 50, 60};
    // 771 bytes are 257 entries, one more than an 8-bit index can reach, and 10 bytes are no whole
    // number of three-byte entries. Both palettes are passed over without blocking the valid one
    // behind them.
    const Case cases[] = {
        {"grey tRNS of 2 bytes", grey({0, 128}), kLayout_LA},
        {"grey tRNS of 1 byte skipped", grey({0}), kLayout_L},
        {"RGB tRNS of 6 bytes", rgb({0, 1, 0, 1, 0, 1}), kLayout_RGBA},
        {"RGB tRNS of 4 bytes skipped", rgb({0, 1, 0, 1}), kLayout_RGB},
        {"palette tRNS as long as the palette", indexed({twoEntries}, {1, 2}), kLayout_RGBA},
        {"palette tRNS one value too long", indexed({twoEntries}, {1, 2, 3}), kLayout_RGB},
        {"PLTE of 771 bytes skipped", indexed({std::vector<uint8_t>(771, 9), twoEntries}, {}), kLayout_RGBA},
        {"PLTE of 10 bytes skipped", indexed({std::vector<uint8_t>(10, 9), twoEntries}, {5}), kLayout_RGBA},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.file.bytes);
        EXPECT_TRUE(d.data) << c.name;
        EXPECT_EQ(d.layout, c.layout) << c.name;
    }
    // The skipped 771-byte PLTE does not colour the pixels; the later one does.
    Decoded later = Decode(indexed({std::vector<uint8_t>(771, 9), twoEntries}, {}).bytes);
    // Index 1 of the later palette has red 40; the skipped one would have given 9.
    EXPECT_EQ(later.pixels[0], 40);
    // A grey image with a PLTE ignores it; gAMA after an indexed image's PLTE is ignored.
    PngFileBuilder g;
    g.Ihdr(2, 2, 8, 0).Chunk("PLTE", twoEntries).Idat(greyRows).Iend();
    EXPECT_EQ(Decode(g.bytes).layout, (uint32_t)kLayout_L);
    PngFileBuilder i;
    // Had the gAMA of 100000 been taken, the gamma would be 1 instead of the default 2.2.
    i.Ihdr(2, 2, 8, 3).Chunk("PLTE", twoEntries).Gama(100000).Idat(PngFileBuilder::Compress(Rows(2, 2, 0))).Iend();
    EXPECT_EQ(Decode(i.bytes).gamma, 2.2f);
    // Wrong CRCs everywhere decode the same.
    PngFileBuilder good, bad;
    bad.wrongCrc = true;
    for (PngFileBuilder* b : {&good, &bad})
        b->Ihdr(2, 2, 8, 0).Gama(45455).Chunk("tEXt", {'a', 0, 'b'}).Idat(greyRows).Iend();
    Decoded a = Decode(good.bytes), b = Decode(bad.bytes);
    EXPECT_TRUE(b.data);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.gamma, b.gamma);
    // No IEND, and chunks after IEND.
    PngFileBuilder noEnd;
    // The scan runs into the end of the file here, which is enough once an IDAT has been gathered.
    noEnd.Ihdr(2, 2, 8, 0).Idat(greyRows);
    EXPECT_TRUE(Decode(noEnd.bytes).data);
    PngFileBuilder after;
    after.Ihdr(2, 2, 8, 0).Idat(greyRows).Iend().Chunk("zzzz", {1, 2, 3});
    EXPECT_TRUE(Decode(after.bytes).data);
}

TEST(DtImagePng, DataRefusals) {
    const std::vector<uint8_t> z = PngFileBuilder::Compress(Rows(2, 2, 128));
    // Two IDAT runs: only the first is gathered.
    PngFileBuilder split;
    // The same two halves are used twice: with a tEXt between them the gathered data stops halfway
    // through the zlib stream, while back to back they join into the whole one. The second file
    // proves that the split itself does no harm.
    std::vector<uint8_t> first(z.begin(), z.begin() + z.size() / 2), second(z.begin() + z.size() / 2, z.end());
    split.Ihdr(2, 2, 8, 0).Idat(first).Chunk("tEXt", {'x', 0}).Idat(second).Iend();
    EXPECT_FALSE(Decode(split.bytes).data);
    PngFileBuilder joined;
    joined.Ihdr(2, 2, 8, 0).Idat(first).Idat(second).Iend();
    EXPECT_TRUE(Decode(joined.bytes).data);
    // zlib headers.
    struct Header {
        uint8_t cmf, flg;
        bool ok;
    };
    // Read as a big-endian number, the two bytes must be a multiple of 31: 0x789C is 31 * 996, and
    // 0x789D is one more. 0x799C names method 9 instead of deflate. 0x78BB is 31 * 997 and passes
    // that check, but its bit 0x20 asks for a preset dictionary.
    for (Header h : {Header{0x78, 0x9C, true}, Header{0x78, 0x9D, false}, Header{0x79, 0x9C, false},
                     Header{0x78, 0xBB, false}}) {
        // Only the two header bytes change, so the deflate data behind them stays valid and a
        // refusal can come from the header alone.
        std::vector<uint8_t> data = z;
        data[0] = h.cmf;
        data[1] = h.flg;
        PngFileBuilder b;
        b.Ihdr(2, 2, 8, 0).Idat(data).Iend();
        EXPECT_EQ(Decode(b.bytes).data, h.ok) << std::hex << (int)h.cmf << " " << (int)h.flg;
    }
    // Interlaced: false without a line.
    PngFileBuilder inter;
    inter.Ihdr(2, 2, 8, 0, 1).Idat(z).Iend();
    Decoded d = Decode(inter.bytes);
    EXPECT_FALSE(d.header);
    EXPECT_TRUE(d.log.empty());
    // An unknown filter type in the last row.
    std::vector<uint8_t> rows = Rows(2, 2, 1);
    // The rows are 0 1 1 0 1 1, so index 3 is the filter byte of the second row; 5 is the first
    // value past the defined types 0 to 4.
    rows[3] = 5;
    PngFileBuilder filt;
    filt.Ihdr(2, 2, 8, 0).Idat(PngFileBuilder::Compress(rows)).Iend();
    EXPECT_FALSE(Decode(filt.bytes).data);
    // An IDAT cut short by the end of the stream.
    PngFileBuilder cut;
    cut.Ihdr(2, 2, 8, 0).Idat(z);
    // Without an IEND the file ends in the four CRC bytes of the IDAT, so cutting six also takes
    // its last two data bytes and the stored length reaches past the end.
    cut.bytes.resize(cut.bytes.size() - 6);
    EXPECT_FALSE(Decode(cut.bytes).data);
}

// Each refusal in the header pass gives exactly one line. A file without a usable IHDR, whether it
// is no PNG, empty or has an IHDR of the wrong length, ends in the bit depth message; there is no
// message of its own for these.
TEST(DtImagePng, Messages) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* line;
    };
    PngFileBuilder depth3, colour5, forbidden, sixteenIndexed, wideIhdr;
    depth3.Ihdr(1, 1, 3, 0).Iend();
    colour5.Ihdr(1, 1, 8, 5).Iend();
    forbidden.Ihdr(1, 1, 4, 2).Iend();
    sixteenIndexed.Ihdr(1, 1, 16, 3).Iend();
    wideIhdr.Chunk("IHDR", std::vector<uint8_t>(14, 1)).Iend();
    const Case cases[] = {
        {"bit depth 3", depth3.bytes, "DtImagePng: Unsupported bit depth."},
        {"colour type 5", colour5.bytes, "DtImagePng: Unsupported color type."},
        {"RGB of 4 bits", forbidden.bytes, "DtImagePng: Unsupported bit depth."},
        {"indexed of 16 bits", sixteenIndexed.bytes, "DtImagePng: Unsupported bit depth."},
        {"IHDR of 14 bytes", wideIhdr.bytes, "DtImagePng: Unsupported bit depth."},
        {"no PNG at all", std::vector<uint8_t>(40, 'x'), "DtImagePng: Unsupported bit depth."},
        {"empty stream", {}, "DtImagePng: Unsupported bit depth."},
    };
    for (const Case& c : cases) {
        Decoded d = Decode(c.file);
        EXPECT_FALSE(d.header) << c.name;
        // The assertion stops the test before log[0] is read from an empty list.
        ASSERT_EQ(d.log.size(), 1u) << c.name;
        EXPECT_EQ(d.log[0], c.line) << c.name;
    }
}

TEST(DtImagePng, Limits) {
    // Extents beyond 2^31 - 1 and sizes beyond 32 bits fail the header.
    PngFileBuilder huge, wide;
    huge.Ihdr(0x80000000u, 1, 8, 0).Iend();
    // 70000 * 70000 * 4 bytes are 19,600,000,000, well past 32 bits, although each extent is fine
    // by itself.
    wide.Ihdr(70000, 70000, 8, 6).Iend();
    EXPECT_FALSE(Decode(huge.bytes).header);
    EXPECT_FALSE(Decode(wide.bytes).header);
    // A 100-byte file cannot ask for a huge buffer: far more output than deflate gives.
    PngFileBuilder big;
    // 900,000,000 bytes of grey fit in 32 bits, so the header passes. The data pass has to compare
    // that size with the few compressed bytes, since deflate cannot expand by more than about 1032
    // to 1, and has to refuse before it creates the pixels.
    big.Ihdr(30000, 30000, 8, 0).Idat(PngFileBuilder::Compress(Rows(2, 2, 0))).Iend();
    Decoded d = Decode(big.bytes);
    EXPECT_TRUE(d.header);
    EXPECT_FALSE(d.data);
    EXPECT_TRUE(d.pixels.empty());
    // A chunk length above 2^31 - 1 ends the scan where it stands.
    PngFileBuilder longChunk;
    longChunk.Ihdr(2, 2, 8, 0);
    // The length is written by hand to get a value that does not match any real data. Added to a
    // 32-bit position, 0xFFFFFFF0 would wrap and land 16 bytes back.
    PngFileBuilder::Put32(longChunk.bytes, 0xFFFFFFF0u);
    longChunk.bytes.insert(longChunk.bytes.end(), {'t', 'E', 'X', 't', 0, 0, 0, 0});
    EXPECT_FALSE(Decode(longChunk.bytes).data);
    // An indexed image without a palette fails the data pass; indices past the palette read black.
    PngFileBuilder noPalette;
    noPalette.Ihdr(2, 2, 8, 3).Idat(PngFileBuilder::Compress(Rows(2, 2, 0))).Iend();
    EXPECT_FALSE(Decode(noPalette.bytes).data);
    PngFileBuilder pastPalette;
    // The row is the filter byte 0 and the indices 0 and 200, while the palette has one entry. The
    // first pixel gets that entry and the second gets 0 0 0.
    pastPalette.Ihdr(2, 1, 8, 3).Chunk("PLTE", {1, 2, 3}).Idat(PngFileBuilder::Compress({0, 0, 200})).Iend();
    Decoded p = Decode(pastPalette.bytes);
    ASSERT_TRUE(p.data);
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{1, 2, 3, 0, 0, 0}));
}

TEST(DtImagePng, FiltersAndKernels) {
    // Paeth ties through the filter: row 0 = (10, 0 ...) style predictions checked by hand.
    // Stride 1: row 0 "None" 10 10; row 1 Paeth with x 0 0: byte 0 (a=0,u=10,c=0) -> u = 10;
    // byte 1: a=10, u=10, c=10 -> a = 10.
    std::vector<uint8_t> out(4, 0);
    const uint8_t filtered[] = {0, 10, 10, 4, 0, 0};
    ASSERT_TRUE(PngUnfilterRows(out.data(), filtered, 2, 2, 2, 1));
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 10, 10, 10}));
    // a = 5, u = 20, c = 10 gives u (pb = pc = 5, pa = 10).
    const uint8_t tie[] = {0, 10, 20, 4, 5, 0};
    ASSERT_TRUE(PngUnfilterRows(out.data(), tie, 2, 2, 2, 1));
    EXPECT_EQ(out[3], 20);
    // First row: Up copies, Average adds a / 2, Paeth acts as Sub.
    const uint8_t first[] = {3, 10, 10};
    ASSERT_TRUE(PngUnfilterRows(out.data(), first, 2, 1, 2, 1));
    // Byte 0 has neither a left nor an upper neighbour and stays 10; byte 1 is 10 + 10 / 2 = 15.
    EXPECT_EQ(out[1], 15);
    const uint8_t paethFirst[] = {4, 10, 10};
    ASSERT_TRUE(PngUnfilterRows(out.data(), paethFirst, 2, 1, 2, 1));
    // With no row above, u and c are 0 and the predictor picks a, so byte 1 is 10 + 10 = 20.
    EXPECT_EQ(out[1], 20);
    const uint8_t unknown[] = {0, 1, 1, 5, 1, 1};
    EXPECT_FALSE(PngUnfilterRows(out.data(), unknown, 2, 2, 2, 1));

    // A 1-bit row of width 10 takes 2 bytes; pixel 8 is bit 7 of the second byte.
    std::vector<uint8_t> row = {0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    // The expansion works in place: the buffer has the length of the expanded row, with the packed
    // bits in its first bytes. The last argument is the distance between expanded rows.
    PngExpandGrey1(row.data(), 10, 1, 10);
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 255, 0}));
    // Grey is scaled so that the largest sample becomes 255: 2-bit values by 85 (2 * 85 = 170) and
    // 4-bit values by 17 (7 * 17 = 119). The sample sits in the top bits of its byte.
    std::vector<uint8_t> two = {0x80, 0};  // 2-bit grey 2 -> 170
    PngExpandGrey2(two.data(), 1, 1, 2);
    EXPECT_EQ(two[0], 170);
    std::vector<uint8_t> four = {0x70, 0};  // 4-bit grey 7 -> 119
    PngExpandGrey4(four.data(), 1, 1, 2);
    EXPECT_EQ(four[0], 119);
    std::vector<uint8_t> word = {0x12, 0x34};
    PngSwapSamples16(word.data(), 1, 1, 2);
    uint16_t value;
    // The value is read back in the order of the host, so on a little-endian machine the two bytes
    // must have changed places.
    std::memcpy(&value, word.data(), 2);
    EXPECT_EQ(value, 0x1234);
    // Two grey bytes sit at the front of a buffer with room for two LA pixels. The one equal to
    // the key 128 gets alpha 0 and the other 255.
    std::vector<uint8_t> keyed = {128, 7, 0, 0};
    PngKeyAlphaGrey8(keyed.data(), 2, 1, 4, 128);
    EXPECT_EQ(keyed, (std::vector<uint8_t>{128, 0, 7, 255}));
    // Two packed RGB pixels with room for two RGBA ones, hence the row distance of 16 bytes. The
    // second pixel differs from the key in one sample only, and that is enough to keep it opaque.
    uint16_t rgb16[8] = {1, 2, 3, 1, 2, 4, 0, 0};
    const uint16_t key[3] = {1, 2, 3};
    PngKeyAlphaRgb16(reinterpret_cast<uint8_t*>(rgb16), 2, 1, 16, key);
    EXPECT_EQ(rgb16[3], 0);
    EXPECT_EQ(rgb16[7], 65535);
}

// The key is given in samples of the file's own depth, while the pixels come out scaled to 8 bits.
// A 2-bit key of 2 must match the pixel that becomes 170, so comparing the raw key with the scaled
// grey would miss it.
TEST(DtImagePng, GreyKeysBelowEightBits) {
    struct Case {
        uint8_t depth;
        uint16_t key;
        uint8_t sampleBits;  // the row's first byte
        uint8_t grey, alpha;
    };
    const Case cases[] = {{1, 1, 0x80, 255, 0}, {1, 1, 0x00, 0, 255}, {2, 2, 0x80, 170, 0}, {4, 7, 0x70, 119, 0}};
    for (const Case& c : cases) {
        PngFileBuilder b;
        // The key takes two bytes, most significant first, even for depths below 8.
        b.Ihdr(1, 1, c.depth, 0).Chunk("tRNS", {(uint8_t)(c.key >> 8), (uint8_t)c.key});
        b.Idat(PngFileBuilder::Compress({0, c.sampleBits})).Iend();
        Decoded d = Decode(b.bytes);
        ASSERT_TRUE(d.data) << (int)c.depth;
        EXPECT_EQ(d.layout, (uint32_t)kLayout_LA);
        EXPECT_EQ(d.pixels, (std::vector<uint8_t>{c.grey, c.alpha})) << (int)c.depth;
    }
}

}  // namespace

#include <fstream>
#include <iterator>

namespace {

// Only success is checked here, not the pixels; the files cover all five colour types in several
// depths.
TEST(DtImagePng, SeedFilesDecode) {
    for (const char* name : {"grey1_10x3.png", "grey4_trns.png", "rgb8_gama.png", "rgb16_key.png", "palette2_trns.png",
                             "palette8.png", "greyalpha16_srgb.png", "rgba8_paeth.png"}) {
        std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImagePng/" + name, std::ios::binary);
        // The extra parentheses keep the line from being parsed as a function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A missing file reads as empty, so this reports it by name instead of as a decoding
        // failure.
        ASSERT_FALSE(bytes.empty()) << name;
        Decoded d = Decode(bytes);
        EXPECT_TRUE(d.data) << name;
    }
}

}  // namespace
