// DDS reader: header checks, level tables, cubes and arrays, the format tables and the limits,
// on files built word by word.
#include "image/DtImageDds.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "../support/LogCapture.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"

namespace {

// The header is kept as 32-bit words, so tests can change any field by its index: word i lies at
// byte 4 + 4 * i of the file, behind the magic. The second header is written only when dx10 is
// set.
struct DdsFile {
    uint32_t words[31] = {};
    bool dx10 = false;
    uint32_t dx10Words[5] = {};
    std::vector<uint8_t> payload;

    // Fills in the least a plain texture needs. Height comes before width in the words, the
    // reverse of the arguments. With a fourCC of 0 the pixel format stays empty, and the test has
    // to set flags, bit count and masks itself.
    DdsFile(uint32_t w, uint32_t h, uint32_t fourCC) {
        words[0] = 124;
        words[1] = 0x1007;
        words[2] = h;
        words[3] = w;
        words[18] = 32;
        if (fourCC) {
            words[19] = 0x4;
            words[20] = fourCC;
        }
        words[26] = 0x1000;
    }
    // The payload starts at byte 128, or at 148 with the second header. The words are copied as
    // they lie in memory, so the result is a proper DDS file only on a little-endian machine.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(4 + 124 + (dx10 ? 20 : 0));
        const uint32_t magic = FourCC('D', 'D', 'S', ' ');
        std::memcpy(b.data(), &magic, 4);
        std::memcpy(b.data() + 4, words, 124);
        if (dx10)
            std::memcpy(b.data() + 128, dx10Words, 20);
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    }
};

// Keeps the reference instead of copying fields, so that the image stays alive and tests can look
// at its level tables through the arrow operator.
struct Decoded {
    bool header = false, data = false;
    SharedRef ref;
    std::vector<std::string> log;
    DtImageDds* operator->() const { return ref.As<DtImageDds>(); }
};

Decoded Decode(const std::vector<uint8_t>& file) {
    Decoded d;
    LogCapture capture;
    d.ref = SharedRef(new DtImageDds());
    MemoryStream stream(const_cast<uint8_t*>(file.data()), (uint32_t)file.size(), false);
    d.header = d->ReadHeader(stream);
    if (d.header)
        d.data = d->ReadData(stream);
    d.log = capture.Lines();
    return d;
}

// A 256 x 256 DXT1 texture with all nine levels down to 1 x 1. linearSize is stored as given,
// right or wrong; the payload always has the 43704 bytes that the nine levels really need.
DdsFile Dxt1Chain(uint32_t linearSize) {
    DdsFile f(256, 256, FourCC('D', 'X', 'T', '1'));
    f.words[1] |= 0x20000 | 0x80000;
    f.words[4] = linearSize;
    f.words[6] = 9;
    f.words[26] |= 0x8 | 0x400000;
    f.payload.assign(43704, 0x5A);
    return f;
}

