// Floating-point row kernels. Single floats are moved as bit patterns so that signalling NaNs,
// negative zeros and subnormals pass unchanged.
#include "image/PixelRowsFloat.h"

#include <cstring>

#include "image/HalfFloat.h"
#include "image/PixelRowKernel.h"
#include "image/PixelRows.h"

namespace {

struct ConvHalf {
    static const uint32_t kBytes = 2;
    static void Store(uint8_t* p, const float* x, uint32_t) { StoreLE16(p, FloatToHalf(*x)); }
    static void Load(float* out, const uint8_t* p, uint32_t) { *out = HalfToFloat((uint16_t)LoadLE16(p)); }
};

struct ConvFloat {
    static const uint32_t kBytes = 4;
    static void Store(uint8_t* p, const float* x, uint32_t) {
        uint32_t w;
        std::memcpy(&w, x, 4);
        StoreLE32(p, w);
    }
    static void Load(float* out, const uint8_t* p, uint32_t) {
        uint32_t w = LoadLE32(p);
        std::memcpy(out, &w, 4);
    }
};

struct ConvDouble {
    static const uint32_t kBytes = 8;
    static void Store(uint8_t* p, const float* x, uint32_t) {
        double d = (double)*x;
        uint64_t w;
        std::memcpy(&w, &d, 8);
        StoreLE64(p, w);
    }
    static void Load(float* out, const uint8_t* p, uint32_t) {
        uint64_t w = LoadLE64(p);
        double d;
        std::memcpy(&d, &w, 8);
        *out = (float)d;  // to nearest; beyond the float range an infinity of the sign
    }
};

}  // namespace

DEFINE_PIXEL_ROW_KERNELS(Half, ConvHalf)
DEFINE_PIXEL_ROW_KERNELS(Float, ConvFloat)
DEFINE_PIXEL_ROW_KERNELS(Double, ConvDouble)

DEFINE_PIXEL_DISPATCHERS(Half)
DEFINE_PIXEL_DISPATCHERS(Float)
DEFINE_PIXEL_DISPATCHERS(Double)
