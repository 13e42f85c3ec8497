// Block encoders: the fit's documented cases, blocks worked out by hand from the steps, partial
// blocks, NaN inputs, and encode-decode agreement through the entry points.
#include "image/BlockEncoders.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/BlockDecoders.h"
#include "image/GrFormat.h"
#include "image/PixelRows.h"

namespace {

struct ColourBlockFields {
    uint32_t c0, c1, indices;
};

ColourBlockFields Fields(const uint8_t* b) {
    return {(uint32_t)(b[0] | b[1] << 8), (uint32_t)(b[2] | b[3] << 8),
            (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24};
}

uint32_t Index(uint32_t indices, int k) { return (indices >> (2 * k)) & 3; }

TEST(BlockEncoders, SingleColourBlock) {
    std::vector<float> red;
    for (int k = 0; k < 16; ++k)
        red.insert(red.end(), {1.0f, 0.0f, 0.0f});
    uint8_t block[8];
    EncodeBlockDxt1RGB(block, red.data(), 4, 4, 4);
    ColourBlockFields f = Fields(block);
    EXPECT_EQ(f.c0, 0xF800u);
    EXPECT_EQ(f.c1, 0xF800u);
    EXPECT_EQ(f.indices, 0u);
}

TEST(BlockEncoders, AllTransparentIsThreeColourBlackEverywhere) {
    std::vector<float> pixels;
    for (int k = 0; k < 16; ++k)
        pixels.insert(pixels.end(), {0.3f, 0.6f, 0.9f, 0.25f});
    uint8_t block[8];
    EncodeBlockDxt1RGBA(block, pixels.data(), 4, 4, 4);
    ColourBlockFields f = Fields(block);
    EXPECT_EQ(f.c0, 0x0000u);
    EXPECT_EQ(f.c1, 0xFFFFu);
    EXPECT_EQ(f.indices, 0xFFFFFFFFu);
}

TEST(BlockEncoders, OneTransparentPixelMakesThreeColour) {
    std::vector<float> pixels;
    for (int k = 0; k < 16; ++k)
        pixels.insert(pixels.end(), {k / 15.0f, 0.5f, 1.0f - k / 15.0f, k == 5 ? 0.25f : 1.0f});
    uint8_t block[8];
    EncodeBlockDxt1RGBA(block, pixels.data(), 4, 4, 4);
    ColourBlockFields f = Fields(block);
    EXPECT_LE(f.c0, f.c1);
    EXPECT_EQ(Index(f.indices, 5), 3u);
    for (int k = 0; k < 16; ++k)
        if (k != 5) {
            EXPECT_NE(Index(f.indices, k), 3u) << k;
        }
    // A NaN alpha counts as transparent.
    pixels[4 * 9 + 3] = std::nanf("");
    EncodeBlockDxt1RGBA(block, pixels.data(), 4, 4, 4);
    EXPECT_EQ(Index(Fields(block).indices, 9), 3u);
}

// Worked by hand: eight white pixels then eight black. Mean (0.5, 0.5, 0.5), covariance all 4,
// scaled to all 1: roots 3 and 0 (double); axis (1, 1, 1)/sqrt(3); t = +-0.866, mid 0,
// half 0.6495; ends 0.125 -> (4, 8, 4) = 0x2104 and 0.875 -> (27, 55, 27) = 0xDEFB, exchanged for
// four-colour mode; white rounds to index 0, black to 1.
TEST(BlockEncoders, WhiteAndBlackByHand) {
    std::vector<float> pixels;
    for (int k = 0; k < 16; ++k) {
        float v = k < 8 ? 1.0f : 0.0f;
        pixels.insert(pixels.end(), {v, v, v});
    }
    uint8_t block[8];
    EncodeBlockDxt1RGB(block, pixels.data(), 4, 4, 4);
    const uint8_t want[8] = {0xFB, 0xDE, 0x04, 0x21, 0x00, 0x00, 0x55, 0x55};
    EXPECT_EQ(std::memcmp(block, want, 8), 0) << std::hex << Fields(block).c0 << " " << Fields(block).c1 << " "
                                              << Fields(block).indices;
}

// Worked by hand: a pure red ramp 0, 1/3, 2/3, 1 along each row. The axis is (1, 0, 0); t runs
// -0.5 ... 0.5, so half = 0.375 and the ends are red 0.125 and 0.875: R fields 4 and 27 (0x2000,
// 0xD800), exchanged; with half -0.375 the pixels round to x = 3, 2, 1, 0, indices 1, 3, 2, 0.
TEST(BlockEncoders, RedRampByHand) {
    std::vector<float> pixels;
    for (int k = 0; k < 16; ++k)
        pixels.insert(pixels.end(), {(k % 4) / 3.0f, 0.0f, 0.0f});
    uint8_t block[8];
    EncodeBlockDxt1RGB(block, pixels.data(), 4, 4, 4);
    const uint8_t want[8] = {0x00, 0xD8, 0x00, 0x20, 0x2D, 0x2D, 0x2D, 0x2D};
    EXPECT_EQ(std::memcmp(block, want, 8), 0) << std::hex << Fields(block).c0 << " " << Fields(block).c1 << " "
                                              << Fields(block).indices;
}

TEST(BlockEncoders, PartialBlocks) {
    // 5 x 4 RGB image: block column 1 gathers one pixel per row; its 12 outside pixels get index 3.
    std::vector<float> rows(5 * 4 * 3, 0.5f);
    for (int i = 0; i < 4; ++i)
        rows[(i * 5 + 4) * 3] = i / 3.0f;  // column 4 varies, so its block is not one colour
    uint8_t blocks[16];
    EncodePixels(blocks, rows.data(), 16 / 4, 5, 4, kLayout_RGB, kType_Dxt1);
    ColourBlockFields edge = Fields(blocks + 8);
    for (int k = 0; k < 16; ++k) {
        if (k % 4 != 0) {
            EXPECT_EQ(Index(edge.indices, k), 3u) << k;
        }
    }
    EXPECT_EQ(Index(edge.indices, 0), 1u);   // red 0, the low end: colour 1 after the exchange
    EXPECT_EQ(Index(edge.indices, 12), 0u);  // red 1, the high end
    // DXT3: outside pixels store alpha nibble 0; 0.5 -> 8, 1.0 -> 15, -0.2 -> 0.
    std::vector<float> rgba(5 * 4 * 4, 0.5f);
    rgba[4 * 4 + 3] = 1.0f;   // pixel (0, 4)
    rgba[9 * 4 + 3] = -0.2f;  // pixel (1, 4)
    uint8_t dxt3[32];
    EncodePixels(dxt3, rgba.data(), 32 / 4, 5, 4, kLayout_BGRA, kType_Dxt3);
    EXPECT_EQ(dxt3[0], 0x88);
    EXPECT_EQ(dxt3[16 + 0], 0x0F);  // pixel 0 of the edge block 15, pixel 1 outside
    EXPECT_EQ(dxt3[16 + 2], 0x00);  // pixel 4: -0.2 -> 0
    EXPECT_EQ(dxt3[16 + 1], 0x00);
    // 1 x 1: one block, one gathered pixel.
    const float one[3] = {0.0f, 1.0f, 0.0f};
    uint8_t single[8];
    EncodePixels(single, one, 2, 1, 1, kLayout_RGB, kType_Dxt1);
    EXPECT_EQ(Fields(single).c0, 0x07E0u);
}

TEST(BlockEncoders, ChannelBlocks) {
    float values[16], weights[16];
    for (int k = 0; k < 16; ++k) {
        values[k] = k % 2 ? 1.0f : 0.0f;
        weights[k] = 1.0f;
    }
    uint8_t block[8];
    EncodeChannelBlock(block, values, weights);
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 0);
    uint64_t indices = 0;
    for (int i = 0; i < 6; ++i)
        indices |= (uint64_t)block[2 + i] << (8 * i);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ((indices >> (3 * k)) & 7, k % 2 ? 0u : 1u) << k;

    for (int k = 0; k < 16; ++k)
        values[k] = k % 2 ? 0.5f : -1.0f;
    EncodeChannelBlockSigned(block, values, weights);
    EXPECT_EQ(block[0], 64);
    EXPECT_EQ(block[1], 0x81);
    float decoded[16];
    DecodeChannelBlockSigned(decoded, block, 4, 4, 4);
    EXPECT_FLOAT_EQ(decoded[1], 64.0f / 127.0f);
    EXPECT_EQ(decoded[0], -1.0f);

    for (int k = 0; k < 16; ++k)
        values[k] = 0.25f;
    EncodeChannelBlock(block, values, weights);
    EXPECT_EQ(block[0], block[1]);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(block[i], 0) << i;
}

TEST(BlockEncoders, NaNInputsGiveDefinedBlocks) {
    const float nan = std::nanf("");
    std::vector<float> pixels(16 * 4, nan);
    uint8_t block[16];
    EncodeBlockDxt5(block, pixels.data(), 4, 4, 4);
    EncodeBlockDxt3(block, pixels.data(), 4, 4, 4);
    EXPECT_EQ(block[0], 0xFF);  // NaN alpha nibbles give the upper bound
    EncodeBlockDxt1RGB(block, pixels.data(), 4, 4, 4);
    EncodeBlockRgtcSignedx2(block, pixels.data(), 4, 4, 4);
    for (int k = 0; k < 16; k += 3)
        pixels[k] = 0.5f;
    EncodeBlockDxt1RGBA(block, pixels.data(), 4, 4, 4);
    EncodeBlockRgtcx1(block, pixels.data(), 4, 4, 4);
}

TEST(BlockEncoders, RoundTripsThroughTheEntryPoints) {
    // A smooth 8 x 8 grey ramp survives within the fit's precision (the 0.75 inset costs a quarter
    // of each block's half range at its extremes).
    const uint32_t w = 8, h = 8;
    std::vector<float> rgba(w * h * 4);
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) {
            float* p = &rgba[(i * w + j) * 4];
            p[0] = p[1] = p[2] = (i + j) / 14.0f;
            p[3] = (i * w + j) / 63.0f;
        }
    struct Case {
        uint32_t type, layout, blockBytes;
        float tolerance;
    };
    const Case cases[] = {{kType_Dxt1, kLayout_RGBA, 8, 0.0f}, {kType_Dxt5, kLayout_RGBA, 16, 0.1f},
                          {kType_Dxt5Srgb, kLayout_RGBA, 16, 0.1f}, {kType_Dxt3, kLayout_RGBA, 16, 0.1f}};
    for (const Case& c : cases) {
        const uint32_t pitch = w / 4 * c.blockBytes / 4;  // bytes of one row of pixels
        std::vector<uint8_t> blocks(w * h / 16 * c.blockBytes);
        EncodePixels(blocks.data(), rgba.data(), pitch, w, h, c.layout, c.type);
        std::vector<float> back(w * h * 4);
        DecodePixels(back.data(), blocks.data(), pitch, w, h, c.layout, c.type);
        if (c.type == kType_Dxt1)
            continue;  // half the pixels have alpha below 0.5 and come back as transparent black
        for (size_t i = 0; i < back.size(); ++i)
            EXPECT_NEAR(back[i], rgba[i], c.tolerance) << std::hex << c.type << std::dec << " float " << i;
    }
    std::vector<float> rg(w * h * 2);
    for (size_t i = 0; i < rg.size(); ++i)
        rg[i] = (float)(i % 13) / 12.0f * 2.0f - 1.0f;
    std::vector<uint8_t> blocks(w * h);
    EncodePixels(blocks.data(), rg.data(), 8, w, h, kLayout_RG, kType_RgtcSigned);
    std::vector<float> back(rg.size());
    DecodePixels(back.data(), blocks.data(), 8, w, h, kLayout_RG, kType_RgtcSigned);
    for (size_t i = 0; i < rg.size(); ++i)
        EXPECT_NEAR(back[i], rg[i], 0.16f) << i;
}

