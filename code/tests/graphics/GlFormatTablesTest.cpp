// The OpenGL format tables of both devices: the listed edge cases and a sweep over every
// (layout, type) pair against a reference transcribed row by row from the format tables.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "graphics/GlFormatTables.h"
#include "image/GrFormat.h"

namespace {

// Both halves are plain uint32_t, so a swapped {type, layout} would still compile and simply miss
// in the map; every use has to keep the layout first.
typedef std::pair<uint32_t, uint32_t> Key;   // (layout, type)

// The reference: every pair not listed is 0.
struct Reference {
    // The suffix 2 maps hold what GrDeviceGlFormats must return and the suffix 3 maps what
    // GrDeviceGl3Formats must return. A stored 0 and an absent pair mean the same, because Lookup
    // turns a miss into 0, so the rows below can carry zeros without special handling.
    std::map<Key, uint32_t> internal2, internal3, format2, format3, type2, type3;
};

// These are the named layouts without the two extra values of kSweptLayouts. The kType_Double
// check of the edge cases walks this list, while the full sweep and the pixel-type entries use the
// longer one.
const uint32_t kLayouts[] = {kLayout_None, kLayout_A, kLayout_L, kLayout_LA, kLayout_I, kLayout_R, kLayout_RG,
                             kLayout_RGB, kLayout_BGR, kLayout_RGBA, kLayout_BGRA, kLayout_Depth,
                             kLayout_DepthStencil, kLayout_Stencil, kLayout_P, kLayout_AP};
// With two values outside the block: pixel types go by the type alone, whatever the layout.
const uint32_t kSweptLayouts[] = {kLayout_None, kLayout_A, kLayout_L, kLayout_LA, kLayout_I, kLayout_R, kLayout_RG,
                                  kLayout_RGB, kLayout_BGR, kLayout_RGBA, kLayout_BGRA, kLayout_Depth,
                                  kLayout_DepthStencil, kLayout_Stencil, kLayout_P, kLayout_AP, 0x5010, 0};

// Fills the six maps in stages: plain types, then packed types, then block-compressed ones.
// Entries are written through operator[], so a later write to the same pair replaces the earlier
// one, and the sRGB step below depends on that.
Reference BuildReference() {
    Reference r;
    // Plain internal formats, 2.x: type, then A L LA I R RG RGB RGBA Depth.
    struct PlainRow { uint32_t type; uint32_t v[9]; };
    // A zero in a row means that the layout has no internal format for that type, as with Unorm24,
    // which has a depth format and nothing else. kType_Double has no row at all, so its internal
    // format is expected to be 0 under each layout, although it does get a pixel type further
    // down.
    const PlainRow plain[] = {
        {kType_Int8, {GL_ALPHA8I_EXT, GL_LUMINANCE8I_EXT, GL_LUMINANCE_ALPHA8I_EXT, GL_INTENSITY8I_EXT, GL_R8I, GL_RG8I, GL_RGB8I, GL_RGBA8I, 0}},
        {kType_Int16, {GL_ALPHA16I_EXT, GL_LUMINANCE16I_EXT, GL_LUMINANCE_ALPHA16I_EXT, GL_INTENSITY16I_EXT, GL_R16I, GL_RG16I, GL_RGB16I, GL_RGBA16I, 0}},
        {kType_Int32, {GL_ALPHA32I_EXT, GL_LUMINANCE32I_EXT, GL_LUMINANCE_ALPHA32I_EXT, GL_INTENSITY32I_EXT, GL_R32I, GL_RG32I, GL_RGB32I, GL_RGBA32I, 0}},
        {kType_Uint8, {GL_ALPHA8UI_EXT, GL_LUMINANCE8UI_EXT, GL_LUMINANCE_ALPHA8UI_EXT, GL_INTENSITY8UI_EXT, GL_R8UI, GL_RG8UI, GL_RGB8UI, GL_RGBA8UI, 0}},
        {kType_Uint16, {GL_ALPHA16UI_EXT, GL_LUMINANCE16UI_EXT, GL_LUMINANCE_ALPHA16UI_EXT, GL_INTENSITY16UI_EXT, GL_R16UI, GL_RG16UI, GL_RGB16UI, GL_RGBA16UI, 0}},
        {kType_Uint32, {GL_ALPHA32UI_EXT, GL_LUMINANCE32UI_EXT, GL_LUMINANCE_ALPHA32UI_EXT, GL_INTENSITY32UI_EXT, GL_R32UI, GL_RG32UI, GL_RGB32UI, GL_RGBA32UI, 0}},
        {kType_Half, {GL_ALPHA16F_ARB, GL_LUMINANCE16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_INTENSITY16F_ARB, GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F, 0}},
        {kType_Float, {GL_ALPHA32F_ARB, GL_LUMINANCE32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_INTENSITY32F_ARB, GL_R32F, GL_RG32F, GL_RGB32F, GL_RGBA32F, GL_DEPTH_COMPONENT32F}},
        {kType_Snorm8, {GL_ALPHA8_SNORM, GL_LUMINANCE8_SNORM, GL_LUMINANCE8_ALPHA8_SNORM, 0x9013, GL_R8_SNORM, GL_RG8_SNORM, GL_RGB8_SNORM, GL_RGBA8_SNORM, 0}},
        {kType_Snorm16, {GL_ALPHA16_SNORM, GL_LUMINANCE16_SNORM, GL_LUMINANCE16_ALPHA16_SNORM, GL_INTENSITY16_SNORM, GL_R16_SNORM, GL_RG16_SNORM, GL_RGB16_SNORM, GL_RGBA16_SNORM, 0}},
        {kType_Unorm8, {GL_ALPHA8, GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_INTENSITY8, GL_R8, GL_RG8, GL_RGB8, GL_RGBA8, 0}},
        {kType_Unorm8Srgb, {GL_ALPHA8, GL_SLUMINANCE8, GL_SLUMINANCE8_ALPHA8, 0, 0, 0, GL_SRGB8, GL_SRGB8_ALPHA8, 0}},
        {kType_Unorm16, {GL_ALPHA16, GL_LUMINANCE16, GL_LUMINANCE16_ALPHA16, GL_INTENSITY16, GL_R16, GL_RG16, GL_RGB16, GL_RGBA16, GL_DEPTH_COMPONENT16}},
        {kType_Unorm24, {0, 0, 0, 0, 0, 0, 0, 0, GL_DEPTH_COMPONENT24}},
        {kType_Unorm32, {0, 0, 0, 0, 0, 0, 0, 0, GL_DEPTH_COMPONENT32}},
    };
    // Position c here is the index into PlainRow::v, so the order must match the row columns. RGB
    // with BGR and RGBA with BGRA share a column because an internal format describes storage; the
    // component order of the client data is told by the pixel format instead.
    const std::vector<std::vector<uint32_t>> columns = {{kLayout_A}, {kLayout_L}, {kLayout_LA}, {kLayout_I}, {kLayout_R},
                                                        {kLayout_RG}, {kLayout_RGB, kLayout_BGR},
                                                        {kLayout_RGBA, kLayout_BGRA}, {kLayout_Depth}};
    for (const PlainRow& row : plain) {
        // The 3.2 value is picked from the same row by column. For kType_Unorm8, L is column 1 and
        // takes v[4], GL_R8; LA is column 2 and takes v[5], GL_RG8; RGB is column 6 and keeps its
        // own v[6], GL_RGB8.
        for (size_t c = 0; c < columns.size(); ++c) {
            // 3.2: A, L and I hold the R entry, LA the RG entry.
            uint32_t gl3 = c == 0 || c == 1 || c == 3 ? row.v[4] : c == 2 ? row.v[5] : row.v[c];
            for (uint32_t layout : columns[c]) {
                r.internal2[{layout, row.type}] = row.v[c];
                r.internal3[{layout, row.type}] = gl3;
            }
        }
    }
    const uint32_t srgb3[9] = {GL_R8, GL_SRGB8, GL_SRGB8, 0, GL_SRGB8, GL_SRGB8, GL_SRGB8, GL_SRGB8_ALPHA8, 0};
    for (size_t c = 0; c < columns.size(); ++c)
        for (uint32_t layout : columns[c])
            r.internal3[{layout, kType_Unorm8Srgb}] = srgb3[c];

    // Plain pixel formats: layout, 2.x, 2.x integer, 3.2, 3.2 integer.
    struct FormatRow { uint32_t layout, gl2, gl2i, gl3, gl3i; };
    // A zero in an integer column means the pair has no pixel format: intensity has none for
    // integers in 2.x but reads as GL_RED_INTEGER in 3.2, and the depth and stencil layouts have
    // none in either. kLayout_None, kLayout_P and kLayout_AP have no row, so 0 is expected for
    // them.
    const FormatRow formats[] = {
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
    // Several types share one GL type: Int8 and Snorm8 are both GL_BYTE. The pixel type alone
    // therefore can't tell integer data from normalised data; the choice between the integer and
    // the ordinary pixel format does that.
    const std::pair<uint32_t, uint32_t> plainTypes[] = {
        {kType_Int8, GL_BYTE}, {kType_Int16, GL_SHORT}, {kType_Int32, GL_INT}, {kType_Uint8, GL_UNSIGNED_BYTE},
        {kType_Uint16, GL_UNSIGNED_SHORT}, {kType_Uint32, GL_UNSIGNED_INT}, {kType_Half, GL_HALF_FLOAT},
        {kType_Float, GL_FLOAT}, {kType_Double, GL_DOUBLE}, {kType_Snorm8, GL_BYTE}, {kType_Snorm16, GL_SHORT},
        {kType_Unorm8, GL_UNSIGNED_BYTE}, {kType_Unorm8Srgb, GL_UNSIGNED_BYTE}, {kType_Unorm16, GL_UNSIGNED_SHORT},
        {kType_Unorm24, GL_UNSIGNED_INT}, {kType_Unorm32, GL_UNSIGNED_INT},
    };
    for (auto [type, glType] : plainTypes) {
        // Relies on the numeric order of the kType_ constants: the six integer types must lie at
        // or below kType_Uint32 and the other plain types above it. Under kLayout_R, kType_Uint8
        // then gives GL_RED_INTEGER and kType_Unorm8 gives GL_RED. Renumbering the constants would
        // break this split.
        bool integer = type <= kType_Uint32;
        for (const FormatRow& f : formats) {
            r.format2[{f.layout, type}] = integer ? f.gl2i : f.gl2;
            r.format3[{f.layout, type}] = integer ? f.gl3i : f.gl3;
        }
        // The pixel type is entered for all eighteen swept layouts, even 0 and 0x5010, so the
        // sweep fails if a device starts to reject an unknown layout here.
        for (uint32_t layout : kSweptLayouts) {
            r.type2[{layout, type}] = glType;
            r.type3[{layout, type}] = glType;
        }
    }

    // Packed: internal RGB, RGBA, depth-stencil; format, BGR 2.x, BGR 3.2, depth; type, BGR 2.x, BGR 3.2.
    struct PackedRow { uint32_t type, iRgb, iRgba, iDs, f, fBgr2, fBgr3, fDepth, t, tBgr2, tBgr3; };
    // The fields follow the order of PackedRow and are all uint32_t, so a value put in the wrong
    // column still compiles. Packed1010102Int and Packed1010102Snorm have a pixel type but no
    // internal or pixel format, which means they can describe components but not a texture.
    const PackedRow packed[] = {
        {kType_Packed332, GL_R3_G3_B2, 0, 0, GL_RGB, GL_BGR, 0, 0, GL_UNSIGNED_BYTE_2_3_3_REV, GL_UNSIGNED_BYTE_3_3_2, GL_UNSIGNED_BYTE_2_3_3_REV},
        {kType_Packed4444, GL_RGB4, GL_RGBA4, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0, GL_UNSIGNED_SHORT_4_4_4_4_REV},
        {kType_Packed5551, GL_RGB5, GL_RGB5_A1, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, GL_UNSIGNED_SHORT_1_5_5_5_REV},
        {kType_Packed5551Srgb, GL_SRGB, GL_SRGB_ALPHA, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, GL_UNSIGNED_SHORT_1_5_5_5_REV},
        {kType_Packed565, GL_RGB5, 0, 0, GL_RGB, GL_BGR, GL_RGB, 0, GL_UNSIGNED_SHORT_5_6_5_REV, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5},
        {kType_Packed565Srgb, GL_SRGB, 0, 0, GL_RGB, GL_BGR, GL_RGB, 0, GL_UNSIGNED_SHORT_5_6_5_REV, GL_UNSIGNED_SHORT_5_6_5, GL_UNSIGNED_SHORT_5_6_5},
        {kType_Packed8888, GL_RGB8, GL_RGBA8, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_INT_8_8_8_8_REV, 0, GL_UNSIGNED_INT_8_8_8_8_REV},
        {kType_Packed8888Srgb, GL_SRGB8, GL_SRGB8_ALPHA8, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_INT_8_8_8_8_REV, 0, GL_UNSIGNED_INT_8_8_8_8_REV},
        {kType_Packed1010102Int, 0, 0, 0, 0, 0, 0, 0, GL_INT_2_10_10_10_REV, 0, GL_INT_2_10_10_10_REV},
        {kType_Packed1010102Uint, 0, GL_RGB10_A2UI, 0, GL_RGBA_INTEGER, GL_BGRA_INTEGER, GL_BGRA_INTEGER, 0, GL_UNSIGNED_INT_2_10_10_10_REV, 0, GL_UNSIGNED_INT_2_10_10_10_REV},
        {kType_Packed1010102Snorm, 0, 0, 0, 0, 0, 0, 0, GL_INT_2_10_10_10_REV, 0, GL_INT_2_10_10_10_REV},
        {kType_Packed1010102Unorm, GL_RGB10, GL_RGB10_A2, 0, GL_RGBA, GL_BGRA, GL_BGRA, 0, GL_UNSIGNED_INT_2_10_10_10_REV, 0, GL_UNSIGNED_INT_2_10_10_10_REV},
        {kType_PackedDepth24Stencil8, 0, 0, GL_DEPTH24_STENCIL8, 0, 0, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0, GL_UNSIGNED_INT_24_8},
        {kType_PackedFloat111110, GL_R11F_G11F_B10F, 0, 0, GL_RGB, GL_BGR, 0, 0, GL_UNSIGNED_INT_10F_11F_11F_REV, 0, GL_UNSIGNED_INT_10F_11F_11F_REV},
        {kType_PackedSharedExp9995, GL_RGB9_E5, 0, 0, GL_RGB, 0, 0, 0, GL_UNSIGNED_INT_5_9_9_9_REV, 0, GL_UNSIGNED_INT_5_9_9_9_REV},
        {kType_PackedDepth32FStencil8, 0, 0, GL_DEPTH32F_STENCIL8, 0, 0, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
    };
    for (const PackedRow& p : packed) {
        // Both component orders expect the same storage format, and the two devices agree on it.
        // With kType_Packed565, RGB and BGR give GL_RGB5 in both internal maps.
        for (uint32_t layout : {kLayout_RGB, kLayout_BGR}) {
            r.internal2[{layout, p.type}] = r.internal3[{layout, p.type}] = p.iRgb;
        }
        for (uint32_t layout : {kLayout_RGBA, kLayout_BGRA}) {
            r.internal2[{layout, p.type}] = r.internal3[{layout, p.type}] = p.iRgba;
        }
        r.internal2[{kLayout_DepthStencil, p.type}] = r.internal3[{kLayout_DepthStencil, p.type}] = p.iDs;
        for (uint32_t layout : {kLayout_R, kLayout_RG, kLayout_RGB, kLayout_RGBA})
            r.format2[{layout, p.type}] = r.format3[{layout, p.type}] = p.f;
        // The reversed layouts are where the devices part. For kType_Packed565 the 2.x format is
        // GL_BGR and the 3.2 format GL_RGB; for kType_PackedFloat111110 they are GL_BGR and 0.
        for (uint32_t layout : {kLayout_BGR, kLayout_BGRA}) {
            r.format2[{layout, p.type}] = p.fBgr2;
            r.format3[{layout, p.type}] = p.fBgr3;
        }
        // The depth-only layout shares the combined format: kLayout_Depth with
        // kType_PackedDepth24Stencil8 gives GL_DEPTH_STENCIL, even though its internal format
        // stays 0.
        for (uint32_t layout : {kLayout_Depth, kLayout_DepthStencil})
            r.format2[{layout, p.type}] = r.format3[{layout, p.type}] = p.fDepth;
        // BGR is the one layout with a pixel type of its own; BGRA goes with the rest. For
        // kType_Packed4444 in 2.x, BGR gives 0 while BGRA gives GL_UNSIGNED_SHORT_4_4_4_4_REV.
        for (uint32_t layout : kSweptLayouts) {
            r.type2[{layout, p.type}] = layout == kLayout_BGR ? p.tBgr2 : p.t;
            r.type3[{layout, p.type}] = layout == kLayout_BGR ? p.tBgr3 : p.t;
        }
    }

    // Block-compressed internal formats.
    auto both = [&](uint32_t layout, uint32_t type, uint32_t value) {
        // Serves the compressed pairs on which the two devices agree. The compressed types get
        // entries in the internal maps alone, so their pixel format and pixel type are expected to
        // be 0.
        r.internal2[{layout, type}] = r.internal3[{layout, type}] = value;
    };
    for (uint32_t layout : {kLayout_A, kLayout_I, kLayout_L, kLayout_R}) {
        r.internal3[{layout, kType_Rgtc}] = GL_COMPRESSED_RED_RGTC1;
        r.internal3[{layout, kType_RgtcSigned}] = GL_COMPRESSED_SIGNED_RED_RGTC1;
    }
    for (uint32_t layout : {kLayout_LA, kLayout_RG}) {
        r.internal3[{layout, kType_Rgtc}] = GL_COMPRESSED_RG_RGTC2;
        r.internal3[{layout, kType_RgtcSigned}] = GL_COMPRESSED_SIGNED_RG_RGTC2;
    }
    r.internal2[{kLayout_L, kType_Rgtc}] = GL_COMPRESSED_LUMINANCE_LATC1_EXT;
    r.internal2[{kLayout_L, kType_RgtcSigned}] = GL_COMPRESSED_SIGNED_LUMINANCE_LATC1_EXT;
    r.internal2[{kLayout_LA, kType_Rgtc}] = GL_COMPRESSED_LUMINANCE_ALPHA_LATC2_EXT;
    r.internal2[{kLayout_LA, kType_RgtcSigned}] = GL_COMPRESSED_SIGNED_LUMINANCE_ALPHA_LATC2_EXT;
    r.internal2[{kLayout_R, kType_Rgtc}] = GL_COMPRESSED_RED_RGTC1;
    r.internal2[{kLayout_R, kType_RgtcSigned}] = GL_COMPRESSED_SIGNED_RED_RGTC1;
    r.internal2[{kLayout_RG, kType_Rgtc}] = GL_COMPRESSED_RG_RGTC2;
    r.internal2[{kLayout_RG, kType_RgtcSigned}] = GL_COMPRESSED_SIGNED_RG_RGTC2;
    // These entries name RGB and RGBA but not BGR or BGRA, so the reversed layouts must return 0
    // for the block types. Dxt1 exists with and without alpha, whereas Dxt3, Dxt5 and Bptc are
    // listed for RGBA alone.
    both(kLayout_RGB, kType_Dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    both(kLayout_RGB, kType_Dxt1Srgb, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT);
    both(kLayout_RGB, kType_BptcFloat, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
    both(kLayout_RGB, kType_BptcFloatSigned, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT);
    both(kLayout_RGBA, kType_Dxt1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT);
    both(kLayout_RGBA, kType_Dxt1Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT);
    both(kLayout_RGBA, kType_Dxt3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT);
    both(kLayout_RGBA, kType_Dxt3Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT);
    both(kLayout_RGBA, kType_Dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    both(kLayout_RGBA, kType_Dxt5Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
    both(kLayout_RGBA, kType_Bptc, GL_COMPRESSED_RGBA_BPTC_UNORM);
    both(kLayout_RGBA, kType_BptcSrgb, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM);
    return r;
}

// Uses find because operator[] isn't available on a const map and would insert the missing key on
// a mutable one. A miss returns 0, the value the devices must give for an unsupported pair.
uint32_t Lookup(const std::map<Key, uint32_t>& table, uint32_t layout, uint32_t type) {
    auto it = table.find({layout, type});
    return it == table.end() ? 0 : it->second;
}

// Compares all six functions with the reference for each swept pair. The checks are EXPECT and
// print the pair in hex, so one run lists each mismatch instead of stopping at the first.
TEST(GlFormatTables, EveryLayoutAndTypeMatchesTheTables) {
    const Reference r = BuildReference();
    uint32_t checked = 0;
    for (uint32_t layout : kSweptLayouts) {
        // Type values without a reference entry are checked too and must give 0. A kType_ constant
        // outside these bounds would never be compared, so widen the range when adding one beyond
        // it.
        for (uint32_t type = 0x5FFF; type <= 0x6053; ++type) {
            EXPECT_EQ(GrDeviceGlFormats::GlInternalFormat(layout, type), Lookup(r.internal2, layout, type))
                << std::hex << "2.x internal " << layout << " " << type;
            EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(layout, type), Lookup(r.internal3, layout, type))
                << std::hex << "3.2 internal " << layout << " " << type;
            EXPECT_EQ(GrDeviceGlFormats::GlPixelFormat(layout, type), Lookup(r.format2, layout, type))
                << std::hex << "2.x format " << layout << " " << type;
            EXPECT_EQ(GrDeviceGl3Formats::GlPixelFormat(layout, type), Lookup(r.format3, layout, type))
                << std::hex << "3.2 format " << layout << " " << type;
            EXPECT_EQ(GrDeviceGlFormats::GlPixelType(layout, type), Lookup(r.type2, layout, type))
                << std::hex << "2.x type " << layout << " " << type;
            EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(layout, type), Lookup(r.type3, layout, type))
                << std::hex << "3.2 type " << layout << " " << type;
            ++checked;
        }
    }
    // Guards the sweep itself against shrinking unnoticed: 18 swept layouts times the 85 values
    // from 0x5FFF to 0x6053 inclusive make 1530 pairs. Changing the layout list or the bounds
    // means changing this product as well.
    EXPECT_EQ(checked, 18u * 85u);
}

// The expected values are written out here without going through BuildReference, so a mistake in
// how the reference is assembled can't hide a wrong answer for these pairs. The GLenum casts and
// 0u keep both sides of each comparison unsigned, since the GL constants are int literals.
TEST(GlFormatTables, TheListedEdgeCases) {
    EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(kLayout_RGB, kType_Packed1010102Uint), 0u);
    EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(kLayout_RGBA, kType_Packed1010102Uint), GLenum(GL_RGB10_A2UI));
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelFormat(kLayout_RGBA, kType_Packed1010102Uint), GLenum(GL_RGBA_INTEGER));
    // Intensity with integer data has no 2.x pixel format, but in 3.2 it is handled as a red
    // channel, so the same pair is unsupported on one device and valid on the other.
    EXPECT_EQ(GrDeviceGlFormats::GlPixelFormat(kLayout_I, kType_Uint8), 0u);
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelFormat(kLayout_I, kType_Uint8), GLenum(GL_RED_INTEGER));
    EXPECT_EQ(GrDeviceGlFormats::GlPixelType(kLayout_BGR, kType_Packed4444), 0u);
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_BGR, kType_Packed4444), GLenum(GL_UNSIGNED_SHORT_4_4_4_4_REV));
    EXPECT_EQ(GrDeviceGlFormats::GlPixelType(kLayout_BGR, kType_Packed565), GLenum(GL_UNSIGNED_SHORT_5_6_5));
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_BGR, kType_Packed565), GLenum(GL_UNSIGNED_SHORT_5_6_5));
    EXPECT_EQ(GrDeviceGlFormats::GlInternalFormat(kLayout_L, kType_Unorm8Srgb), GLenum(GL_SLUMINANCE8));
    EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(kLayout_L, kType_Unorm8Srgb), GLenum(GL_SRGB8));
    EXPECT_EQ(GrDeviceGlFormats::GlInternalFormat(kLayout_I, kType_Unorm8Srgb), 0u);
    EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(kLayout_I, kType_Unorm8Srgb), 0u);
    EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(kLayout_L, kType_Unorm8), GLenum(GL_R8));
    EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(kLayout_LA, kType_Unorm8), GLenum(GL_RG8));
    for (uint32_t layout : {kLayout_P, kLayout_AP}) {
        EXPECT_EQ(GrDeviceGlFormats::GlInternalFormat(layout, kType_Unorm8), 0u);
        EXPECT_EQ(GrDeviceGl3Formats::GlPixelFormat(layout, kType_Unorm8), 0u);
    }
    // Double data has the pixel type GL_DOUBLE but no storage format, so the internal format must
    // be 0 whatever the layout.
    for (uint32_t layout : kLayouts) {
        EXPECT_EQ(GrDeviceGlFormats::GlInternalFormat(layout, kType_Double), 0u);
        EXPECT_EQ(GrDeviceGl3Formats::GlInternalFormat(layout, kType_Double), 0u);
    }
    // The vertex layout's component type: the pixel type under no layout.
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_None, kType_Float), GLenum(GL_FLOAT));
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_None, kType_Snorm16), GLenum(GL_SHORT));
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_None, kType_Half), GLenum(GL_HALF_FLOAT));
    // This type has no internal or pixel format under any layout, yet its component type must
    // still resolve here. The block-compressed type in the next check has no component type and
    // gives 0.
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_None, kType_Packed1010102Snorm), GLenum(GL_INT_2_10_10_10_REV));
    EXPECT_EQ(GrDeviceGl3Formats::GlPixelType(kLayout_None, kType_Dxt1), 0u);
}

