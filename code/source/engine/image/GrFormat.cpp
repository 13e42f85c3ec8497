// Descriptors of the format enumerations: constant tables indexed by value minus the block base.
#include "image/GrFormat.h"

namespace {

// Has to stay equal to the number of values from kLayout_None to kLayout_AP, because both layout
// tables are indexed by layout - kLayout_None.
const uint32_t kLayoutCount = 16;  // 0x5000-0x500F

// Each count must match the used entries of the same row in the channel table: the lookups stop at
// this count and do not search for a terminating 0.
const uint8_t kLayoutChannels[kLayoutCount] = {0, 1, 1, 2, 1, 1, 2, 3, 3, 4, 4, 1, 2, 1, 1, 2};

// Channel at positions 0-3; 0 past the layout's count.
const uint32_t kLayoutChannelTable[kLayoutCount][4] = {
    {0, 0, 0, 0},                                           // None
    {kChannel_A, 0, 0, 0},                                  // A
    {kChannel_L, 0, 0, 0},                                  // L
    {kChannel_L, kChannel_A, 0, 0},                         // LA
    {kChannel_I, 0, 0, 0},                                  // I
    {kChannel_R, 0, 0, 0},                                  // R
    {kChannel_R, kChannel_G, 0, 0},                         // RG
    {kChannel_R, kChannel_G, kChannel_B, 0},                // RGB
    {kChannel_B, kChannel_G, kChannel_R, 0},                // BGR
    {kChannel_R, kChannel_G, kChannel_B, kChannel_A},       // RGBA
    {kChannel_B, kChannel_G, kChannel_R, kChannel_A},       // BGRA
    {kChannel_Depth, 0, 0, 0},                              // Depth
    {kChannel_Depth, kChannel_Stencil, 0, 0},               // DepthStencil
    {kChannel_Stencil, 0, 0, 0},                            // Stencil
    {kChannel_P, 0, 0, 0},                                  // P
    {kChannel_A, kChannel_P, 0, 0},                         // AP
};

// Indexed by type - kType_None. The 0 for None makes its size come out as 0 without a test.
// Unorm24 (index 15) takes 4 bytes, the same as Unorm32.
const uint8_t kPlainBytes[17] = {0, 1, 2, 4, 1, 2, 4, 2, 4, 8, 1, 2, 1, 1, 2, 4, 4};

// 0x6020-0x6030: word bytes and field count.
const uint8_t kPackedBytes[17] = {0, 1, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8};
// Counts the floats a pixel unpacks to, not the bit groups: PackedSharedExp9995 (index 15) gives
// 3, as its exponent is no value of its own.
const uint8_t kPackedFields[17] = {0, 3, 4, 4, 4, 3, 3, 4, 4, 4, 4, 4, 4, 2, 3, 3, 3};

// 0x6040-0x6051 by layout class x1, x2, rgb, rgba.
const uint8_t kDensity[18][4] = {
    {0, 0, 0, 0},     // range base
    {0, 0, 32, 32},   // Dxt1
    {0, 0, 32, 32},   // Dxt1Srgb
    {0, 0, 0, 16},    // Dxt3
    {0, 0, 0, 16},    // Dxt3Srgb
    {0, 0, 0, 16},    // Dxt5
    {0, 0, 0, 16},    // Dxt5Srgb
    {32, 16, 0, 0},   // Rgtc
    {32, 16, 0, 0},   // RgtcSigned
    {0, 0, 0, 16},    // Bptc
    {0, 0, 0, 16},    // BptcSrgb
    {0, 0, 16, 0},    // BptcFloatSigned
    {0, 0, 16, 0},    // BptcFloat
    {32, 16, 32, 16}, // SizedBlock1
    {0, 0, 32, 16},   // SizedBlock2
    {32, 16, 0, 0},   // SizedBlock3
    {0, 0, 0, 32},    // SizedBlock4
    {0, 0, 0, 32},    // SizedBlock5
};

// Guards every table index below. kLayout_None passes and selects row 0, whose count is 0.
bool IsLayout(uint32_t layout) { return layout >= kLayout_None && layout <= kLayout_AP; }

}  // namespace

uint32_t LayoutChannelCount(uint32_t layout) {
    return IsLayout(layout) ? kLayoutChannels[layout - kLayout_None] : 0;
}

// For LA, position 1 gives kChannel_A, position 2 gives -1 and position 4 gives 0, so a caller has
// to tell two kinds of miss apart.
int32_t LayoutChannelAt(uint32_t position, uint32_t layout) {
    // The limit of 4 is tested before the channel count, which is why position 4 of RGB gives 0
    // while position 3 gives -1.
    if (!IsLayout(layout) || position >= 4)
        return 0;
    if (position >= kLayoutChannels[layout - kLayout_None])
        return -1;
    return (int32_t)kLayoutChannelTable[layout - kLayout_None][position];
}

