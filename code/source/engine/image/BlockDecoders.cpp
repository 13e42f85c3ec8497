// Block decoders: palettes from the endpoints, then one palette entry per pixel inside the image.
#include "image/BlockDecoders.h"

#include "image/BlockCodec.h"
#include "image/GrFormat.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"
#include "image/SrgbTransfer.h"

namespace {

// RGBA palette of a colour block; three-colour mode only for DXT1 blocks with colour 0 <= colour 1.
void ColourPalette(const uint8_t* block, bool dxt1, bool srgb, float palette[4][4]) {
    // The block opens with two little-endian 5:6:5 colours; the pixel indices follow at byte 4.
    const uint32_t words[2] = {LoadLE16(block), LoadLE16(block + 2)};
    float p[2][3];
    for (int e = 0; e < 2; ++e) {
        // Each field is divided by its own maximum, so 0xF800 becomes red 31/31 = 1 with green and
        // blue 0.
        p[e][0] = (float)(words[e] >> 11) / 31.0f;
        p[e][1] = (float)((words[e] >> 5) & 63) / 63.0f;
        p[e][2] = (float)(words[e] & 31) / 31.0f;
    }
    // The packed words are compared, not the expanded colours, so the order in which an encoder
    // stored the endpoints selects the mode.
    const bool fourColour = !dxt1 || words[0] > words[1];
    for (int c = 0; c < 3; ++c) {
        palette[0][c] = p[0][c];
        palette[1][c] = p[1][c];
        if (fourColour) {
            // Entries 2 and 3 lie at one and two thirds of the way: endpoints 0 and 0.9 give 0.3
            // and 0.6.
            palette[2][c] = (2.0f * p[0][c] + p[1][c]) / 3.0f;
            palette[3][c] = (p[0][c] + 2.0f * p[1][c]) / 3.0f;
        } else {
            palette[2][c] = (p[1][c] + p[0][c]) * 0.5f;
            palette[3][c] = 0.0f;
        }
    }
    for (int e = 0; e < 4; ++e) palette[e][3] = 1.0f;
    // Only entry 3 of a three-colour block is transparent. Callers that copy three floats drop
    // this alpha and see plain black.
    if (!fourColour) palette[3][3] = 0.0f;
    if (srgb) {  // interpolated in sRGB space, then linearised; black stays 0
        // The loop stops at three components because alpha is linear already.
        for (int e = 0; e < 4; ++e)
            for (int c = 0; c < 3; ++c) palette[e][c] = SrgbToLinear(palette[e][c]);
    }
}

// Writes `floats` components of the palette entry of every pixel inside the image, pixels `pixelFloats` apart.
void WriteColourPixels(float* destination, const uint8_t* block, const float palette[4][4], uint32_t floats,
                       uint32_t pixelFloats, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    // Sixteen 2-bit indices, row by row from the lowest bits: row 1, column 2 is pixel 6, at shift
    // 12.
    const uint32_t indices = LoadLE32(block + 4);
    // BlockSpan clips blocks that hang over the edge: in an image 5 wide, the second block has one
    // column left and writes only that. Without the clip, pixels would land in the next row or
    // past the buffer.
    for (uint32_t u = 0; u < BlockSpan(rowsLeft); ++u) {
        for (uint32_t v = 0; v < BlockSpan(columnsLeft); ++v) {
            const float* entry = palette[(indices >> (2 * (4 * u + v))) & 3];
            // Widening u first keeps the whole offset in size_t, so large images do not overflow
            // 32 bits.
            float* out = destination + ((size_t)u * stride + v) * pixelFloats;
            // When floats is less than pixelFloats the remaining components stay untouched, which
            // lets DecodeDxtAlpha fill in alpha separately.
            for (uint32_t c = 0; c < floats; ++c) out[c] = entry[c];
        }
    }
}

// The component count is also the pixel spacing, so the output is packed without gaps: three
// floats a pixel or four.
template <uint32_t floats, bool srgb>
void DecodeDxt1(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    float palette[4][4];
    ColourPalette(block, true, srgb, palette);
    WriteColourPixels(destination, block, palette, floats, floats, stride, columnsLeft, rowsLeft);
}

// One channel into component `offset` of pixels `pixelFloats` apart.
template <bool isSigned>
void DecodeChannel(float* destination, const uint8_t* block, uint32_t pixelFloats, uint32_t stride,
                   uint32_t columnsLeft, uint32_t rowsLeft) {
    float c0, c1;
    bool eightValues;
    if (isSigned) {
        c0 = (float)(int8_t)block[0] / 127.0f;
        c1 = (float)(int8_t)block[1] / 127.0f;
        // The signed form must compare as signed: bytes 0x01 and 0xFF are 1 and -1 and give eight
        // values, where an unsigned comparison would give six.
        eightValues = (int8_t)block[0] > (int8_t)block[1];
    } else {
        c0 = (float)block[0] / 255.0f;
        c1 = (float)block[1] / 255.0f;
        eightValues = block[0] > block[1];
    }
    float palette[8] = {c0, c1};
    if (eightValues) {
        // The weights sum to 7: entry 2 is (6 * c0 + 1 * c1) / 7 and entry 7 is (1 * c0 + 6 * c1)
        // / 7.
        for (int e = 2; e < 8; ++e) palette[e] = ((float)(8 - e) * c0 + (float)(e - 1) * c1) / 7.0f;
    } else {
        // Here just four entries are interpolated, with weights summing to 5, from (4 * c0 + c1) /
        // 5 to (c0 + 4 * c1) / 5. The last two are fixed at the ends of the range, so a block can
        // hit them exactly whatever its endpoints are.
        for (int e = 2; e < 6; ++e) palette[e] = ((float)(6 - e) * c0 + (float)(e - 1) * c1) / 5.0f;
        palette[6] = isSigned ? -1.0f : 0.0f;
        palette[7] = 1.0f;
    }
    // Six bytes hold sixteen 3-bit indices. The last starts at bit 45, so the shifts need a 64-bit
    // word.
    const uint64_t indices = LoadWordLE(block + 2, 6);
    for (uint32_t u = 0; u < BlockSpan(rowsLeft); ++u)
        for (uint32_t v = 0; v < BlockSpan(columnsLeft); ++v)
            destination[((size_t)u * stride + v) * pixelFloats] = palette[(indices >> (3 * (4 * u + v))) & 7];
}

// Reads sixteen stored 4-bit alphas with no palette, low nibble first. Row 1, column 1 is k = 5,
// the high nibble of byte 2; a nibble of 15 gives 1 and 0 gives 0.
void DecodeAlphaNibbles(float* destination, const uint8_t* block, uint32_t pixelFloats, uint32_t stride,
                        uint32_t columnsLeft, uint32_t rowsLeft) {
    for (uint32_t u = 0; u < BlockSpan(rowsLeft); ++u) {
        for (uint32_t v = 0; v < BlockSpan(columnsLeft); ++v) {
            uint32_t k = 4 * u + v;
            uint32_t nibble = (block[k / 2] >> (4 * (k & 1))) & 15;
            destination[((size_t)u * stride + v) * pixelFloats] = (float)nibble / 15.0f;
        }
    }
}

// DXT3 and DXT5: alpha half, then a colour half read as four-colour whatever the endpoint order.
template <bool explicitAlpha, bool srgb>
void DecodeDxtAlpha(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                    uint32_t rowsLeft) {
    float palette[4][4];
    // The colour half sits behind the 8 alpha bytes. The srgb choice reaches this palette alone,
    // so alpha is never linearised.
    ColourPalette(block + 8, false, srgb, palette);
    // Writes three of every four floats; the alpha call below starts at destination + 3 and fills
    // the fourth.
    WriteColourPixels(destination, block + 8, palette, 3, 4, stride, columnsLeft, rowsLeft);
    if (explicitAlpha)
        DecodeAlphaNibbles(destination + 3, block, 4, stride, columnsLeft, rowsLeft);
    else
        DecodeChannel<false>(destination + 3, block, 4, stride, columnsLeft, rowsLeft);
}

// Two independent 8-byte channel blocks, interleaved by a spacing of 2 floats. Each half picks its
// own eight- or six-value mode.
template <bool isSigned>
void DecodeRgtc2(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    DecodeChannel<isSigned>(destination, block, 2, stride, columnsLeft, rowsLeft);
    DecodeChannel<isSigned>(destination + 1, block + 8, 2, stride, columnsLeft, rowsLeft);
}

}  // namespace

