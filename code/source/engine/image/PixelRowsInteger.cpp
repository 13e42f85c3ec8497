// Integer row kernels: truncation to a 32-bit (signed types) or 64-bit (unsigned types)
// intermediate, of which the stored component keeps the low bits.
#include "image/PixelRowsInteger.h"

#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"
#include "image/PixelTruncate.h"

namespace {

struct ConvInt8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)TruncateToInt32(*x); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int8_t)p[0]; }
};

struct ConvInt16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, (uint32_t)TruncateToInt32(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int16_t)LoadLE16(p); }
};

struct ConvInt32 {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE32(p, (uint32_t)TruncateToInt32(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)(int32_t)LoadLE32(p); }
};

struct ConvUint8 {
    static const uint32_t kBytes = 1;
    static void Store(uint8_t* p, const float* x, uint32_t) { p[0] = (uint8_t)TruncateToInt64(*x); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)p[0]; }
};

struct ConvUint16 {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, (uint32_t)TruncateToInt64(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)LoadLE16(p); }
};

struct ConvUint32 {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE32(p, (uint32_t)TruncateToInt64(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = (float)LoadLE32(p); }
};

}  // namespace

DEFINE_PIXEL_ROW_KERNELS(Int8, ConvInt8)
DEFINE_PIXEL_ROW_KERNELS(Int16, ConvInt16)
DEFINE_PIXEL_ROW_KERNELS(Int32, ConvInt32)
DEFINE_PIXEL_ROW_KERNELS(Uint8, ConvUint8)
DEFINE_PIXEL_ROW_KERNELS(Uint16, ConvUint16)
DEFINE_PIXEL_ROW_KERNELS(Uint32, ConvUint32)

DEFINE_PIXEL_DISPATCHERS(Int8)
DEFINE_PIXEL_DISPATCHERS(Int16)
DEFINE_PIXEL_DISPATCHERS(Int32)
DEFINE_PIXEL_DISPATCHERS(Uint8)
DEFINE_PIXEL_DISPATCHERS(Uint16)
DEFINE_PIXEL_DISPATCHERS(Uint32)