TEST(GlFormatTables, NormalisationOfVertexTypes) {
    const uint32_t normalised[] = {kType_Snorm8, kType_Snorm16, kType_Unorm8, kType_Unorm8Srgb, kType_Unorm16,
                                   kType_Unorm24, kType_Unorm32, kType_Packed332, kType_Packed4444,
                                   kType_Packed5551, kType_Packed5551Srgb, kType_Packed565, kType_Packed565Srgb,
                                   kType_Packed8888, kType_Packed8888Srgb, kType_Packed1010102Snorm,
                                   kType_Packed1010102Unorm, kType_PackedDepth24Stencil8};
    // Values missing from the list must report false, which covers the gaps as well as the named
    // types left out. The packed 10-10-10-2 type is split this way: its Snorm and Unorm variants
    // are listed, its Int and Uint variants are not.
    for (uint32_t type = 0x5FF0; type <= 0x6060; ++type) {
        bool expected = std::find(std::begin(normalised), std::end(normalised), type) != std::end(normalised);
        EXPECT_EQ(IsNormalizedType(type), expected) << std::hex << type;
    }
}

// Each row gives the expected return value and the source of the four output components. Alpha
// kept in a red channel, for example, needs {0, 0, 0, red}. The same layout can go either way
// depending on the type: L with kType_Float needs a swizzle, L with kType_Packed565 doesn't.
TEST(GlFormatTables, LayoutSwizzles) {
    struct Row { uint32_t layout, type; bool needed; uint32_t swizzle[4]; };
    const Row rows[] = {
        {kLayout_A, kType_Unorm8, true, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}},
        {kLayout_L, kType_Float, true, {GL_RED, GL_RED, GL_RED, GL_ONE}},
        {kLayout_LA, kType_Rgtc, true, {GL_RED, GL_RED, GL_RED, GL_GREEN}},
        {kLayout_I, kType_Unorm16, true, {GL_RED, GL_RED, GL_RED, GL_RED}},
        {kLayout_None, kType_Unorm8, true, {GL_ZERO, GL_ZERO, GL_ZERO, GL_ZERO}},
        {kLayout_L, kType_Packed565, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
        {kLayout_RGBA, kType_Unorm8, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
        {kLayout_L, 0x7000, false, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    };
    for (const Row& r : rows) {
        // The prefilled values make an untouched output show up: even when the function returns
        // false it must write the identity order of red, green, blue and alpha. The 1 equals
        // GL_ONE, but it sits in component 0, where no row expects GL_ONE.
        uint32_t swizzle[4] = {1, 2, 3, 4};
        EXPECT_EQ(GlLayoutSwizzle(r.layout, r.type, swizzle), r.needed) << std::hex << r.layout << " " << r.type;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(swizzle[i], r.swizzle[i]) << std::hex << r.layout << " " << r.type << " component " << i;
    }
}

}  // namespace
