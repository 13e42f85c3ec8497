// Block decoders: the palettes of the published formats, sRGB palettes, partial blocks and routing.
#include "image/BlockDecoders.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/GrFormat.h"
#include "image/PixelRows.h"
#include "image/SrgbTransfer.h"

namespace {

// Stores both endpoints and the index word low byte first, so the bytes don't depend on the host's
// byte order. Pixel k reads bits 2k and 2k + 1: an index byte of 0xE4 gives one row the indices 0,
// 1, 2, 3.
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
    return {(uint8_t)c0, (uint8_t)(c0 >> 8), (uint8_t)c1, (uint8_t)(c1 >> 8),
            (uint8_t)indices, (uint8_t)(indices >> 8), (uint8_t)(indices >> 16), (uint8_t)(indices >> 24)};
}

// A channel block whose pixel k has index k mod 8.
std::vector<uint8_t> ChannelBlock(uint8_t c0, uint8_t c1) {
    std::vector<uint8_t> b = {c0, c1};
    // Sixteen 3-bit indices fill exactly the 48 bits after the endpoints. An index may straddle
    // bytes: pixel 2 takes bits 6 to 8.
    uint64_t indices = 0;
    for (int k = 0; k < 16; ++k)
        indices |= (uint64_t)(k % 8) << (3 * k);
    for (int i = 0; i < 6; ++i)
        b.push_back((uint8_t)(indices >> (8 * i)));
    return b;
}

TEST(BlockDecoders, Dxt1Palettes) {
    float rgb[16 * 3];
    // 0xF800 is greater than 0x001F, which selects the four-colour palette; the indices repeat 0
    // to 3, so pixel k must show entry k % 4.
    DecodeBlockDxt1RGB(rgb, ColourBlock(0xF800, 0x001F, 0xE4E4E4E4).data(), 4, 4, 4);
    const float four[4][3] = {{1, 0, 0}, {0, 0, 1}, {2.0f / 3.0f, 0, 1.0f / 3.0f}, {1.0f / 3.0f, 0, 2.0f / 3.0f}};
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(rgb[3 * k + c], four[k % 4][c]) << "pixel " << k;
    EXPECT_EQ(rgb[6], (2.0f * 1.0f + 0.0f) / 3.0f);

    float rgba[16 * 4];
    // With the endpoints exchanged, colour 0 is the smaller and the block is three-colour: index 2
    // is the midpoint and index 3 transparent black.
    DecodeBlockDxt1RGBA(rgba, ColourBlock(0x001F, 0xF800, 0xE4E4E4E4).data(), 4, 4, 4);
    const float three[4][4] = {{0, 0, 1, 1}, {1, 0, 0, 1}, {0.5f, 0, 0.5f, 1}, {0, 0, 0, 0}};
    for (int k = 0; k < 16; ++k)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rgba[4 * k + c], three[k % 4][c]) << "pixel " << k;
    // The RGB decoder has no alpha to clear, but index 3 must still be black. A four-colour
    // reading would give pixel 3 red 2/3 and blue 1/3.
    DecodeBlockDxt1RGB(rgb, ColourBlock(0x001F, 0xF800, 0xE4E4E4E4).data(), 4, 4, 4);
    EXPECT_EQ(rgb[9], 0.0f);
    EXPECT_EQ(rgb[11], 0.0f);
}

TEST(BlockDecoders, Dxt3AndDxt5) {
    // DXT3: colour 0 < colour 1 still four-colour; alpha byte 0xF0: pixel 0 alpha 0, pixel 1 alpha 1.
    std::vector<uint8_t> block = {0xF0, 0, 0, 0, 0, 0, 0, 0xFF};
    std::vector<uint8_t> colour = ColourBlock(0x001F, 0xF800, 0xFFFFFFFF);
    block.insert(block.end(), colour.begin(), colour.end());
    float out[16 * 4];
    DecodeBlockDxt3(out, block.data(), 4, 4, 4);
    EXPECT_EQ(out[0], 2.0f / 3.0f);  // index 3: (p0 + 2 p1) / 3 with p0 blue, p1 red
    EXPECT_EQ(out[2], 1.0f / 3.0f);
    EXPECT_EQ(out[3], 0.0f);
    // Alpha nibbles run low first, so pixel 1 takes the high half of byte 0; pixels 14 and 15
    // share byte 7.
    EXPECT_EQ(out[7], 1.0f);
    EXPECT_EQ(out[4 * 15 + 3], 1.0f);
    EXPECT_EQ(out[4 * 14 + 3], 15.0f / 15.0f);
    // DXT5: alpha from a channel block.
    std::vector<uint8_t> dxt5 = ChannelBlock(255, 0);
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    DecodeBlockDxt5(out, dxt5.data(), 4, 4, 4);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[4 + 3], 0.0f);
    // Pixel 2 has index 2, and 255 > 0 gives steps of sevenths: (6 * 1 + 0) / 7.
    EXPECT_EQ(out[8 + 3], 6.0f / 7.0f);
}

