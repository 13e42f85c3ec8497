// Packed mipmap rows. Readers and the writers without a packer give exactly what the packed pixel
// kernels give and run them; the other writers build each word with a packer.
#include "image/MipRowsPacked.h"

#include "image/PackedFields.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRowsNormalized.h"
#include "image/PixelRowsPacked.h"
#include "image/SrgbTransfer.h"

namespace {

// Truncates toward zero, then wraps by dropping the high bits; nothing saturates. With bits = 10,
// 1023.9 gives 1023, 1024.0 gives 0 and -1.0 gives 1023. Going through 64 bits keeps the low bits
// right beyond the 32-bit range: 4294967808.0 (2^32 + 512) still gives 512.
uint32_t IntegerField64(float x, uint32_t bits) { return (uint32_t)((uint64_t)TruncateToInt64(x) & ((1ull << bits) - 1)); }
// The same wrap through a 32-bit integer, so the low bits are those of the value only while it
// fits an int32_t. bits must stay below 32, or the shift is undefined.
uint32_t IntegerField32(float x, uint32_t bits) { return (uint32_t)TruncateToInt32(x) & ((1u << bits) - 1); }

// x x s + 0.5 clamped to [-s, s] (NaN gives s), truncated toward zero, low `bits` bits kept.
uint32_t SnormFieldTruncated(float x, float s, uint32_t bits) {
    // The cast goes through int32_t because converting a negative float straight to unsigned is
    // undefined. The mask then cuts off the sign extension, which would otherwise overwrite the
    // higher fields when the caller ORs them together.
    return (uint32_t)(int32_t)ClampNanHigh(x * s + 0.5f, -s, s) & ((1u << bits) - 1);
}

// A writer's pixel: Packer applied to the floats, colour floats first through the sRGB curve.
template <typename Word, Word* (*packer)(Word*, const float*), uint32_t fields, bool srgb>
struct PackerPixel {
    // Traits for the row encoder: bytes per pixel follow from the word type (2 or 4), and kFields
    // is how many floats one pixel takes.
    static const uint32_t kBytes = sizeof(Word), kFields = fields;
    static uint64_t Pack(const float* x) {
        // With three fields v[3] stays unset, so a packer used with fields = 3 must not read x[3].
        float v[4];
        // Only floats 0 to 2 go through the curve; float 3 reaches the packer as it is, even when
        // srgb is true.
        for (uint32_t k = 0; k < fields; ++k)
            v[k] = srgb && k < 3 ? LinearToSrgb(x[k]) : x[k];
        Word word;
        packer(&word, v);
        return word;
    }
    // Leaves the floats untouched, so this pixel type can serve writers only.
    static void Unpack(uint64_t, float*) {}
};

// Instantiated once per packer writer, with the packer as a template argument, so the call target
// is fixed at compile time.
template <class P>
void WritePacked(uint8_t* level, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                 uint32_t height) {
    EncodePackedRowsOf<P>(level, rows, pitch, padded, width, height);
}

}  // namespace

// Example: (1, 0, 0.5, 1) gives fields 15, 0, 8 and 15, since 0.5 x 15 + 0.5 = 8, and so the word
// 0xF80F.
uint16_t* Pack4444(uint16_t* word, const float* x) {
    *word = (uint16_t)(UnormField(x[0], 15.0f) | UnormField(x[1], 15.0f) << 4 | UnormField(x[2], 15.0f) << 8 |
                       UnormField(x[3], 15.0f) << 12);
    return word;
}

// The alpha bit is the lowest bit of the alpha truncated toward zero: 0.99 clears it, -1.0 sets it.
uint16_t* Pack5551(uint16_t* word, const float* x) {
    *word = (uint16_t)(UnormField(x[0], 31.0f) | UnormField(x[1], 31.0f) << 5 | UnormField(x[2], 31.0f) << 10 |
                       IntegerField64(x[3], 1) << 15);
    return word;
}

// Example: (1, 0.5, 0, 1) gives fields 255, 128, 0 and 255, so the word is 0xFF0080FF.
uint32_t* Pack8888(uint32_t* word, const float* x) {
    *word = UnormField(x[0], 255.0f) | UnormField(x[1], 255.0f) << 8 | UnormField(x[2], 255.0f) << 16 |
            UnormField(x[3], 255.0f) << 24;
    return word;
}

