// Packed mipmap rows and packers: the writer lists, the reader lists, read-and-write-back, and the
// two 10-10-10-2 packers that differ from the vertex attribute ones on purpose.
#include "image/MipRowsPacked.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "image/GrFormat.h"
#include "image/HalfFloat.h"
#include "image/VertexAttribute.h"

namespace {

// Checks the packed pixel readers and writers through one pair of function pointer types, so a
// single set of tests serves every format. Write turns a list of floats into a word and Read turns
// a word back into floats. The tests compare each direction with listed results, then chain the
// two to see which words survive a round trip. Packers that share a name with the vertex attribute
// ones are called directly at the end.
typedef void (*MipReader)(float*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*MipWriter)(uint8_t*, const float*, uint32_t, uint32_t, uint32_t, uint32_t);

// One format under test. The tests rely on bytes and fields being right: bytes decides how much of
// the output Write looks at, and fields sizes the buffer that a reader fills.
struct Member {
    const char* name;
    MipReader read;
    MipWriter write;
    uint32_t bytes, fields;
};

// Builds the printed name and both function names from one token, so a reader cannot be paired
// with the writer of another format.
#define MEMBER(Name, Bytes, Fields) {#Name, ReadMipRows##Name, WriteMipRows##Name, Bytes, Fields}
const Member k332 = MEMBER(Packed332, 1, 3);
const Member k4444 = MEMBER(Packed4444, 2, 4);
const Member k5551 = MEMBER(Packed5551, 2, 4);
const Member k5551Srgb = MEMBER(Packed5551Srgb, 2, 4);
const Member k565 = MEMBER(Packed565, 2, 3);
const Member k565Srgb = MEMBER(Packed565Srgb, 2, 3);
const Member k8888 = MEMBER(Packed8888, 4, 4);
const Member k8888Srgb = MEMBER(Packed8888Srgb, 4, 4);
const Member kInt = MEMBER(Packed1010102Int, 4, 4);
const Member kUint = MEMBER(Packed1010102Uint, 4, 4);
const Member kSnorm = MEMBER(Packed1010102Snorm, 4, 4);
const Member kUnorm = MEMBER(Packed1010102Unorm, 4, 4);
const Member kD24S8 = MEMBER(PackedDepth24Stencil8, 4, 2);
const Member kSmall = MEMBER(PackedFloat111110, 4, 3);
const Member kShared = MEMBER(PackedSharedExp9995, 4, 3);
const Member kD32S8 = MEMBER(PackedDepth32FStencil8, 8, 3);

uint64_t Write(const Member& m, std::vector<float> x) {
    // Eight bytes hold the widest word, that of PackedDepth32FStencil8.
    uint8_t out[8] = {};
    m.write(out, x.data(), 8, 1, 1, 1);
    uint64_t w = 0;
    for (uint32_t i = 0; i < m.bytes; ++i)
        w |= (uint64_t)out[i] << (8 * i);
    return w;
}

// The counterpart of Write: spreads the word over bytes, lowest first, and returns one float per
// field. For narrower formats the upper bytes are just zero.
std::vector<float> Read(const Member& m, uint64_t w) {
    uint8_t in[8];
    for (uint32_t i = 0; i < 8; ++i)
        in[i] = (uint8_t)(w >> (8 * i));
    std::vector<float> x(m.fields);
    m.read(x.data(), in, 8, 1, 1, 1);
    return x;
}

// The listed words pin how each format rounds and handles values out of range. Packed4444 rounds
// to nearest and clamps: 0.5 * 15 = 7.5 becomes 8, and NaN becomes 15. The integer formats
// truncate and keep the low bits, so 1024 in a ten-bit field gives 0. The one-bit field of
// Packed5551 likewise keeps the lowest bit of the truncated value: 1.7 gives 1 and 2.0 gives 0.
TEST(MipRowsPacked, WriterLists) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // 2^-20 is the smallest step of the two 11-bit floats, and 2^-21 is the tie below it that
    // rounds to 0. The 10-bit float has one fraction bit less, so there 2^-20 is already the tie.
    const float p21 = std::ldexp(1.0f, -21), p20 = std::ldexp(1.0f, -20);
    struct Case {
        const Member& m;
        std::vector<float> x;
        uint64_t word;
    };
    // In PackedSharedExp9995 the largest value sets the exponent and the fields are truncated:
    // next to 1.0, 0.3 * 256 = 76.8 is stored as 76. The Snorm rows add 0.5 and then truncate
    // toward zero, so -1 gives -510.5 and is stored as -510, or 0x202.
    const Case cases[] = {
        {k332, {0.5f, 0.5f, 0.5f}, 0xA4},
        {k4444, {0.5f, 0.5f, 0.5f, 0.5f}, 0x8888},
        {k565, {1, 0, 0}, 0x001F},
        {k565, {0, 1, 0}, 0x07E0},
        {k8888, {1, 0.5f, 0, 1}, 0xFF0080FF},
        {k4444, {2.0f, inf, nan, -2.0f}, 0x0FFF},
        {k5551, {0, 0, 0, 0.99f}, 0},
        {k5551, {0, 0, 0, 1.0f}, 0x8000},
        {k5551, {0, 0, 0, 1.7f}, 0x8000},
        {k5551, {0, 0, 0, 2.0f}, 0},
        {k5551, {0, 0, 0, 3.0f}, 0x8000},
        {k5551, {0, 0, 0, -1.0f}, 0x8000},
        {k5551Srgb, {0.5f, 0, 0, 0}, 23},
        {k565Srgb, {0, 0.5f, 0}, 46 << 5},
        {k8888Srgb, {0.5f, 0, 0, 0.5f}, 0x800000BB},
        {kInt, {-1, 0, 0, 0}, 0x000003FF},
        {kInt, {-1, -1, -1, -1}, 0xFFFFFFFF},
        {kInt, {511.9f, -512, 3.7f, -1}, 0xC03801FF},
        {kUint, {1024, -1, 0, 4}, 1023 << 10},
        {kSnorm, {-1, 0, 0, 0}, 0x00000202},
        {kSnorm, {-1.0f / 511, -2.0f / 511, 0, 0}, 0x3FF << 10},
        {kSnorm, {-0.5f, 0.25f, 0, -1}, 0x00020301},
        {kSnorm, {0, 0, 0, 0.5f}, 0x40000000},
        {kSnorm, {0, 0, 0, 1.0f}, 0x40000000},
        {kSnorm, {0, 0, 0, -1.5f}, 0xC0000000},
        {kUnorm, {1, 0, 0, 1}, 0xC00003FF},
        {kUnorm, {0.5f, 0.5f, 0.5f, 0.5f}, 512 | 512 << 10 | 512 << 20 | 2u << 30},
        {kD24S8, {1.0f, 255}, 0xFFFFFFFF},
        {kD24S8, {0.5f, 1}, 0x01800000},
        {kSmall, {1, 1, 1}, 0x781E03C0},
        {kSmall, {0.5f, 2.0f, 0.25f}, 0x68200380},
        {kSmall, {65024, 0, 65024}, 0x7BF | 0x3E0u << 22},
        {kSmall, {65279, 65280, 0}, 0x7BF | 0x7C0 << 11},
        {kSmall, {-1.0f, -inf, -0.0f}, 0},
        {kSmall, {p21, p20, p20}, 0x001 << 11},
        {kSmall, {inf, nan, -nan}, 0xFFFFFFFF},
        {kShared, {1, 1, 1}, 0x84020100},
        {kShared, {0.5f, 0.25f, 0}, 0x78010100},
        {kShared, {1.0f, 0.3f, 0.7f}, 0x82CC9900},
        {kShared, {-1, nan, 2}, 0x8C000000},
        {kShared, {0, 0, 0}, 0},
        {kShared, {inf, 0, 0}, 511 | 31u << 27},
        {kShared, {1e9f, 65535.0f, 1}, 511 | 511 << 9 | 31u << 27},
        {kD32S8, {0.75f, 200, 5}, 0x000005C83F400000ull},
        {kD32S8, {FloatFromBits(0x7FC00123u), 0, 0}, 0x7FC00123u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.m, c.x), c.word) << c.m.name << " " << c.x[0] << std::hex << " got 0x" << Write(c.m, c.x);
}

