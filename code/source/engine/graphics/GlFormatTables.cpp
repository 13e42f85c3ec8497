// GlFormatTables: constant tables from engine formats to OpenGL enumerations, both device variants.
#include "graphics/GlFormatTables.h"

#include "graphics/GlApi.h"

#include "image/GrFormat.h"

namespace {

// Columns of the plain internal-format table; RGB and BGR share one, as do RGBA and BGRA.
enum PlainColumn { kColA, kColL, kColLA, kColI, kColR, kColRG, kColRGB, kColRGBA, kColDepth, kColCount, kColNone = -1 };

// RGB and BGR share a column because the internal format fixes only which channels are stored;
// their order in client memory is the pixel format's business. Depth-stencil, stencil and unlisted
// layouts give kColNone, which PlainInternal turns into 0.
int PlainColumnOf(uint32_t layout) {
    switch (layout) {
    case kLayout_A: return kColA;
    case kLayout_L: return kColL;
    case kLayout_LA: return kColLA;
    case kLayout_I: return kColI;
    case kLayout_R: return kColR;
    case kLayout_RG: return kColRG;
    case kLayout_RGB: case kLayout_BGR: return kColRGB;
    case kLayout_RGBA: case kLayout_BGRA: return kColRGBA;
    case kLayout_Depth: return kColDepth;
    default: return kColNone;
    }
}

// The range test depends on the plain types being consecutive in the enumeration. It accepts
// kType_None as well, so a caller that indexes by type has to deal with that value itself.
bool IsPlain(uint32_t type) { return type >= kType_None && type <= kType_Unorm32; }
// Block types are recognised by range only. A type inside the range that BlockInternal does not
// list for a layout still ends as 0 there.
bool IsBlock(uint32_t type) { return type >= kType_Dxt1 && type <= kType_SizedBlock5; }

// Plain internal formats of the 2.x device, rows kType_Int8 .. kType_Unorm32 (kType_None and
// kType_Double are empty).
const uint32_t kPlainGl2[16][kColCount] = {
    /* Int8 */ {GL_ALPHA8I_EXT, GL_LUMINANCE8I_EXT, GL_LUMINANCE_ALPHA8I_EXT, GL_INTENSITY8I_EXT, GL_R8I, GL_RG8I, GL_RGB8I, GL_RGBA8I, 0},
    /* Int16 */ {GL_ALPHA16I_EXT, GL_LUMINANCE16I_EXT, GL_LUMINANCE_ALPHA16I_EXT, GL_INTENSITY16I_EXT, GL_R16I, GL_RG16I, GL_RGB16I, GL_RGBA16I, 0},
    /* Int32 */ {GL_ALPHA32I_EXT, GL_LUMINANCE32I_EXT, GL_LUMINANCE_ALPHA32I_EXT, GL_INTENSITY32I_EXT, GL_R32I, GL_RG32I, GL_RGB32I, GL_RGBA32I, 0},
    /* Uint8 */ {GL_ALPHA8UI_EXT, GL_LUMINANCE8UI_EXT, GL_LUMINANCE_ALPHA8UI_EXT, GL_INTENSITY8UI_EXT, GL_R8UI, GL_RG8UI, GL_RGB8UI, GL_RGBA8UI, 0},
    /* Uint16 */ {GL_ALPHA16UI_EXT, GL_LUMINANCE16UI_EXT, GL_LUMINANCE_ALPHA16UI_EXT, GL_INTENSITY16UI_EXT, GL_R16UI, GL_RG16UI, GL_RGB16UI, GL_RGBA16UI, 0},
    /* Uint32 */ {GL_ALPHA32UI_EXT, GL_LUMINANCE32UI_EXT, GL_LUMINANCE_ALPHA32UI_EXT, GL_INTENSITY32UI_EXT, GL_R32UI, GL_RG32UI, GL_RGB32UI, GL_RGBA32UI, 0},
    /* Half */ {GL_ALPHA16F_ARB, GL_LUMINANCE16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_INTENSITY16F_ARB, GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F, 0},
    /* Float */ {GL_ALPHA32F_ARB, GL_LUMINANCE32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_INTENSITY32F_ARB, GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F, GL_DEPTH_COMPONENT32F},
    /* Double */ {0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* Snorm8 */ {GL_ALPHA8_SNORM, GL_LUMINANCE8_SNORM, GL_LUMINANCE8_ALPHA8_SNORM, GL_INTENSITY_SNORM, GL_R8_SNORM, GL_RG8_SNORM, GL_RGB8_SNORM, GL_RGBA8_SNORM, 0},
    /* Snorm16 */ {GL_ALPHA16_SNORM, GL_LUMINANCE16_SNORM, GL_LUMINANCE16_ALPHA16_SNORM, GL_INTENSITY16_SNORM, GL_R16_SNORM, GL_RG16_SNORM, GL_RGB16_SNORM, GL_RGBA16_SNORM, 0},
    /* Unorm8 */ {GL_ALPHA8, GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_INTENSITY8, GL_R8, GL_RG8, GL_RGB8, GL_RGBA8, 0},
    /* Unorm8Srgb */ {GL_ALPHA8, GL_SLUMINANCE8, GL_SLUMINANCE8_ALPHA8, 0, 0, 0, GL_SRGB8, GL_SRGB8_ALPHA8, 0},
    /* Unorm16 */ {GL_ALPHA16, GL_LUMINANCE16, GL_LUMINANCE16_ALPHA16, GL_INTENSITY16, GL_R16, GL_RG16, GL_RGB16, GL_RGBA16, GL_DEPTH_COMPONENT16},
    /* Unorm24 */ {0, 0, 0, 0, 0, 0, 0, 0, GL_DEPTH_COMPONENT24},
    /* Unorm32 */ {0, 0, 0, 0, 0, 0, 0, 0, GL_DEPTH_COMPONENT32},
};

// The 3.2 device's sRGB row; every other 3.2 row derives from the 2.x row.
const uint32_t kUnorm8SrgbGl3[kColCount] = {GL_R8, GL_SRGB8, GL_SRGB8, 0, GL_SRGB8, GL_SRGB8, GL_SRGB8, GL_SRGB8_ALPHA8, 0};

// The row comes from the type and the column from the layout. Luminance with kType_Unorm8 reads
// GL_LUMINANCE8 for the 2.x device, while the 3.2 device takes the red column of the same row and
// gets GL_R8.
uint32_t PlainInternal(uint32_t layout, uint32_t type, bool gl3) {
    int column = PlainColumnOf(layout);
    // Both tests must come before the table access: kColNone is -1, and the rows start at
    // kType_Int8, so kType_None would index outside the table.
    if (column == kColNone || type == kType_None)
        return 0;
    // The row number is the distance from kType_Int8, so the order of the table's rows must follow
    // the enumeration exactly.
    const uint32_t* row = kPlainGl2[type - kType_Int8];
    if (!gl3)
        return row[column];
    // This has to precede the column folding below. The red column of the 2.x sRGB row is 0, so
    // folding luminance into it would report the format as unsupported, whereas the separate row
    // gives GL_SRGB8.
    if (type == kType_Unorm8Srgb)
        return kUnorm8SrgbGl3[column];
    // The core profile has no alpha, luminance or intensity textures, so one-channel layouts are
    // stored in red and luminance-alpha in red-green. GlLayoutSwizzle later supplies the matching
    // read order.
    switch (column) {
    case kColA: case kColL: case kColI: return row[kColR];
    case kColLA: return row[kColRG];
    default: return row[column];
    }
}

// Pixel formats of plain types: 2.x, 2.x integer, 3.2, 3.2 integer.
struct PlainFormat {
    uint32_t layout;
    uint32_t gl2, gl2Integer, gl3, gl3Integer;
};
// A 0 in an integer column means that the layout has no integer transfer format: depth has none on
// either device, and intensity lacks one only on the 2.x device. Rows are searched by layout, so
// their order is free.
const PlainFormat kPlainFormats[] = {
    {kLayout_A, GL_ALPHA, GL_ALPHA_INTEGER, GL_RED, GL_RED_INTEGER},
    {kLayout_L, GL_LUMINANCE, GL_LUMINANCE_INTEGER_EXT, GL_RED, GL_RED_INTEGER},
    {kLayout_LA, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA_INTEGER_EXT, GL_RG, GL_RG_INTEGER},
    {kLayout_I, GL_INTENSITY, 0, GL_RED, GL_RED_INTEGER},
    {kLayout_R, GL_RED, GL_RED_INTEGER, GL_RED, GL_RED_INTEGER},
    {kLayout_RG, GL_RG, GL_RG_INTEGER, GL_RG, GL_RG_INTEGER},
    {kLayout_RGB, GL_RGB, GL_RGB_INTEGER, GL_RGB, GL_RGB_INTEGER},
    {kLayout_BGR, GL_BGR, GL_BGR_INTEGER, GL_BGR, GL_BGR_INTEGER},
    {kLayout_RGBA, GL_RGBA, GL_RGBA_INTEGER, GL_RGBA, GL_RGBA_INTEGER},
    {kLayout_BGRA, GL_BGRA, GL_BGRA_INTEGER, GL_BGRA, GL_BGRA_INTEGER},
    {kLayout_Depth, GL_DEPTH_COMPONENT, 0, GL_DEPTH_COMPONENT, 0},
    {kLayout_DepthStencil, GL_DEPTH_STENCIL, 0, GL_DEPTH_STENCIL, 0},
    {kLayout_Stencil, GL_STENCIL_INDEX, 0, GL_STENCIL_INDEX, 0},
};

// Integer textures need the _INTEGER transfer formats, because OpenGL rejects a mix of integer and
// non-integer formats in one upload. RGBA therefore gives GL_RGBA_INTEGER when IsIntegerType holds
// and GL_RGBA otherwise.
uint32_t PlainFormatOf(uint32_t layout, uint32_t type, bool gl3) {
    bool integer = IsIntegerType(type);
    for (const PlainFormat& f : kPlainFormats)
        if (f.layout == layout)
            return gl3 ? (integer ? f.gl3Integer : f.gl3) : (integer ? f.gl2Integer : f.gl2);
    // A layout without a row, such as kLayout_None, ends here and counts as unsupported.
    return 0;
}

// Pixel types of plain types by type, kType_None .. kType_Unorm32.
const uint32_t kPlainTypes[17] = {
    0, GL_BYTE, GL_SHORT, GL_INT, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, GL_HALF_FLOAT, GL_FLOAT,
    GL_DOUBLE, GL_BYTE, GL_SHORT, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, GL_UNSIGNED_INT,
};

// One packed type; the BGR columns differ between the devices where two values are given.
struct PackedRow {
    // Only the set of channels selects among these three, so they need no BGR or per-device
    // variants; 0 marks a combination that cannot be stored.
    uint32_t internalRgb, internalRgba, internalDepthStencil;
    // For each device, the BGR format and the BGR type belong together. Packed 565 in BGR order
    // pairs GL_UNSIGNED_SHORT_5_6_5 with GL_BGR on the 2.x device but with GL_RGB on the 3.2
    // device, so changing one column alone changes the channel order.
    uint32_t format, formatBgrGl2, formatBgrGl3, formatDepth;
    uint32_t type, typeBgrGl2, typeBgrGl3;
};
// Rows kType_Packed332 .. kType_PackedDepth32FStencil8.
const PackedRow kPacked[16] = {
    /* 332 */ {GL_R3_G3_B2, 0, 0, GL_RGB, GL_BGR, 0, 0, GL_UNSIGNED_BYTE_2_3_3_REV, GL_UNSIGNED_BYTE_3_3_2, 0},
    /* 4444 */ {GL_RGB4, GL_RGBA4, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0, 0},
    /* 5551 */ {GL_RGB5, GL_RGB5_A1, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, 0},
    /* 5551Srgb */ {GL_SRGB, GL_SRGB_ALPHA, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, 0},
    /* 565 */ {GL_RGB5, 0, 0, GL_RGB, GL_BGR, GL_RGB, 0, GL_UNSIGNED_SHORT_5_6_5_REV, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5},
    /* 565Srgb */ {GL_SRGB, 0, 0, GL_RGB, GL_BGR, GL_RGB, 0, GL_UNSIGNED_SHORT_5_6_5_REV, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5},
    /* 8888 */ {GL_RGB8, GL_RGBA8, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_INT_8_8_8_8_REV, 0, 0},
    /* 8888Srgb */ {GL_SRGB8, GL_SRGB8_ALPHA8, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_INT_8_8_8_8_REV, 0, 0},
    /* 1010102Int */ {0, 0, 0, 0, 0, 0, 0, GL_INT_2_10_10_10_REV, 0, 0},
    /* 1010102Uint */ {0, GL_RGB10_A2UI, 0, GL_RGBA_INTEGER, GL_BGRA_INTEGER, GL_BGRA_INTEGER, 0, GL_UNSIGNED_INT_2_10_10_10_REV, 0, 0},
    /* 1010102Snorm */ {0, 0, 0, 0, 0, 0, 0, GL_INT_2_10_10_10_REV, 0, 0},
    /* 1010102Unorm */ {GL_RGB10, GL_RGB10_A2, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_INT_2_10_10_10_REV, 0, 0},
    /* Depth24Stencil8 */ {0, 0, GL_DEPTH24_STENCIL8, 0, 0, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0, 0},
    /* Float111110 */ {GL_R11F_G11F_B10F, 0, 0, GL_RGB, GL_BGR, 0, 0, GL_UNSIGNED_INT_10F_11F_11F_REV, 0, 0},
    /* SharedExp9995 */ {GL_RGB9_E5, 0, 0, GL_RGB, 0, 0, 0, GL_UNSIGNED_INT_5_9_9_9_REV, 0, 0},
    /* Depth32FStencil8 */ {0, 0, GL_DEPTH32F_STENCIL8, 0, 0, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0, 0},
};

// A null result tells the callers that the type is not packed, and they go on to the next family.
// The subtraction requires the table rows to stay in enumeration order without gaps.
const PackedRow* PackedRowOf(uint32_t type) {
    return type >= kType_Packed332 && type <= kType_PackedDepth32FStencil8 ? &kPacked[type - kType_Packed332] : nullptr;
}

// There is no device parameter because both devices store packed data in the same internal
// formats. Red and red-green layouts give 0 here even though PackedFormat answers for them, so a
// non-zero pixel format alone does not prove that a texture can be created.
uint32_t PackedInternal(uint32_t layout, const PackedRow& row) {
    switch (layout) {
    case kLayout_RGB: case kLayout_BGR: return row.internalRgb;
    case kLayout_RGBA: case kLayout_BGRA: return row.internalRgba;
    case kLayout_DepthStencil: return row.internalDepthStencil;
    default: return 0;
    }
}

// The forward layouts share one column, so the packed type decides the answer. RGB data of
// kType_Packed8888 transfers as GL_RGBA into a GL_RGB8 texture, and the fourth component of each
// client pixel is dropped.
uint32_t PackedFormat(uint32_t layout, const PackedRow& row, bool gl3) {
    switch (layout) {
    case kLayout_R: case kLayout_RG: case kLayout_RGB: case kLayout_RGBA: return row.format;
    case kLayout_BGR: case kLayout_BGRA: return gl3 ? row.formatBgrGl3 : row.formatBgrGl2;
    case kLayout_Depth: case kLayout_DepthStencil: return row.formatDepth;
    default: return 0;
    }
}

uint32_t PackedType(uint32_t layout, const PackedRow& row, bool gl3) {
    if (layout != kLayout_BGR)
        return row.type;
    if (!gl3)
        return row.typeBgrGl2;
    // The fallback can return a type where PackedFormat returns 0, as for packed 332 in BGR order,
    // so the format must be checked as well as the type.
    return row.typeBgrGl3 ? row.typeBgrGl3 : row.type;
}

// Any block type other than the two RGTC ones yields 0, which limits the one- and two-channel
// layouts to RGTC or LATC compression.
uint32_t RgtcPair(uint32_t type, uint32_t unsignedFormat, uint32_t signedFormat) {
    return type == kType_Rgtc ? unsignedFormat : type == kType_RgtcSigned ? signedFormat : 0;
}

// The device matters only for alpha, luminance, luminance-alpha and intensity; the remaining
// layouts use the same compressed formats on both. BGR and BGRA fall to the default and give 0,
// because a compressed block has a fixed channel order.
uint32_t BlockInternal(uint32_t layout, uint32_t type, bool gl3) {
    switch (layout) {
    case kLayout_A:
    case kLayout_I:
        // LATC covers only luminance and luminance-alpha, so the 2.x device has nothing to offer
        // for alpha or intensity blocks. The 3.2 device stores them as red and relies on the
        // swizzle.
        return gl3 ? RgtcPair(type, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1) : 0;
    case kLayout_L:
        return gl3 ? RgtcPair(type, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1)
                   : RgtcPair(type, GL_COMPRESSED_LUMINANCE_LATC1_EXT, GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT);
    case kLayout_LA:
        return gl3 ? RgtcPair(type, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2)
                   : RgtcPair(type, GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT,
                              GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT);
    case kLayout_R: return RgtcPair(type, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1);
    case kLayout_RG: return RgtcPair(type, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2);
    case kLayout_RGB:
        switch (type) {
        case kType_Dxt1: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        case kType_Dxt1Srgb: return GL_COMPRESSED_SRGB_S3TC_DXT1_EXT;
        // Each float type gets the format its name says, as the image readers label them.
        case kType_BptcFloat: return GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
        case kType_BptcFloatSigned: return GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT;
        default: return 0;
        }
    // DXT1 appears under both RGB and RGBA because the layout decides whether the block's one-bit
    // alpha is honoured. DXT3 and DXT5 carry alpha in every block and so exist only here.
    case kLayout_RGBA:
        switch (type) {
        case kType_Dxt1: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case kType_Dxt1Srgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT;
        case kType_Dxt3: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case kType_Dxt3Srgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT;
        case kType_Dxt5: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        case kType_Dxt5Srgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
        case kType_Bptc: return GL_COMPRESSED_RGBA_BPTC_UNORM;
        case kType_BptcSrgb: return GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
        default: return 0;
        }
    default:
        return 0;
    }
}

// The type picks one of three families, plain, packed or block, and the layout then picks the
// entry within it. A type in no family gives 0.
uint32_t InternalFormat(uint32_t layout, uint32_t type, bool gl3) {
    if (IsPlain(type))
        return PlainInternal(layout, type, gl3);
    if (const PackedRow* row = PackedRowOf(type))
        return PackedInternal(layout, *row);
    if (IsBlock(type))
        return BlockInternal(layout, type, gl3);
    return 0;
}

// Block types give 0 because compressed uploads pass the internal format and no pixel format. For
// them, support has to be judged by InternalFormat.
uint32_t PixelFormat(uint32_t layout, uint32_t type, bool gl3) {
    if (IsPlain(type))
        return type == kType_None ? 0 : PlainFormatOf(layout, type, gl3);
    if (const PackedRow* row = PackedRowOf(type))
        return PackedFormat(layout, *row, gl3);
    return 0;
}

// For plain types the layout plays no part, as the component type is the same for any channel
// count. kType_Unorm24 reads as GL_UNSIGNED_INT, so the client data takes 32 bits per value.
uint32_t PixelType(uint32_t layout, uint32_t type, bool gl3) {
    if (IsPlain(type))
        return kPlainTypes[type - kType_None];
    if (const PackedRow* row = PackedRowOf(type))
        return PackedType(layout, *row, gl3);
    return 0;
}

}  // namespace

// The 2.x and 3.2 structs share one implementation and differ only in the final flag, so a change
// to the common lookups reaches both devices.
uint32_t GrDeviceGlFormats::GlInternalFormat(uint32_t layout, uint32_t type) { return InternalFormat(layout, type, false); }
uint32_t GrDeviceGlFormats::GlPixelFormat(uint32_t layout, uint32_t type) { return PixelFormat(layout, type, false); }
uint32_t GrDeviceGlFormats::GlPixelType(uint32_t layout, uint32_t type) { return PixelType(layout, type, false); }

uint32_t GrDeviceGl3Formats::GlInternalFormat(uint32_t layout, uint32_t type) { return InternalFormat(layout, type, true); }
uint32_t GrDeviceGl3Formats::GlPixelFormat(uint32_t layout, uint32_t type) { return PixelFormat(layout, type, true); }
uint32_t GrDeviceGl3Formats::GlPixelType(uint32_t layout, uint32_t type) { return PixelType(layout, type, true); }

bool IsNormalizedType(uint32_t type) {
    switch (type) {
    case kType_Snorm8: case kType_Snorm16: case kType_Unorm8: case kType_Unorm8Srgb: case kType_Unorm16:
    case kType_Unorm24: case kType_Unorm32: case kType_Packed332: case kType_Packed4444: case kType_Packed5551:
    case kType_Packed5551Srgb: case kType_Packed565: case kType_Packed565Srgb: case kType_Packed8888:
    case kType_Packed8888Srgb: case kType_Packed1010102Snorm: case kType_Packed1010102Unorm:
    case kType_PackedDepth24Stencil8:
        return true;
    default:
        return false;
    }
}

// All four values are written even when the result is false, so the caller's array is filled in
// both cases.
bool GlLayoutSwizzle(uint32_t layout, uint32_t type, uint32_t swizzle[4]) {
    const uint32_t identity[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    const uint32_t* chosen = identity;
    static const uint32_t kNone[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO};
    static const uint32_t kA[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    static const uint32_t kL[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    // Luminance sits in red and alpha in green: a stored texel (0.25, 0.5) reads as (0.25, 0.25,
    // 0.25, 0.5).
    static const uint32_t kLA[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
    static const uint32_t kI[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
    // Packed types skip the switch and keep the identity, whatever their layout.
    if (IsPlain(type) || IsBlock(type)) {
        switch (layout) {
        case kLayout_None: chosen = kNone; break;
        case kLayout_A: chosen = kA; break;
        case kLayout_L: chosen = kL; break;
        case kLayout_LA: chosen = kLA; break;
        case kLayout_I: chosen = kI; break;
        default: break;
        }
    }
    for (int i = 0; i < 4; ++i)
        swizzle[i] = chosen[i];
    // Comparing addresses is enough, since chosen leaves the local identity array only when one of
    // the tables above was selected.
    return chosen != identity;
}
