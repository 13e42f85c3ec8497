// Vertex attribute storage: one switch on the type, one on the count, then the stores.
#include "image/VertexAttribute.h"

#include <cmath>
#include <cstring>

#include "image/GrFormat.h"
#include "image/HalfFloat.h"
#include "image/PixelRowKernel.h"
#include "image/PixelTruncate.h"

namespace {

// x x scale + 0.5, clamped to [low, high] (NaN to high), rounded down.
int32_t RoundClamped(float x, float scale, float low, float high) {
    // The half added before the floor rounds ties upward: 0.5 at scale 255 becomes 128.0 and gives
    // 128, while -1 at scale 511 becomes -510.5 and gives -511. Clamping before the cast keeps the
    // conversion to int32_t in range for huge inputs too.
    return (int32_t)std::floor(ClampNanHigh(x * scale + 0.5f, low, high));
}

// The mask keeps the sign bits of a negative value out of the higher fields: -511 in 10 bits
// becomes 0x201.
uint32_t Field(int32_t v, uint32_t bits, uint32_t shift) { return ((uint32_t)v & ((1u << bits) - 1)) << shift; }

}  // namespace

// Codes -512 and, in w, -2 are never produced, so the range is symmetric around 0. The vector (1,
// 0, -1, 1) gives the fields 0x1FF, 0, 0x201 and 1, which make the word 0x601001FF.
uint32_t Pack1010102Snorm(const Vec4& v) {
    return Field(RoundClamped(v.x, 511.0f, -511.0f, 511.0f), 10, 0) |
           Field(RoundClamped(v.y, 511.0f, -511.0f, 511.0f), 10, 10) |
           Field(RoundClamped(v.z, 511.0f, -511.0f, 511.0f), 10, 20) |
           Field(RoundClamped(v.w, 1.0f, -1.0f, 1.0f), 2, 30);
}

uint32_t Pack1010102Unorm(const Vec4& v) {
    return Field(RoundClamped(v.x, 1023.0f, 0.0f, 1023.0f), 10, 0) |
           Field(RoundClamped(v.y, 1023.0f, 0.0f, 1023.0f), 10, 10) |
           Field(RoundClamped(v.z, 1023.0f, 0.0f, 1023.0f), 10, 20) |
           Field(RoundClamped(v.w, 3.0f, 0.0f, 3.0f), 2, 30);
}

void StoreAttribute(void* destination, const Vec4& value, uint32_t type, uint32_t count) {
    if (!destination)
        return;
    // Done before the range check so that the layout constant counts as four components. The order
    // is left alone, with x stored first.
    if (count == kLayout_BGRA)
        count = 4;
    if (count < 1 || count > 4)
        return;
    uint8_t* out = (uint8_t*)destination;
    const float c[4] = {value.x, value.y, value.z, value.w};
    switch (type) {
    // The cast keeps only the low byte, so an integer outside the type's range wraps instead of
    // saturating: 300 is stored as 44.
    case kType_Int8:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = (uint8_t)TruncateToInt32(c[i]);
        break;
    case kType_Int16:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE16(out + 2 * i, (uint32_t)TruncateToInt32(c[i]));
        break;
    case kType_Int32:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE32(out + 4 * i, (uint32_t)TruncateToInt32(c[i]));
        break;
    case kType_Uint8:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = (uint8_t)TruncateToInt64(c[i]);
        break;
    case kType_Uint16:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE16(out + 2 * i, (uint32_t)TruncateToInt64(c[i]));
        break;
    // The 64-bit intermediate can hold 2^31 to 2^32 - 1, which a signed 32-bit result could not;
    // the cast then keeps the low 32 bits.
    case kType_Uint32:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE32(out + 4 * i, (uint32_t)TruncateToInt64(c[i]));
        break;
    case kType_Half:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE16(out + 2 * i, FloatToHalf(c[i]));
        break;
    case kType_Float:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE32(out + 4 * i, FloatBits(c[i]));
        break;
    case kType_Double:
        for (uint32_t i = 0; i < count; ++i) {
            double d = (double)c[i];
            uint64_t w;
            std::memcpy(&w, &d, 8);
            StoreLE64(out + 8 * i, w);
        }
        break;
    case kType_Snorm8:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = (uint8_t)RoundClamped(c[i], 127.0f, -127.0f, 127.0f);
        break;
    case kType_Snorm16:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE16(out + 2 * i, (uint32_t)RoundClamped(c[i], 32767.0f, -32767.0f, 32767.0f));
        break;
    case kType_Unorm8:
        for (uint32_t i = 0; i < count; ++i)
            out[i] = (uint8_t)RoundClamped(c[i], 255.0f, 0.0f, 255.0f);
        break;
    case kType_Unorm16:
        for (uint32_t i = 0; i < count; ++i)
            StoreLE16(out + 2 * i, (uint32_t)RoundClamped(c[i], 65535.0f, 0.0f, 65535.0f));
        break;
    case kType_Unorm32:
        for (uint32_t i = 0; i < count; ++i) {
            // Double precision is needed because a float cannot hold 4294967295: it would round to
            // 2^32, which does not fit the uint32_t cast below.
            double t = ClampNanHigh((double)c[i] * 4294967295.0 + 0.5, 0.0, 4294967295.0);
            StoreLE32(out + 4 * i, (uint32_t)std::floor(t));
        }
        break;
    case kType_Packed1010102Int:
    case kType_Packed1010102Uint:
    case kType_Packed1010102Snorm:
    case kType_Packed1010102Unorm: {
        if (count != 4)
            return;
        uint32_t word;
        if (type == kType_Packed1010102Snorm) {
            word = Pack1010102Snorm(value);
        } else if (type == kType_Packed1010102Unorm) {
            word = Pack1010102Unorm(value);
        } else {
            // Signed and unsigned results share one 64-bit array, and the masks below take the low
            // bits of either, so -1 fills a 10-bit field as 0x3FF.
            int64_t f[4];
            for (uint32_t i = 0; i < 4; ++i)
                f[i] = type == kType_Packed1010102Int ? TruncateToInt32(c[i]) : TruncateToInt64(c[i]);
            word = ((uint32_t)f[0] & 0x3FF) | (((uint32_t)f[1] & 0x3FF) << 10) | (((uint32_t)f[2] & 0x3FF) << 20) |
                   (((uint32_t)f[3] & 3) << 30);
        }
        StoreLE32(out, word);
        break;
    }
    default:
        break;
    }
}

uint32_t AttributeByteSize(uint32_t type, uint32_t count) {
    // The range tests rely on the type constants being numbered in this order. The count is
    // multiplied as given, without the 1 to 4 check that StoreAttribute makes.
    if (type >= kType_None && type <= kType_Unorm32)
        return PlainComponentByteSize(type) * (count == kLayout_BGRA ? 4 : count);
    if (type >= kType_Packed1010102Int && type <= kType_Packed1010102Unorm)
        return 4;
    return 0;
}