// Inverse of LayoutChannelAt by linear search: kChannel_R is found at position 2 in BGRA and at 0
// in RGBA.
int32_t LayoutChannelPosition(uint32_t channel, uint32_t layout) {
    if (!IsLayout(layout) || channel <= kChannel_None || channel > kChannel_P)
        return -1;
    uint32_t index = layout - kLayout_None;
    // Stopping at the count keeps the padding zeros of the row out of the comparison.
    for (uint32_t position = 0; position < kLayoutChannels[index]; ++position) {
        if (kLayoutChannelTable[index][position] == channel)
            return (int32_t)position;
    }
    return -1;
}

float SelectChannel(const Vec4& colour, uint32_t channel) {
    switch (channel) {
    case kChannel_A:
        return colour.w;
    case kChannel_L:
        // Plain mean with equal weights and no alpha: pure red (1, 0, 0) gives 1/3.
        return (colour.y + colour.x + colour.z) / 3.0f;
    case kChannel_I:
        // Alpha takes part in this mean, so opaque red (1, 0, 0, 1) gives 0.5.
        return (colour.y + colour.x + colour.z + colour.w) * 0.25f;
    case kChannel_R:
        return colour.x;
    case kChannel_G:
        return colour.y;
    case kChannel_B:
        return colour.z;
    default:
        return 0.0f;
    }
}

bool LayoutHasAlpha(uint32_t layout) {
    return layout == kLayout_A || layout == kLayout_LA || layout == kLayout_RGBA || layout == kLayout_BGRA;
}

// A layout that already has alpha also gives kLayout_None, so that result does not mean the input
// was unknown.
GrPixelLayout AddAlphaLayout(uint32_t layout) {
    switch (layout) {
    case kLayout_L:
        return kLayout_LA;
    case kLayout_RGB:
        return kLayout_RGBA;
    case kLayout_BGR:
        return kLayout_BGRA;
    default:
        return kLayout_None;
    }
}

uint32_t PlainComponentByteSize(uint32_t type) {
    return type >= kType_None && type <= kType_Unorm32 ? kPlainBytes[type - kType_None] : 0;
}

// Signed because of the -1. RGB with Unorm16 gives 3 x 2 = 6; values in the gaps between the
// ranges, such as 0x6011, fall through to 0.
int32_t PixelByteSize(uint32_t layout, uint32_t type) {
    if (type >= kType_None && type <= kType_Unorm32)
        return (int32_t)(LayoutChannelCount(layout) * kPlainBytes[type - kType_None]);
    // The word holds the whole pixel, so the layout plays no part here.
    if (type >= 0x6020 && type <= kType_PackedDepth32FStencil8)
        return kPackedBytes[type - 0x6020];
    // A block has no whole number of bytes for one pixel; CompressedPixelsPer16Bytes gives the
    // density instead.
    if (type >= 0x6040 && type <= kType_SizedBlock5)
        return -1;
    return 0;
}

uint32_t PackedComponentCount(uint32_t type) {
    return type >= 0x6020 && type <= kType_PackedDepth32FStencil8 ? kPackedFields[type - 0x6020] : 0;
}

// The SizedBlock types also give 1, so an edge of 1 does not prove that a type is uncompressed;
// IsCompressedType answers that.
uint32_t BlockEdge(uint32_t type) {
    return type >= kType_Dxt1 && type <= kType_BptcFloat ? 4 : 1;
}

// Bytes follow as pixels x 16 / density: 64 x 64 pixels of Dxt1 in RGB take 4096 x 16 / 32 = 2048.
// Test for 0 before dividing.
uint32_t CompressedPixelsPer16Bytes(uint32_t layout, uint32_t type) {
    if (type < 0x6040 || type > kType_SizedBlock5)
        return 0;
    int layoutClass;
    switch (layout) {
    case kLayout_A:
    case kLayout_L:
    case kLayout_I:
    case kLayout_R:
        layoutClass = 0;
        break;
    case kLayout_LA:
    case kLayout_RG:
        layoutClass = 1;
        break;
    case kLayout_RGB:
    case kLayout_BGR:
        layoutClass = 2;
        break;
    case kLayout_RGBA:
    case kLayout_BGRA:
        layoutClass = 3;
        break;
    // Depth, stencil and P layouts have no block storage.
    default:
        return 0;
    }
    return kDensity[type - 0x6040][layoutClass];
}

bool IsCompressedType(uint32_t type) { return type >= 0x6040 && type <= kType_SizedBlock5; }