TEST(BlockDecoders, ChannelPalettes) {
    struct Case {
        const char* name;
        uint8_t c0, c1;
        bool isSigned;
        float want[8];
    };
    // The order of the endpoints picks the palette. A larger first one gives six steps between
    // them in sevenths; otherwise there are four steps in fifths, and indices 6 and 7 are the ends
    // of the range. For -127, 127, index 2 is (4 * -1 + 1) / 5 = -0.6.
    const Case cases[] = {
        {"unsigned 255, 0", 255, 0, false, {1, 0, 6 / 7.0f, 5 / 7.0f, 4 / 7.0f, 3 / 7.0f, 2 / 7.0f, 1 / 7.0f}},
        {"unsigned 0, 255", 0, 255, false, {0, 1, 0.2f, 0.4f, 0.6f, 0.8f, 0, 1}},
        {"signed 127, -127", 127, 0x81, true,
         {1, -1, 5 / 7.0f, 3 / 7.0f, 1 / 7.0f, -1 / 7.0f, -3 / 7.0f, -5 / 7.0f}},
        {"signed -127, 127", 0x81, 127, true, {-1, 1, -0.6f, -0.2f, 0.2f, 0.6f, -1, 1}},
    };
    for (const Case& c : cases) {
        float out[16];
        (c.isSigned ? DecodeChannelBlockSigned : DecodeChannelBlock)(out, ChannelBlock(c.c0, c.c1).data(), 4, 4, 4);
        for (int k = 0; k < 16; ++k)
            EXPECT_FLOAT_EQ(out[k], c.want[k % 8]) << c.name << " pixel " << k;
    }
    float out[16];
    // 0x80 is -128 as a signed byte, and the decoder divides by 127 without clamping, so the
    // result lies just below -1.
    DecodeChannelBlockSigned(out, ChannelBlock(0x80, 0).data(), 4, 4, 4);
    EXPECT_EQ(out[0], -128.0f / 127.0f);
    EXPECT_FLOAT_EQ(out[0], -1.0078740f);
}

TEST(BlockDecoders, SrgbPalettesInterpolateBeforeLinearising) {
    float rgb[16 * 3];
    DecodeBlockDxt1SrgbRGB(rgb, ColourBlock(0xF800, 0x001F, 0xE4E4E4E4).data(), 4, 4, 4);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[6], SrgbToLinear(2.0f / 3.0f));
    EXPECT_EQ(rgb[8], SrgbToLinear(1.0f / 3.0f));
    // Linearising the endpoints first would give 2/3 here, whereas the linear value of an encoded
    // 2/3 is about 0.40.
    EXPECT_NE(rgb[6], (2.0f * SrgbToLinear(1.0f) + SrgbToLinear(0.0f)) / 3.0f);
    float rgba[16 * 4];
    DecodeBlockDxt1SrgbRGBA(rgba, ColourBlock(0x001F, 0xF800, 0xFFFFFFFF).data(), 4, 4, 4);
    EXPECT_EQ(rgba[0], 0.0f);
    EXPECT_EQ(rgba[3], 0.0f);
}

TEST(BlockDecoders, PartialBlocksWriteOnlyTheImage) {
    // 6 x 2 RGBA image of DXT5: blocks of 4 x 2 and 2 x 2 pixels; canaries around the rows.
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 2; ++b) {
        std::vector<uint8_t> alpha = ChannelBlock(255, 0);
        std::vector<uint8_t> colour = ColourBlock(0xFFFF, 0, 0);
        blocks.insert(blocks.end(), alpha.begin(), alpha.end());
        blocks.insert(blocks.end(), colour.begin(), colour.end());
    }
    const float canary = -77.0f;
    // Eight guard floats stand on each side of the 48 image floats. A second block written at its
    // full width would run past the last row into the trailing guard.
    std::vector<float> rows(8 + 6 * 2 * 4 + 8, canary);
    // The pitch is per row of pixels: two 16-byte blocks cover four rows, hence 32 / 4.
    DecodePixels(rows.data() + 8, blocks.data(), 32 / 4, 6, 2, kLayout_RGBA, kType_Dxt5);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i], canary);
        EXPECT_EQ(rows[rows.size() - 1 - i], canary);
    }
    for (int p = 0; p < 12; ++p)
        EXPECT_EQ(rows[8 + 4 * p], 1.0f) << "pixel " << p;
}

TEST(BlockDecoders, Routing) {
    const std::vector<uint8_t> block = ColourBlock(0xF800, 0x001F, 0);
    float out[4 * 16];
    const float canary = -5.0f;
    for (uint32_t layout : {(uint32_t)kLayout_BGRA, (uint32_t)kLayout_BGR, (uint32_t)kLayout_L}) {
        // Refilled for each layout, so an unchanged first float shows that this call wrote nothing
        // there.
        std::fill(out, out + 64, canary);
        DecodePixels(out, block.data(), 2, 4, 4, layout, kType_Dxt1);
        EXPECT_EQ(out[0], canary) << std::hex << layout;
    }
    DecodePixels(out, block.data(), 2, 4, 4, kLayout_RGB, kType_Dxt1);
    EXPECT_EQ(out[0], 1.0f);
    const std::vector<uint8_t> channel = ChannelBlock(255, 0);
    std::fill(out, out + 64, canary);
    // A one-channel block is decoded for R but not for A or I, which leave the canary from the
    // fill above in place.
    DecodePixels(out, channel.data(), 2, 4, 4, kLayout_A, kType_Rgtc);
    EXPECT_EQ(out[0], canary);
    DecodePixels(out, channel.data(), 2, 4, 4, kLayout_I, kType_Rgtc);
    EXPECT_EQ(out[0], canary);
    DecodePixels(out, channel.data(), 2, 4, 4, kLayout_R, kType_Rgtc);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    // Two channels: the first from bytes 0-7, the second from bytes 8-15.
    std::vector<uint8_t> two = ChannelBlock(255, 0);
    std::vector<uint8_t> second = ChannelBlock(0, 255);
    two.insert(two.end(), second.begin(), second.end());
    DecodePixels(out, two.data(), 4, 4, 4, kLayout_RG, kType_Rgtc);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    // Pixel 2 has index 2 in both channels, but the opposite endpoint orders give 6/7 in the first
    // and 1/5 in the second, so swapped channels would show.
    EXPECT_EQ(out[4], 6.0f / 7.0f);
    EXPECT_EQ(out[5], 0.2f * 1.0f);
}

}  // namespace