// Blocks of one colour take a short way to their words; it must give the whole fit's bytes even where
// the colour sits on a rounding edge of its 5- or 6-bit field and the pixels differ by a few ulps
// (the fit's axis then comes from rounding noise and moves its end points by a little).
TEST(BlockEncoders, NearlySolidBlocksAnswerAsTheWholeFit) {
    std::vector<float> levels;
    for (float steps : {31.0f, 63.0f}) {
        for (int k = 0; k <= (int)steps; ++k) {
            const float edge = (k + 0.5f) / steps;  // where the field rounds up to k + 1
            levels.insert(levels.end(), {edge, std::nextafter(edge, 0.0f), std::nextafter(edge, 2.0f)});
        }
    }
    for (int n = 0; n < 256; n += 5)
        levels.push_back(n / 255.0f);
    levels.insert(levels.end(), {0.0f, 1.0f, -0.25f, 1.5f, 3.0e5f, 1e-30f});
    uint32_t state = 12345, mismatches = 0, cases = 0;
    auto next = [&state]() { return state = state * 1664525u + 1013904223u; };
    for (size_t i = 0; i < levels.size(); ++i) {
        for (int shape = 0; shape < 6; ++shape) {
            float colours[16][3], weights[16];
            for (int k = 0; k < 16; ++k) {
                for (int c = 0; c < 3; ++c) {
                    float v = levels[(i + 7 * c) % levels.size()];
                    // 0 exact, 1 and 2 a few ulps of jitter, 3 jitter of 1e-5, 4 one pixel apart, 5 two zero weights
                    if (shape == 1 || shape == 2 || shape == 5) {
                        for (uint32_t s = next() >> 29; s > 0; --s)
                            v = std::nextafter(v, (next() >> 31) ? 4.0e5f : -1.0f);
                    }
                    if (shape == 3)
                        v += ((next() >> 8) / 16777216.0f - 0.5f) * 2e-5f;
                    if (shape == 4 && k == 9)
                        v += 0.02f;
                    colours[k][c] = v;
                }
                weights[k] = shape == 5 && (k == 3 || k == 12) ? 0.0f : 1.0f;
            }
            for (bool fourColour : {true, false}) {
                uint8_t quick[8], whole[8];
                EncodeColorBlock(quick, colours, weights, fourColour);
                FitColorBlock(whole, colours, weights, fourColour);
                ++cases;
                if (std::memcmp(quick, whole, 8) != 0 && ++mismatches <= 5)
                    ADD_FAILURE() << "level " << levels[i] << " shape " << shape << " four " << fourColour;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << cases;
}

}  // namespace