TEST(MipRowsPacked, ReaderLists) {
    struct Case {
        const Member& m;
        uint64_t word;
        std::vector<float> x;
    };
    // Signed normalised fields are not clamped on reading: -512 gives -512 / 511, slightly below
    // -1, and the two-bit field can give -2.
    const Case cases[] = {
        {k4444, 0x8421, {1 / 15.0f, 2 / 15.0f, 4 / 15.0f, 8 / 15.0f}},
        {k5551, 0x8000, {0, 0, 0, 1}},
        {k565Srgb, 0xFFFF, {1, 1, 1}},
        {kInt, 0x00000200, {-512, 0, 0, 0}},
        {kInt, 0xC0000000, {0, 0, 0, -1}},
        {kSnorm, 0x80000200, {-512 / 511.0f, 0, 0, -2}},
        {kSmall, 1 | 1 << 11 | 1 << 22, {std::ldexp(1.0f, -20), std::ldexp(1.0f, -20), std::ldexp(1.0f, -19)}},
        {kSmall, 0x7C0, {INFINITY, 0, 0}},
        {kShared, 128 | 16u << 27, {0.5f, 0, 0}},
        {kShared, 0x82CC9900, {1.0f, 0.296875f, 0.69921875f}},
        {kD24S8, 0x01800000, {8388608 / 16777215.0f, 1}},
        {k8888, 0x80FF00BB, {187 / 255.0f, 0, 1, 128 / 255.0f}},
    };
    for (const Case& c : cases) {
        std::vector<float> x = Read(c.m, c.word);
        // The expected floats are compared exactly, so they are written as the same divisions or
        // as exact binary fractions.
        for (size_t k = 0; k < x.size(); ++k)
            EXPECT_EQ(x[k], c.x[k]) << c.m.name << std::hex << " 0x" << c.word << " float " << k;
    }
}

