// Packed row kernels: field lists, small floats, shared exponent, exhaustive 16-bit and small-float
// round trips, margins, and routing on the type alone.
#include "image/PixelRowsPacked.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "image/GrFormat.h"
#include "image/HalfFloat.h"
#include "image/PixelRows.h"

namespace {

// Checks the packed pixel formats bit for bit, mostly through the generic EncodePixels and
// DecodePixels entry points with one pixel per call. The two helpers turn floats into an integer
// word and a word back into floats, so tables can state expected bits and a decoded word can be
// fed straight back into an encode. The tables pin rounding, clamping, wrapping and NaN results,
// the loops show that stored words survive decode and encode, and the last test calls one row
// decoder directly to see its margins.
struct PackedType {
    const char* name;
    uint32_t type;
    uint32_t bytes, fields;
};

// Packs one pixel and returns its bytes as a little-endian number, the lowest address in the
// lowest bits. The vector must hold as many floats as the type has components, since only its
// pointer is passed on.
uint64_t Encode(uint32_t type, std::vector<float> x) {
    uint8_t out[8] = {};
    EncodePixels(out, x.data(), 8, 1, 1, kLayout_RGBA, type);
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w |= (uint64_t)out[i] << (8 * i);
    // Keeps only the bytes that belong to the pixel. An 8-byte pixel gets its own mask because
    // shifting a 64-bit value by 64 is undefined; a 2-byte pixel gives (1 << 16) - 1 = 0xFFFF.
    return w & (PixelByteSize(kLayout_RGBA, type) == 8 ? ~0ull : (1ull << (8 * PixelByteSize(kLayout_RGBA, type))) - 1);
}

// Reverse of Encode: spreads the word over eight bytes, lowest first, and unpacks one pixel. The
// result has one float per component of the type, which is just what Encode needs to pack it
// again.
std::vector<float> Decode(uint32_t type, uint64_t w) {
    uint8_t in[8];
    for (int i = 0; i < 8; ++i)
        in[i] = (uint8_t)(w >> (8 * i));
    std::vector<float> x(PackedComponentCount(type));
    DecodePixels(x.data(), in, 8, 1, 1, kLayout_RGBA, type);
    return x;
}

TEST(PixelRowsPacked, EncodingLists) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<float> x;
        uint64_t word;
    };
    // Fields fill from the low bits up: 332 with 0.5 gives 0.5 * 7 + 0.5 = 4 twice and 0.5 * 3 +
    // 0.5 = 2, so 4 | 4 << 3 | 2 << 6 = 0xA4. The one-bit alpha behaves as truncation followed by
    // keeping the low bit, hence 0.999 and 2 give 0 but -1 gives 1. Stencil 300.7 wraps to 300 -
    // 256 = 44 = 0x2C. The smallest 11-bit float is 2^-20, so 2^-21 is a tie that goes to the even
    // code 0, and the cases after it fix how much more is needed to reach 1.
    const Case cases[] = {
        {"332 halves", kType_Packed332, {0.5f, 0.5f, 0.5f}, 0xA4},
        {"332 bounds", kType_Packed332, {2.0f, nan, -1.0f}, 0x3F},
        {"4444 halves", kType_Packed4444, {0.5f, 0.5f, 0.5f, 0.5f}, 0x8888},
        {"5551 alpha 1", kType_Packed5551, {0, 0, 0, 1.0f}, 0x8000},
        {"5551 alpha 0.999", kType_Packed5551, {0, 0, 0, 0.999f}, 0},
        {"5551 alpha 2", kType_Packed5551, {0, 0, 0, 2.0f}, 0},
        {"5551 alpha -1", kType_Packed5551, {0, 0, 0, -1.0f}, 0x8000},
        {"5551 0.5 in 5 bits", kType_Packed5551, {0.5f, 0, 0, 0}, 16},
        {"565 red", kType_Packed565, {1, 0, 0}, 0x001F},
        {"565 green", kType_Packed565, {0, 1, 0}, 0x07E0},
        {"565 sRGB 0.5", kType_Packed565Srgb, {0.5f, 0.5f, 0.5f}, 23 | 46 << 5 | 23 << 11},
        {"8888", kType_Packed8888, {1, 0.5f, 0, 1}, 0xFF0080FF},
        {"8888 sRGB linear alpha", kType_Packed8888Srgb, {0.5f, 0, 1, 0.5f}, 0x80FF00BB},
        {"1010102 int -1", kType_Packed1010102Int, {-1, 0, 0, 0}, 0x000003FF},
        {"1010102 int alpha -1", kType_Packed1010102Int, {0, 0, 0, -1}, 0xC0000000},
        {"1010102 int 1024 wraps in place", kType_Packed1010102Int, {1024, 5, 0, 0}, 5 << 10},
        {"1010102 int NaN", kType_Packed1010102Int, {nan, 1, 0, 0}, 1 << 10},
        {"1010102 uint 1023", kType_Packed1010102Uint, {1023, 1024, 0, 3}, 0xC00003FF},
        {"1010102 snorm -1", kType_Packed1010102Snorm, {-1, 0, 0, 0}, 0x201},
        {"1010102 snorm 1", kType_Packed1010102Snorm, {1, 0, 0, 1}, 0x400001FF},
        {"1010102 snorm alpha -1", kType_Packed1010102Snorm, {0, 0, 0, -1}, 0xC0000000},
        {"1010102 unorm", kType_Packed1010102Unorm, {1, 0, 0, 1}, 0xC00003FF},
        {"depth24 stencil8", kType_PackedDepth24Stencil8, {1.0f, 300.7f}, 0x2CFFFFFF},
        {"depth24 NaN", kType_PackedDepth24Stencil8, {nan, inf}, 0x00FFFFFF},
        {"float 1", kType_PackedFloat111110, {1, 1, 1}, 0x3C0 | 0x3C0 << 11 | (uint64_t)0x1E0 << 22},
        {"float 65024", kType_PackedFloat111110, {65024.0f, 0, 0}, 0x7BF},
        {"float 100000", kType_PackedFloat111110, {100000.0f, 0, 0}, 0x7C0},
        {"float inf and NaN", kType_PackedFloat111110, {inf, nan, nan}, 0xFFFFFFFF},
        {"float -NaN", kType_PackedFloat111110, {-nan, 0, 0}, 0x7FF},
        {"float negatives", kType_PackedFloat111110, {-5.0f, -0.0f, -inf}, 0},
        {"float 2^-21 tie", kType_PackedFloat111110, {std::ldexp(1.0f, -21), 0, 0}, 0},
        {"float 2^-21 (1 + 127 * 2^-23)", kType_PackedFloat111110,
         {std::ldexp(1.0f + 127.0f * std::ldexp(1.0f, -23), -21), 0, 0}, 0},
        {"float 2^-21 (1 + 2^-16)", kType_PackedFloat111110, {std::ldexp(1.0f + std::ldexp(1.0f, -16), -21), 0, 0}, 1},
        {"shared (1, 0.5, 0.25)", kType_PackedSharedExp9995, {1, 0.5f, 0.25f}, 256 | 128 << 9 | 64 << 18 | 16u << 27},
        {"shared zeros", kType_PackedSharedExp9995, {0, 0, 0}, 0},
        {"shared (1e9, -3, NaN)", kType_PackedSharedExp9995, {1e9f, -3, nan}, 511 | 31u << 27},
        {"shared inf", kType_PackedSharedExp9995, {inf, 0, 0}, 511 | 31u << 27},
        {"depth32f", kType_PackedDepth32FStencil8, {0.75f, 200, 5}, 0x000005C83F400000ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encode(c.type, c.x), c.word) << c.name << std::hex << " got 0x" << Encode(c.type, c.x);
}