// Example: (-1, 2, 0, 1) gives fields 0x3FF, 2, 0 and 1, so the word is 0x40000BFF.
uint32_t* Pack1010102Int(uint32_t* word, const float* x) {
    *word = IntegerField32(x[0], 10) | IntegerField32(x[1], 10) << 10 | IntegerField32(x[2], 10) << 20 |
            IntegerField32(x[3], 2) << 30;
    return word;
}

uint32_t* Pack1010102Uint(uint32_t* word, const float* x) {
    *word = IntegerField64(x[0], 10) | IntegerField64(x[1], 10) << 10 | IntegerField64(x[2], 10) << 20 |
            IntegerField64(x[3], 2) << 30;
    return word;
}

// The last field has scale 1 in two bits: 1.0 gives 1, -1.0 becomes -0.5 and truncates to 0, and
// -1.5 or less gives -1, stored as 3.
uint32_t* Pack1010102Snorm(uint32_t* word, const float* x) {
    *word = SnormFieldTruncated(x[0], 511.0f, 10) | SnormFieldTruncated(x[1], 511.0f, 10) << 10 |
            SnormFieldTruncated(x[2], 511.0f, 10) << 20 | SnormFieldTruncated(x[3], 1.0f, 2) << 30;
    return word;
}

// The last field has its own scale of 3. Example: (0.5, 0, 0, 0.5) gives 512 and 2 in the outer
// fields, so the word is 0x80000200.
uint32_t* Pack1010102Unorm(uint32_t* word, const float* x) {
    *word = UnormField(x[0], 1023.0f) | UnormField(x[1], 1023.0f) << 10 | UnormField(x[2], 1023.0f) << 20 |
            UnormField(x[3], 3.0f) << 30;
    return word;
}

// Example: (1, 0.5, 0) has largest 1.0 with biased exponent 127, so the exponent is 16 and the
// scale 2^8. The mantissas are 256, 128 and 0, and the word is 0x80010100.
uint32_t* PackSharedExp9995(uint32_t* word, const float* x) {
    float c[3];
    for (uint32_t k = 0; k < 3; ++k)  // negative values, zeros and NaN give 0; the limit keeps E <= 31
        c[k] = x[k] > 0.0f ? (x[k] < 65408.0f ? x[k] : 65408.0f) : 0.0f;
    // NaN is already replaced by 0 here, so plain comparisons find the true maximum.
    float largest = c[0] > c[1] ? c[0] : c[1];
    largest = largest > c[2] ? largest : c[2];
    uint32_t exponent = 0;
    // Below 2^-16 the biased exponent is under 111 and the unsigned subtraction would wrap, so
    // such pixels keep exponent 0. At 2^-16 itself the result is also 0, so the two cases join
    // without a gap.
    if (largest >= PowerOfTwo(-16))
        exponent = ((FloatBits(largest) >> 23) & 0xFF) - 111;
    uint32_t result = exponent << 27;
    // No mask is needed: for a largest value of 2^-16 or more the scale puts its mantissa in 256
    // to 511, and the others cannot exceed it. The limit 65408 gives exponent 31 and 65408 / 128 =
    // 511. With exponent 0 the scale is 2^24, and values below 2^-16 stay under 256.
    for (uint32_t k = 0; k < 3; ++k)
        result |= (uint32_t)(c[k] * PowerOfTwo(24 - (int32_t)exponent)) << (9 * k);
    *word = result;
    return word;
}

// The decoder is a separate argument because its name does not always follow from the type:
// Packed8888 runs DecodeRowsUnorm8RGBA.
#define DEFINE_MIP_READER(Name, Decoder)                                                                        \
    void ReadMipRows##Name(float* rows, const uint8_t* level, uint32_t pitch, uint32_t padded, uint32_t width, \
                           uint32_t height) {                                                                  \
        Decoder(rows, level, pitch, padded, width, height);                                                    \
    }