// Takes the 8-byte colour half itself, not the whole 16-byte block, so the caller skips the alpha
// half. It reads four-colour mode whatever the endpoint order and writes three packed floats a
// pixel.
void DecodeColorBlock(float* d, const uint8_t* b, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    float palette[4][4];
    ColourPalette(b, false, false, palette);
    WriteColourPixels(d, b, palette, 3, 3, stride, columnsLeft, rowsLeft);
}

// As DecodeColorBlock, but the finished palette is linearised, so the four entries are converted
// once instead of each pixel.
void DecodeColorBlockSrgb(float* d, const uint8_t* b, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    float palette[4][4];
    ColourPalette(b, false, true, palette);
    WriteColourPixels(d, b, palette, 3, 3, stride, columnsLeft, rowsLeft);
}

// Alpha half on its own: one float a pixel, where DecodeDxtAlpha spaces the same values four
// apart.
void DecodeExplicitAlpha(float* d, const uint8_t* b, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    DecodeAlphaNibbles(d, b, 1, stride, columnsLeft, rowsLeft);
}

// Serves any single-channel block of this form, and is also the kernel of the one-channel RGTC
// rows below.
void DecodeChannelBlock(float* d, const uint8_t* b, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    DecodeChannel<false>(d, b, 1, stride, columnsLeft, rowsLeft);
}