TEST(DtImageDds, MipChain) {
    // 32768 is the true size of level 0 and 4096 is too small. Both must lead to the same level
    // table.
    for (uint32_t linear : {32768u, 4096u}) {
        Decoded d = Decode(Dxt1Chain(linear).Bytes());
        ASSERT_TRUE(d.data) << linear;
        EXPECT_EQ(d->dimension, (uint32_t)kDimension_2D);
        EXPECT_EQ(d->faceCount, 1u);
        EXPECT_EQ(d->layout, (uint32_t)kLayout_RGBA);
        EXPECT_EQ(d->componentType, (uint32_t)kType_Dxt1Srgb);
        EXPECT_EQ(d->gamma, 2.2f);
        // DXT1 stores 8 bytes per block of 4 x 4 pixels, so level 0 takes 64 * 64 * 8 = 32768
        // bytes. The levels of 4, 2 and 1 pixels each still need one whole block, which is why 8
        // appears three times.
        EXPECT_EQ(std::vector<uint32_t>(d->levelSize, d->levelSize + 9),
                  (std::vector<uint32_t>{32768, 8192, 2048, 512, 128, 32, 8, 8, 8}));
        EXPECT_EQ(d->data.Count(), 43704u);
        // The pitch is counted per row of pixels, not of blocks: 256 pixels at half a byte are
        // 128. At 1 x 1 the width still counts as a full block of 4, giving 2.
        EXPECT_EQ(d->levelRowPitch[0], 128u);
        EXPECT_EQ(d->levelRowPitch[6], 2u);
        EXPECT_EQ(d->levelRowPitch[8], 2u);
    }
    DdsFile noComplex = Dxt1Chain(32768);
    // A file with several levels must carry both caps bits, 0x8 and 0x400000. Each is removed in
    // turn and has its own message number.
    noComplex.words[26] &= ~0x8u;
    Decoded a = Decode(noComplex.Bytes());
    ASSERT_EQ(a.log.size(), 1u);
    EXPECT_EQ(a.log[0], "DtImageDds: DDS file is ill-formed (1).");
    DdsFile noMip = Dxt1Chain(32768);
    noMip.words[26] &= ~0x400000u;
    Decoded b = Decode(noMip.Bytes());
    ASSERT_EQ(b.log.size(), 1u);
    EXPECT_EQ(b.log[0], "DtImageDds: DDS file is ill-formed (2).");
}