// Pastes Name onto EncodeRows as well, so a kernel with exactly that suffix must exist.
#define DEFINE_MIP_WRITER_KERNEL(Name)                                                                           \
    void WriteMipRows##Name(uint8_t* level, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width, \
                            uint32_t height) {                                                                  \
        EncodeRows##Name(level, rows, pitch, padded, width, height);                                            \
    }
// Fields must match what the packer reads: 3 for PackSharedExp9995, 4 for the others. Srgb lets
// one packer serve both the plain and the sRGB type.
#define DEFINE_MIP_WRITER_PACKER(Name, Word, Packer, Fields, Srgb)                                               \
    void WriteMipRows##Name(uint8_t* level, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width, \
                            uint32_t height) {                                                                  \
        WritePacked<PackerPixel<Word, Packer, Fields, Srgb>>(level, rows, pitch, padded, width, height);        \
    }

// Each name here has a matching writer below, and both must match the declarations in the header:
// a misspelt name still compiles as a new function and leaves the declared one undefined.
DEFINE_MIP_READER(Packed332, DecodeRowsPacked332)
DEFINE_MIP_READER(Packed4444, DecodeRowsPacked4444)
DEFINE_MIP_READER(Packed5551, DecodeRowsPacked5551)
DEFINE_MIP_READER(Packed5551Srgb, DecodeRowsPacked5551Srgb)
DEFINE_MIP_READER(Packed565, DecodeRowsPacked565)
DEFINE_MIP_READER(Packed565Srgb, DecodeRowsPacked565Srgb)
DEFINE_MIP_READER(Packed8888, DecodeRowsUnorm8RGBA)  // byte k / 255 into float k
DEFINE_MIP_READER(Packed8888Srgb, DecodeRowsPacked8888Srgb)
DEFINE_MIP_READER(Packed1010102Int, DecodeRowsPacked1010102Int)
DEFINE_MIP_READER(Packed1010102Uint, DecodeRowsPacked1010102Uint)
DEFINE_MIP_READER(Packed1010102Snorm, DecodeRowsPacked1010102Snorm)
DEFINE_MIP_READER(Packed1010102Unorm, DecodeRowsPacked1010102Unorm)
DEFINE_MIP_READER(PackedDepth24Stencil8, DecodeRowsPackedDepth24Stencil8)
DEFINE_MIP_READER(PackedFloat111110, DecodeRowsPackedFloat111110)
DEFINE_MIP_READER(PackedSharedExp9995, DecodeRowsPackedSharedExp9995)
DEFINE_MIP_READER(PackedDepth32FStencil8, DecodeRowsPackedDepth32FStencil8)

DEFINE_MIP_WRITER_KERNEL(Packed332)
DEFINE_MIP_WRITER_PACKER(Packed4444, uint16_t, Pack4444, 4, false)
DEFINE_MIP_WRITER_PACKER(Packed5551, uint16_t, Pack5551, 4, false)
DEFINE_MIP_WRITER_PACKER(Packed5551Srgb, uint16_t, Pack5551, 4, true)
DEFINE_MIP_WRITER_KERNEL(Packed565)
DEFINE_MIP_WRITER_KERNEL(Packed565Srgb)
DEFINE_MIP_WRITER_PACKER(Packed8888, uint32_t, Pack8888, 4, false)
DEFINE_MIP_WRITER_PACKER(Packed8888Srgb, uint32_t, Pack8888, 4, true)
DEFINE_MIP_WRITER_PACKER(Packed1010102Int, uint32_t, Pack1010102Int, 4, false)
DEFINE_MIP_WRITER_PACKER(Packed1010102Uint, uint32_t, Pack1010102Uint, 4, false)
DEFINE_MIP_WRITER_PACKER(Packed1010102Snorm, uint32_t, Pack1010102Snorm, 4, false)
DEFINE_MIP_WRITER_PACKER(Packed1010102Unorm, uint32_t, Pack1010102Unorm, 4, false)
DEFINE_MIP_WRITER_KERNEL(PackedDepth24Stencil8)
DEFINE_MIP_WRITER_KERNEL(PackedFloat111110)
DEFINE_MIP_WRITER_PACKER(PackedSharedExp9995, uint32_t, PackSharedExp9995, 3, false)
DEFINE_MIP_WRITER_KERNEL(PackedDepth32FStencil8)