// In six-value mode index 6 means -1 here, where the unsigned form gives 0.
void DecodeChannelBlockSigned(float* d, const uint8_t* b, uint32_t stride, uint32_t columnsLeft, uint32_t rowsLeft) {
    DecodeChannel<true>(d, b, 1, stride, columnsLeft, rowsLeft);
}

// With no alpha in the output, index 3 of a three-colour block comes out as black.
void DecodeBlockDxt1RGB(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxt1<3, false>(d, b, s, c, r);
}
// Keeps the palette's alpha, so the same index 3 pixel becomes 0, 0, 0, 0.
void DecodeBlockDxt1RGBA(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxt1<4, false>(d, b, s, c, r);
}
void DecodeBlockDxt1SrgbRGB(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxt1<3, true>(d, b, s, c, r);
}
void DecodeBlockDxt1SrgbRGBA(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxt1<4, true>(d, b, s, c, r);
}
// The first template argument selects the alpha half: true reads explicit nibbles, false the
// interpolated channel block used for DXT5.
void DecodeBlockDxt3(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxtAlpha<true, false>(d, b, s, c, r);
}
void DecodeBlockDxt3Srgb(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxtAlpha<true, true>(d, b, s, c, r);
}
void DecodeBlockDxt5(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxtAlpha<false, false>(d, b, s, c, r);
}
void DecodeBlockDxt5Srgb(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeDxtAlpha<false, true>(d, b, s, c, r);
}
void DecodeBlockRgtcx2(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeRgtc2<false>(d, b, s, c, r);
}
void DecodeBlockRgtcSignedx2(float* d, const uint8_t* b, uint32_t s, uint32_t c, uint32_t r) {
    DecodeRgtc2<true>(d, b, s, c, r);
}