TEST(PixelRowsPacked, DecodingLists) {
    struct Case {
        const char* name;
        uint32_t type;
        uint64_t word;
        std::vector<float> x;
    };
    // Signed fields are sign-extended and not clamped: 10-bit 0x200 is -512, which as snorm
    // becomes -512 / 511, and the 2-bit alpha 0b10 becomes -2. Code 1 of a small float is 2^-20 in
    // the 11-bit fields but 2^-19 in the 10-bit one, which has one mantissa bit less. A shared
    // exponent of 16 scales by 2^(16 - 24), so 128 decodes to 0.5.
    const Case cases[] = {
        {"4444", kType_Packed4444, 0x8421, {1 / 15.0f, 2 / 15.0f, 4 / 15.0f, 8 / 15.0f}},
        {"4444 field 7", kType_Packed4444, 7, {7 / 15.0f, 0, 0, 0}},
        {"5551 alpha", kType_Packed5551, 0x8000, {0, 0, 0, 1}},
        {"565 sRGB white", kType_Packed565Srgb, 0xFFFF, {1, 1, 1}},
        {"1010102 int", kType_Packed1010102Int, 0xC0000200, {-512, 0, 0, -1}},
        {"1010102 int -1", kType_Packed1010102Int, 0x3FF, {-1, 0, 0, 0}},
        {"1010102 snorm", kType_Packed1010102Snorm, 0x80000200, {-512 / 511.0f, 0, 0, -2}},
        {"depth24", kType_PackedDepth24Stencil8, 0x2CFFFFFF, {1.0f, 44.0f}},
        {"small float 1", kType_PackedFloat111110, 1 | 1 << 11 | 1 << 22,
         {std::ldexp(1.0f, -20), std::ldexp(1.0f, -20), std::ldexp(1.0f, -19)}},
        {"small float inf", kType_PackedFloat111110, 0x7C0, {INFINITY, 0, 0}},
        {"shared", kType_PackedSharedExp9995, 128 | 16u << 27, {0.5f, 0, 0}},
        {"shared top", kType_PackedSharedExp9995, 511 | 31u << 27, {65408, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<float> x = Decode(c.type, c.word);
        // A wrong component count has to stop the test here, because the loop below indexes both
        // vectors by the decoded size.
        ASSERT_EQ(x.size(), c.x.size()) << c.name;
        for (size_t k = 0; k < x.size(); ++k)
            EXPECT_EQ(x[k], c.x[k]) << c.name << " component " << k;
    }
}

TEST(PixelRowsPacked, RoundTrips) {
    // Every 16-bit word of the 16-bit types decodes and encodes back to itself.
    for (uint32_t type : {(uint32_t)kType_Packed4444, (uint32_t)kType_Packed5551, (uint32_t)kType_Packed5551Srgb,
                          (uint32_t)kType_Packed565, (uint32_t)kType_Packed565Srgb}) {
        // Exhaustive, so a rounding slip in a single code of a field is found, including those of
        // the sRGB variants that pass through the approximated curve twice.
        for (uint64_t w = 0; w < 65536; ++w)
            ASSERT_EQ(Encode(type, Decode(type, w)), w) << std::hex << type << " " << w;
    }
    for (uint64_t w = 0; w < 256; ++w)
        ASSERT_EQ(Encode(kType_Packed332, Decode(kType_Packed332, w)), w) << w;
    // Every finite small float, in every field.
    for (uint32_t f = 0; f < 0x7C0; ++f) {
        // The bound 0x7C0 is exponent 31 with an empty mantissa, the 11-bit infinity, so f stays
        // finite in the two low fields.
        uint64_t w = f | (uint64_t)f << 11;
        // The third field has only 10 bits and its infinity is 0x3E0; a larger f would be
        // non-finite there or run past bit 31, so the field stays zero.
        if (f < 0x3E0)
            w |= (uint64_t)f << 22;
        ASSERT_EQ(Encode(kType_PackedFloat111110, Decode(kType_PackedFloat111110, w)), w) << std::hex << f;
    }
    // Any 8-byte depth-stencil pixel, NaN depths included.
    for (uint64_t w : {0x000005C83F400000ull, 0xFFFFFFFF7FC00001ull, 0x123456787F800001ull, 0xFEDCBA9880000000ull})
        EXPECT_EQ(Encode(kType_PackedDepth32FStencil8, Decode(kType_PackedDepth32FStencil8, w)), w) << std::hex << w;
    // These words set fields to mixed patterns, to all ones, and to full outer fields around empty
    // middle ones.
    for (uint64_t w : {0x12345678ull, 0xFFFFFFFFull, 0xC00003FFull}) {
        EXPECT_EQ(Encode(kType_Packed8888Srgb, Decode(kType_Packed8888Srgb, w)), w) << std::hex << w;
        EXPECT_EQ(Encode(kType_Packed1010102Int, Decode(kType_Packed1010102Int, w)), w) << std::hex << w;
        EXPECT_EQ(Encode(kType_Packed1010102Uint, Decode(kType_Packed1010102Uint, w)), w) << std::hex << w;
        EXPECT_EQ(Encode(kType_Packed1010102Unorm, Decode(kType_Packed1010102Unorm, w)), w) << std::hex << w;
    }
}

TEST(PixelRowsPacked, MarginsAndLayoutIndependence) {
    // Width 2 in padded 6: two copies of pixel 0 on the left, of pixel 1 on the right.
    const uint16_t stored[2] = {0x001F, 0xF800};
    // Six padded pixels of three floats, plus one float behind them that shows whether the decoder
    // writes past the padded row.
    float rows[6 * 3 + 1];
    rows[18] = -1.0f;
    DecodeRowsPacked565(rows, reinterpret_cast<const uint8_t*>(stored), 4, 6, 2, 1);
    // Source pixel expected at each padded position: two left copies, the two real pixels, two
    // right copies.
    const int pixel[6] = {0, 0, 0, 1, 1, 1};
    for (int p = 0; p < 6; ++p) {
        // Pixel 0 is pure red and pixel 1 pure blue, so channels 0 and 2 tell which source pixel
        // was copied.
        EXPECT_EQ(rows[3 * p], pixel[p] == 0 ? 1.0f : 0.0f) << p;
        EXPECT_EQ(rows[3 * p + 2], pixel[p] == 1 ? 1.0f : 0.0f) << p;
    }
    EXPECT_EQ(rows[18], -1.0f);
    // The same floats encode to the same words whatever the layout, kLayout_None included.
    const float x[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    uint8_t a[4] = {}, b[4] = {};
    // The four values differ, so a red and blue swap caused by the BGR layout would change the
    // word.
    EncodePixels(a, x, 4, 1, 1, kLayout_BGR, kType_Packed4444);
    EncodePixels(b, x, 4, 1, 1, kLayout_None, kType_Packed4444);
    EXPECT_EQ(std::memcmp(a, b, 4), 0);
}

}  // namespace