TEST(DtImageDds, CubesAndArrays) {
    DdsFile cube(4, 4, FourCC('D', 'X', 'T', '5'));
    cube.words[27] = 0x200;
    cube.words[26] |= 0x8;
    // Each face is a single DXT5 block of 16 bytes filled with its number, so a wrong face order
    // or step would show in the data check below.
    for (int k = 0; k < 6; ++k)
        cube.payload.insert(cube.payload.end(), 16, (uint8_t)(k + 1));
    Decoded c = Decode(cube.Bytes());
    ASSERT_TRUE(c.data);
    EXPECT_EQ(c->faceCount, 6u);
    EXPECT_EQ(c->levelFaceSize[0], 16u);
    EXPECT_EQ(c->levelSize[0], 96u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(c->data[16 * k], k + 1);
    DdsFile noComplex = cube;
    noComplex.words[26] &= ~0x8u;
    EXPECT_EQ(Decode(noComplex.Bytes()).log, (std::vector<std::string>{"DtImageDds: DDS file is ill-formed (3)."}));

    DdsFile dxCube(4, 4, FourCC('D', 'X', '1', '0'));
    dxCube.dx10 = true;
    dxCube.words[26] |= 0x8;
    dxCube.dx10Words[0] = 28;
    dxCube.dx10Words[1] = 3;
    dxCube.dx10Words[2] = 0x4;
    dxCube.dx10Words[3] = 1;
    EXPECT_EQ(Decode(dxCube.Bytes()).log, (std::vector<std::string>{"DtImageDds: DDS file is ill-formed (4)."}));
    // The cube flag in the second header is not enough by itself: without 0x200 in word 27 the
    // same file was refused just above.
    dxCube.words[27] = 0x200;
    dxCube.payload.assign(6 * 64, 3);
    Decoded dc = Decode(dxCube.Bytes());
    ASSERT_TRUE(dc.data);
    EXPECT_EQ(dc->faceCount, 6u);
    EXPECT_EQ(dc->dimension, (uint32_t)kDimension_Cube);

    // Array layers are held like cube faces, one after another, and faceCount gives their number.
    // Layer 2 is filled with 12, which the last check reads back.
    DdsFile layers(2, 2, FourCC('D', 'X', '1', '0'));
    layers.dx10 = true;
    layers.dx10Words[0] = 28;
    layers.dx10Words[1] = 3;
    layers.dx10Words[3] = 3;
    for (int k = 0; k < 3; ++k)
        layers.payload.insert(layers.payload.end(), 16, (uint8_t)(10 + k));
    Decoded l = Decode(layers.Bytes());
    ASSERT_TRUE(l.data);
    EXPECT_EQ(l->faceCount, 3u);
    EXPECT_EQ(l->LevelData(0, 2)[0], 12);
}

TEST(DtImageDds, FormatTables) {
    struct Case {
        const char* name;
        uint32_t dxgi;
        uint32_t layout, type;
        float gamma;
    };
    const Case cases[] = {
        {"DXGI 28", 28, kLayout_RGBA, kType_Unorm8, 1.0f},
        {"DXGI 29", 29, kLayout_RGBA, kType_Unorm8Srgb, 2.2f},
        {"DXGI 71", 71, kLayout_RGB, kType_Dxt1, 1.0f},
        {"DXGI 72", 72, kLayout_RGBA, kType_Dxt1Srgb, 2.2f},
        {"DXGI 80", 80, kLayout_R, kType_Rgtc, 1.0f},
        {"DXGI 98", 98, kLayout_RGBA, kType_Bptc, 1.0f},
    };
    for (const Case& c : cases) {
        DdsFile f(8, 8, FourCC('D', 'X', '1', '0'));
        f.dx10 = true;
        f.dx10Words[0] = c.dxgi;
        f.dx10Words[1] = 3;
        f.dx10Words[3] = 1;
        // 256 bytes are what 8 x 8 pixels of 4 bytes need. The compressed formats use less of it,
        // and the surplus does not make the reader fail.
        f.payload.assign(256, 1);
        Decoded d = Decode(f.Bytes());
        EXPECT_TRUE(d.data) << c.name;
        EXPECT_EQ(d->layout, c.layout) << c.name;
        EXPECT_EQ(d->componentType, c.type) << c.name;
        EXPECT_EQ(d->gamma, c.gamma) << c.name;
    }
    DdsFile five(8, 8, FourCC('D', 'X', '1', '0'));
    five.dx10 = true;
    five.dx10Words[0] = 5;
    five.dx10Words[1] = 3;
    five.dx10Words[3] = 1;
    EXPECT_EQ(Decode(five.Bytes()).log, (std::vector<std::string>{"DtImageDds: Unsupported pixel format."}));
    // Legacy A8R8G8B8: flags 0x41 match row 29; 0x43 match nothing.
    DdsFile argb(2, 2, 0);
    // Describes the pixel by masks instead of a code: word 19 holds the flags, 21 the bit count,
    // 22 to 25 the masks for red, green, blue and alpha.
    argb.words[19] = 0x41;
    argb.words[21] = 32;
    argb.words[22] = 0xFF0000;
    argb.words[23] = 0xFF00;
    argb.words[24] = 0xFF;
    argb.words[25] = 0xFF000000;
    argb.payload.assign(16, 1);
    Decoded g = Decode(argb.Bytes());
    ASSERT_TRUE(g.data);
    EXPECT_EQ(g->layout, (uint32_t)kLayout_BGRA);
    EXPECT_EQ(g->componentType, (uint32_t)kType_Packed8888Srgb);
    // Only the flags change, so the refusal shows that they are compared as a whole and that the
    // extra bit 0x2 is not ignored.
    argb.words[19] = 0x43;
    EXPECT_EQ(Decode(argb.Bytes()).log, (std::vector<std::string>{"DtImageDds: Unsupported pixel format."}));
    // These three checks tie known entries to their row numbers, so a row added or lost before
    // them is noticed.
    EXPECT_EQ(kDdsDxgiFormats[70].dxgi, 115u);
    EXPECT_EQ(kDdsLegacyFormats[27].layout, (uint32_t)kLayout_RGBA);
    EXPECT_EQ(kDdsFourCCFormats[18].fourCC, 116u);
}

TEST(DtImageDds, Refusals) {
    DdsFile small(4, 4, FourCC('D', 'X', 'T', '1'));
    small.words[18] = 24;
    EXPECT_EQ(Decode(small.Bytes()).log, (std::vector<std::string>{"DtImageDds: This is not a valid DDS file."}));
    struct Case {
        const char* name;
        DdsFile file;
    };
    DdsFile many = Dxt1Chain(32768);
    // The chain itself is valid, so only the level count of 17 can cause the refusal.
    many.words[6] = 17;
    DdsFile noArray(4, 4, FourCC('D', 'X', '1', '0'));
    noArray.dx10 = true;
    // The array size in dx10Words[3] stays 0, which is refused and not read as one layer.
    noArray.dx10Words[0] = 28;
    noArray.dx10Words[1] = 3;
    DdsFile volumeArray(4, 4, FourCC('D', 'X', '1', '0'));
    volumeArray.dx10 = true;
    volumeArray.dx10Words[0] = 28;
    volumeArray.dx10Words[1] = 4;
    volumeArray.dx10Words[3] = 2;
    // 65536 x 65536 pixels of 16 bytes make 2^36 bytes, far beyond a 32-bit size.
    DdsFile huge(65536, 65536, FourCC('D', 'X', '1', '0'));
    huge.dx10 = true;
    huge.dx10Words[0] = 2;
    huge.dx10Words[1] = 3;
    huge.dx10Words[3] = 1;
    for (const DdsFile* f : {&many, &noArray, &volumeArray, &huge}) {
        Decoded d = Decode(f->Bytes());
        EXPECT_FALSE(d.header);
        EXPECT_EQ(d.log, (std::vector<std::string>{"DtImageDds: This is not a valid DDS file."}));
    }
    // A mip-map count of 0 reads as one level.
    DdsFile zero(4, 4, FourCC('D', 'X', 'T', '5'));
    zero.words[1] |= 0x20000;
    zero.payload.assign(16, 0);
    Decoded z = Decode(zero.Bytes());
    EXPECT_TRUE(z.data);
    EXPECT_EQ(z->levelCount, 1u);
    // A pitch below one row gives way to the computed size; a short file gets no buffer.
    DdsFile pitch(4, 4, FourCC('D', 'X', '1', '0'));
    pitch.dx10 = true;
    pitch.dx10Words[0] = 28;
    pitch.dx10Words[1] = 3;
    pitch.dx10Words[3] = 1;
    pitch.words[1] |= 0x8;
    // A row of four pixels needs 16 bytes, so a pitch of 2 cannot be right.
    pitch.words[4] = 2;
    pitch.payload.assign(64, 1);
    Decoded p = Decode(pitch.Bytes());
    ASSERT_TRUE(p.data);
    EXPECT_EQ(p->levelRowPitch[0], 16u);
    EXPECT_EQ(p->levelSize[0], 64u);
    DdsFile truncated(1024, 1024, FourCC('D', 'X', 'T', '5'));
    // Level 0 would need 256 * 256 * 16 = 1048576 bytes, and the file ends after its header. The
    // header pass accepts it, since the length is only tested against the data in the second pass.
    Decoded t = Decode(truncated.Bytes());
    EXPECT_TRUE(t.header);
    EXPECT_FALSE(t.data);
    EXPECT_EQ(t->data.Count(), 0u);
}

}  // namespace

#include <fstream>
#include <iterator>

namespace {

TEST(DtImageDds, SeedFilesDecode) {
    for (const char* name : {"dxt1_8x8_mips.dds", "dxt5_cube_4x4.dds", "dx10_rgba8_array3.dds", "legacy_argb.dds",
                             "bc5_dx10.dds", "volume_r8.dds"}) {
        std::ifstream file(std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/ImageDds/" + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << name;
        Decoded d = Decode(bytes);
        EXPECT_TRUE(d.data) << name;
        // Goes one step further than the return value and asks the image itself whether it holds
        // its data.
        EXPECT_TRUE(d->IsLoaded()) << name;
    }
}

}  // namespace