// Wraps a block kernel in the shared row iteration. N must equal the floats the kernel writes per
// pixel and Bytes its stored block size, since both set where the next block is read and written;
// a mismatch would misplace every block after the first.
#define DEFINE_BLOCK_DECODE_ROWS(Name, Block, N, Bytes)                                                        \
    void DecodeRows##Name(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width, \
                          uint32_t height) {                                                                   \
        DecodeBlockRowsOf<Block, N, Bytes>(rows, source, pitch, padded, width, height);                        \
    }

// Formats with one 8-byte half pass 8, those with two halves 16. The pitch counts a single pixel
// row, a quarter of a block row: tightly stored DXT1 of width 8 has 16 bytes per block row and
// pitch 4.
DEFINE_BLOCK_DECODE_ROWS(Dxt1RGB, DecodeBlockDxt1RGB, 3, 8)
DEFINE_BLOCK_DECODE_ROWS(Dxt1RGBA, DecodeBlockDxt1RGBA, 4, 8)
DEFINE_BLOCK_DECODE_ROWS(Dxt1SrgbRGB, DecodeBlockDxt1SrgbRGB, 3, 8)
DEFINE_BLOCK_DECODE_ROWS(Dxt1SrgbRGBA, DecodeBlockDxt1SrgbRGBA, 4, 8)
DEFINE_BLOCK_DECODE_ROWS(Dxt3, DecodeBlockDxt3, 4, 16)
DEFINE_BLOCK_DECODE_ROWS(Dxt3Srgb, DecodeBlockDxt3Srgb, 4, 16)
DEFINE_BLOCK_DECODE_ROWS(Dxt5, DecodeBlockDxt5, 4, 16)
DEFINE_BLOCK_DECODE_ROWS(Dxt5Srgb, DecodeBlockDxt5Srgb, 4, 16)
DEFINE_BLOCK_DECODE_ROWS(Rgtcx1, DecodeChannelBlock, 1, 8)
DEFINE_BLOCK_DECODE_ROWS(Rgtcx2, DecodeBlockRgtcx2, 2, 16)
DEFINE_BLOCK_DECODE_ROWS(RgtcSignedx1, DecodeChannelBlockSigned, 1, 8)
DEFINE_BLOCK_DECODE_ROWS(RgtcSignedx2, DecodeBlockRgtcSignedx2, 2, 16)

namespace {

// Passes width as the padded width too, so output rows are packed with no gap and edge blocks rely
// on the clipping in the kernels. A layout without a kernel leaves rows untouched and reports
// nothing.
void DecodeByLayoutChoice(PixelRowDecoder one, PixelRowDecoder two, bool rgtc, float* rows, const uint8_t* source,
                          uint32_t pitch, uint32_t width, uint32_t height, uint32_t layout) {
    PixelRowDecoder kernel = BlockKernelForLayout(one, two, rgtc, layout);
    if (kernel) kernel(rows, source, pitch, width, width, height);
}

}  // namespace

// The layout fixes the output size: rows needs width * height * 3 floats for RGB and * 4 for RGBA.
void DecodeBlocksDxt1(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout) {
    DecodeByLayoutChoice(DecodeRowsDxt1RGB, DecodeRowsDxt1RGBA, false, rows, source, pitch, width, height, layout);
}

void DecodeBlocksDxt1Srgb(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                          uint32_t layout) {
    DecodeByLayoutChoice(DecodeRowsDxt1SrgbRGB, DecodeRowsDxt1SrgbRGBA, false, rows, source, pitch, width, height,
                         layout);
}

// Writes one float a pixel for L and R, two for LA and RG; the grey and red layouts share kernels
// because the stored blocks are alike.
void DecodeBlocksRgtc(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                      uint32_t layout) {
    DecodeByLayoutChoice(DecodeRowsRgtcx1, DecodeRowsRgtcx2, true, rows, source, pitch, width, height, layout);
}

// Same layout choice as DecodeBlocksRgtc, but the results can be negative.
void DecodeBlocksRgtcSigned(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout) {
    DecodeByLayoutChoice(DecodeRowsRgtcSignedx1, DecodeRowsRgtcSignedx2, true, rows, source, pitch, width, height,
                         layout);
}