bool IsPackedType(uint32_t type) { return type >= 0x6020 && type <= kType_PackedDepth32FStencil8; }

// The range test relies on Int8 to Uint32 being consecutive values, so a new type must not be
// placed between them.
bool IsIntegerType(uint32_t type) {
    return (type >= kType_Int8 && type <= kType_Uint32) || type == kType_Packed1010102Int ||
           type == kType_Packed1010102Uint;
}

// The second range, Half to Snorm16, also takes in Float, Double and Snorm8. The unsigned float
// formats PackedFloat111110 and BptcFloat are left out.
bool IsSignedType(uint32_t type) {
    return (type >= kType_Int8 && type <= kType_Int32) || (type >= kType_Half && type <= kType_Snorm16) ||
           type == kType_Packed1010102Int || type == kType_Packed1010102Snorm || type == kType_RgtcSigned ||
           type == kType_BptcFloatSigned;
}

// Lists the same eight types as LinearType; a new sRGB type has to be added to both.
bool IsSrgbType(uint32_t type) {
    switch (type) {
    case kType_Unorm8Srgb:
    case kType_Packed5551Srgb:
    case kType_Packed565Srgb:
    case kType_Packed8888Srgb:
    case kType_Dxt1Srgb:
    case kType_Dxt3Srgb:
    case kType_Dxt5Srgb:
    case kType_BptcSrgb:
        return true;
    default:
        return false;
    }
}

GrComponentType LinearType(uint32_t type) {
    switch (type) {
    case kType_Unorm8Srgb:
        return kType_Unorm8;
    case kType_Packed5551Srgb:
        return kType_Packed5551;
    case kType_Packed565Srgb:
        return kType_Packed565;
    case kType_Packed8888Srgb:
        return kType_Packed8888;
    case kType_Dxt1Srgb:
        return kType_Dxt1;
    case kType_Dxt3Srgb:
        return kType_Dxt3;
    case kType_Dxt5Srgb:
        return kType_Dxt5;
    case kType_BptcSrgb:
        return kType_Bptc;
    default:
        return (GrComponentType)type;
    }
}

bool IsListPrimitive(uint32_t primitive) {
    switch (primitive) {
    case kPrimitive_Points:
    case kPrimitive_Lines:
    case kPrimitive_LineLoop:
    case kPrimitive_Triangles:
    case kPrimitive_LinesAdjacency:
    case kPrimitive_TrianglesAdjacency:
        return true;
    default:
        return false;
    }
}

// The strip cases test n first because the subtraction is unsigned: n - 2 with n = 1 would wrap to
// 4294967295. A triangle strip of 5 vertices gives 3.
uint32_t PrimitiveCountFromVertices(uint32_t primitive, uint32_t n) {
    switch (primitive) {
    case kPrimitive_Points:
    case kPrimitive_LineLoop:
        return n;
    case kPrimitive_Lines:
        return n / 2;
    case kPrimitive_LineStrip:
        return n < 2 ? 0 : n - 1;
    case kPrimitive_Triangles:
        return n / 3;
    case kPrimitive_TriangleStrip:
    case kPrimitive_TriangleFan:
        return n < 3 ? 0 : n - 2;
    case kPrimitive_LinesAdjacency:
        return n / 4;
    case kPrimitive_LineStripAdjacency:
        return n < 4 ? 0 : n - 3;
    case kPrimitive_TrianglesAdjacency:
        return n / 6;
    case kPrimitive_TriangleStripAdjacency:
        // Two vertices per triangle after the first four: 6 and 7 give 1, 8 gives 2.
        return n < 6 ? 0 : (n - 4) / 2;
    default:
        return 0;
    }
}

// Feeding the result back to PrimitiveCountFromVertices gives p again as long as the 32-bit
// product does not wrap; 6 x p does so from p = 715827883.
uint32_t VertexCountFromPrimitives(uint32_t primitive, uint32_t p) {
    switch (primitive) {
    case kPrimitive_Points:
    case kPrimitive_LineLoop:
        return p;
    case kPrimitive_Lines:
        return 2 * p;
    case kPrimitive_LineStrip:
        return p + 1;
    case kPrimitive_Triangles:
        return 3 * p;
    case kPrimitive_TriangleStrip:
    case kPrimitive_TriangleFan:
        return p + 2;
    case kPrimitive_LinesAdjacency:
        return 4 * p;
    case kPrimitive_LineStripAdjacency:
        return p + 3;
    case kPrimitive_TrianglesAdjacency:
        return 6 * p;
    case kPrimitive_TriangleStripAdjacency:
        return 2 * p + 4;
    default:
        return 0;
    }
}