TEST(MipRowsPacked, ReadAndWriteBack) {
    // These words have at most 16 bits, so every value can be tried.
    for (const Member* m : {&k332, &k4444, &k5551, &k5551Srgb, &k565, &k565Srgb}) {
        for (uint64_t w = 0; w < (1ull << (8 * m->bytes)); ++w)
            ASSERT_EQ(Write(*m, Read(*m, w)), w) << m->name << " " << w;
    }
    // Wider words are only sampled. Snorm, PackedDepth24Stencil8 and the two shared or small float
    // formats are absent here because some of their words come back changed, as listed further
    // down.
    for (uint64_t w : {0x12345678ull, 0xFFFFFFFFull, 0x00000000ull, 0x80000001ull, 0xC03801FFull}) {
        for (const Member* m : {&k8888, &k8888Srgb, &kInt, &kUint, &kUnorm})
            EXPECT_EQ(Write(*m, Read(*m, w)), w) << m->name << std::hex << " " << w;
    }
    // The second word carries a NaN in its low half, which must pass through both directions with
    // its bits unchanged.
    for (uint64_t w : {0x000005C83F400000ull, 0xFFFFFFFF7F800001ull})
        EXPECT_EQ(Write(kD32S8, Read(kD32S8, w)), w) << std::hex << w;
    struct Case {
        const Member& m;
        uint64_t stored, back;
    };
    // For the shared exponent row, 128 * 2^(16 - 24) and 256 * 2^(15 - 24) are both 0.5; the
    // writer picks the form with the larger field.
    const Case cases[] = {
        {kSnorm, 0x200, 0x201},                 // -512 as -511
        {kSnorm, 0x3FF, 0},                     // -1 as 0
        {kSnorm, 0x1FF | 5 << 10, 0x1FF | 5 << 10},
        {kSnorm, 0xC0000000, 0},                // a fourth field of -1 as 0
        {kSnorm, 0x80000000, 0xC0000000},       // and -2 as -1
        {kD24S8, 0x07800001, 0x07800002},       // odd depths above 2^23 to the next even
        {kD24S8, 0x05FFFFFF, 0x05FFFFFF},
        {kD24S8, 0x00400001, 0x00400001},
        {kSmall, 0x7C0, 0x7FF},                 // a stored infinity comes back as all ones
        {kSmall, 0x3E0u << 22, 0x3FFu << 22},
        {kSmall, 0x7C1, 0x7FF},
        {kShared, 128 | 16u << 27, 0x78000100}, // re-normalised: E = 15 with (256, 0, 0)
        {kShared, 0x84020100, 0x84020100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.m, Read(c.m, c.stored)), c.back) << c.m.name << std::hex << " 0x" << c.stored;
    // Every finite small float comes back.
    for (uint32_t f = 0; f < 0x7C0; ++f) {
        // The 10-bit field reaches infinity at 0x3E0, earlier than the 11-bit ones at 0x7C0, so it
        // is left at 0 from there on.
        uint64_t w = f | (uint64_t)f << 11 | (uint64_t)(f < 0x3E0 ? f : 0) << 22;
        ASSERT_EQ(Write(kSmall, Read(kSmall, w)), w) << std::hex << f;
    }
}

// The overloads differ in their arguments: one takes a Vec4 and returns the word, the other writes
// through a pointer and returns that pointer. For -1 both reach -511 + 0.5 = -510.5, which rounds
// down to -511 (0x201) or truncates to -510 (0x202).
TEST(MipRowsPacked, TwoPackersOfOneName) {
    // The vertex attribute packer rounds down, the mipmap writer's packer truncates toward zero.
    EXPECT_EQ(Pack1010102Snorm(Vec4{-1, 0, 0, 0}), 0x201u);
    const float x[4] = {-1, 0, 0, 0};
    uint32_t word = 0;
    EXPECT_EQ(Pack1010102Snorm(&word, x), &word);
    EXPECT_EQ(word, 0x202u);
    // For values that are not negative, rounding down and truncating agree: 0.5 * 3 + 0.5 = 2 in
    // the top two bits for both packers.
    EXPECT_EQ(Pack1010102Unorm(Vec4{0, 0, 0, 0.5f}), 0x80000000u);
    const float y[4] = {0, 0, 0, 0.5f};
    Pack1010102Unorm(&word, y);
    EXPECT_EQ(word, 0x80000000u);
    uint16_t w16 = 0;
    const float z[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(Pack4444(&w16, z), &w16);
    EXPECT_EQ(w16, 0x8888);
    // Out-of-range integer fields stay in their field: NaN gives the most negative truncation.
    const float bad[4] = {std::nanf(""), 1, INFINITY, 1e30f};
    Pack1010102Int(&word, bad);
    // The most negative integer has zeros in its low bits, so those fields become 0, and only the
    // valid 1 in the second field remains.
    EXPECT_EQ(word, 1u << 10);
    Pack1010102Uint(&word, bad);
    EXPECT_EQ(word, 1u << 10);
}

}  // namespace
