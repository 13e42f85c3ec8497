// Plain mipmap rows: the pixel kernels' loop in stored channel order, with the component
// conversions they share; only the signed normalised writers differ (truncation, not floor).
#include "image/MipRows.h"

#include "image/ComponentConv.h"
#include "image/PixelRowKernel.h"
#include "image/SrgbTransfer.h"

namespace {

// x x s + 0.5 clamped to [-s, s] (NaN gives s), truncated toward zero.
int32_t SnormCodeTruncated(float x, float s) { return (int32_t)ClampNanHigh(x * s + 0.5f, -s, s); }

struct MipSnorm8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)SnormCodeTruncated(*x, 127.0f); }
    static void Load(float* out, const uint8_t* p, uint32_t k) { ConvSnorm8::Load(out, p, k); }
};

struct MipSnorm16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) {
        StoreLE16(p, (uint32_t)SnormCodeTruncated(*x, 32767.0f));
    }
    static void Load(float* out, const uint8_t* p, uint32_t k) { ConvSnorm16::Load(out, p, k); }
};

// The linear value of every sRGB code, built once at start-up from SrgbToLinear itself.
struct SrgbDecodeTable {
    float linear[256];
    SrgbDecodeTable() {
        for (uint32_t c = 0; c < 256; ++c)
            linear[c] = SrgbToLinear((float)c / 255.0f);
    }
};
const SrgbDecodeTable kSrgbDecode;

// ConvUnorm8Srgb with the decoding looked up: the same floats, without a power per component.
template <uint32_t linear>
struct MipUnorm8Srgb {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t k) { ConvUnorm8Srgb<linear>::Store(p, x, k); }
    static void Load(float* out, const uint8_t* p, uint32_t k) {
        *out = k >= linear ? (float)p[0] / 255.0f : kSrgbDecode.linear[p[0]];
    }
};

}  // namespace

#define DEFINE_MIP_ROWS_N(Type, N, Conv)                                                                  \
    void ReadMipRows##Type##x##N(float* rows, const uint8_t* level, uint32_t pitch, uint32_t padded,    \
                                 uint32_t width, uint32_t height) {                                     \
        DecodeRowsOf<Conv, N, false>(rows, level, pitch, padded, width, height);                        \
    }                                                                                                   \
    void WriteMipRows##Type##x##N(uint8_t* level, const float* rows, uint32_t pitch, uint32_t padded,   \
                                  uint32_t width, uint32_t height) {                                    \
        EncodeRowsOf<Conv, N, false>(level, rows, pitch, padded, width, height);                        \
    }

#define DEFINE_MIP_ROWS(Type, Conv) \
    DEFINE_MIP_ROWS_N(Type, 1, Conv) \
    DEFINE_MIP_ROWS_N(Type, 2, Conv) DEFINE_MIP_ROWS_N(Type, 3, Conv) DEFINE_MIP_ROWS_N(Type, 4, Conv)

DEFINE_MIP_ROWS(Int8, ConvInt8)
DEFINE_MIP_ROWS(Int16, ConvInt16)
DEFINE_MIP_ROWS(Int32, ConvInt32)
DEFINE_MIP_ROWS(Uint8, ConvUint8)
DEFINE_MIP_ROWS(Uint16, ConvUint16)
DEFINE_MIP_ROWS(Uint32, ConvUint32)
DEFINE_MIP_ROWS(Half, ConvHalf)
DEFINE_MIP_ROWS(Float, ConvFloat)
DEFINE_MIP_ROWS(Double, ConvDouble)
DEFINE_MIP_ROWS(Snorm8, MipSnorm8)
DEFINE_MIP_ROWS(Snorm16, MipSnorm16)
DEFINE_MIP_ROWS(Unorm8, ConvUnorm8)
DEFINE_MIP_ROWS(Unorm16, ConvUnorm16)
DEFINE_MIP_ROWS(Unorm24, ConvUnorm24)
DEFINE_MIP_ROWS(Unorm32, ConvUnorm32)
DEFINE_MIP_ROWS_N(Unorm8Srgb, 1, MipUnorm8Srgb<kAllSrgb>)
DEFINE_MIP_ROWS_N(Unorm8Srgb, 2, MipUnorm8Srgb<kAllSrgb>)
DEFINE_MIP_ROWS_N(Unorm8Srgb, 3, MipUnorm8Srgb<kAllSrgb>)
DEFINE_MIP_ROWS_N(Unorm8Srgb, 4, MipUnorm8Srgb<3>)  // the fourth channel is a linear alpha

void ReadMipRowsUnorm8SrgbLA(float* rows, const uint8_t* level, uint32_t pitch, uint32_t padded, uint32_t width,
                             uint32_t height) {
    DecodeRowsOf<MipUnorm8Srgb<1>, 2, false>(rows, level, pitch, padded, width, height);
}

void WriteMipRowsUnorm8SrgbLA(uint8_t* level, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                              uint32_t height) {
    EncodeRowsOf<ConvUnorm8Srgb<1>, 2, false>(level, rows, pitch, padded, width, height);
}
