// Routing of the pixel conversion entry points: one table indexed by type, then (for the plain and
// block types) one indexed by layout inside the type's dispatcher.
#include "image/PixelRows.h"

#include "image/BlockDecoders.h"
#include "image/BlockEncoders.h"
#include "image/GrFormat.h"
#include "image/PixelRowsFloat.h"
#include "image/PixelRowsInteger.h"
#include "image/PixelRowsNormalized.h"
#include "image/PixelRowsPacked.h"

namespace {

// A table entry takes the layout but no padded width, the reverse of PixelRowEncoder. So a bare
// row kernel can't be stored here and has to go through one of the adapters below, while the
// per-type dispatchers fit as they are.
typedef void (*EncodeRoute)(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width,
                            uint32_t height, uint32_t layout);
typedef void (*DecodeRoute)(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t layout);

// Packed types and the DXT3 and DXT5 rows are routed on the type alone: the layout is not looked at.
template <PixelRowEncoder kernel>
void EncodeWholePixels(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t) {
    // Width is passed for both padded and width, which makes the margin offset zero: the float
    // rows are tight, with row i starting at pixel i x width.
    kernel(destination, rows, pitch, width, width, height);
}

// The kernel is a template argument, so each instantiation is an ordinary function whose address
// fits DecodeRoute, and the call needs no stored pointer.
template <PixelRowDecoder kernel>
void DecodeWholePixels(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                       uint32_t) {
    kernel(rows, source, pitch, width, width, height);
}

// The encoder name is built from Name but the decoder is spelled out, because a packed type may
// borrow the decoder of another type, as Packed8888 does.
#define ROUTE_PACKED(Name, Decoder) \
    Add(kType_##Name, EncodeWholePixels<EncodeRows##Name>, DecodeWholePixels<Decoder>)

// Base of the table index. It has to stay the lowest routed type value, since Add subtracts it
// without a check.
const uint32_t kFirstRoutedType = kType_Int8;
const uint32_t kRoutedTypes = kType_RgtcSigned - kType_Int8 + 1;  // 72; most entries do nothing

// Both arrays start out null, and a null entry is how EncodePixels and DecodePixels recognise a
// type in range that has no routine.
struct Routes {
    EncodeRoute encode[kRoutedTypes] = {};
    DecodeRoute decode[kRoutedTypes] = {};

    // There is no range check: type must lie between kType_Int8 and kType_RgtcSigned. Adding the
    // same type twice keeps the later pair.
    void Add(uint32_t type, EncodeRoute e, DecodeRoute d) {
        encode[type - kFirstRoutedType] = e;
        decode[type - kFirstRoutedType] = d;
    }

    // Encoder and decoder are registered as a pair, so a type added here works in both directions.
    // A new type beyond kType_RgtcSigned also needs kRoutedTypes enlarged.
    Routes() {
        Add(kType_Int8, EncodePixelsInt8, DecodePixelsInt8);
        Add(kType_Int16, EncodePixelsInt16, DecodePixelsInt16);
        Add(kType_Int32, EncodePixelsInt32, DecodePixelsInt32);
        Add(kType_Uint8, EncodePixelsUint8, DecodePixelsUint8);
        Add(kType_Uint16, EncodePixelsUint16, DecodePixelsUint16);
        Add(kType_Uint32, EncodePixelsUint32, DecodePixelsUint32);
        Add(kType_Half, EncodePixelsHalf, DecodePixelsHalf);
        Add(kType_Float, EncodePixelsFloat, DecodePixelsFloat);
        Add(kType_Double, EncodePixelsDouble, DecodePixelsDouble);
        Add(kType_Snorm8, EncodePixelsSnorm8, DecodePixelsSnorm8);
        Add(kType_Snorm16, EncodePixelsSnorm16, DecodePixelsSnorm16);
        Add(kType_Unorm8, EncodePixelsUnorm8, DecodePixelsUnorm8);
        Add(kType_Unorm8Srgb, EncodePixelsUnorm8Srgb, DecodePixelsUnorm8Srgb);
        Add(kType_Unorm16, EncodePixelsUnorm16, DecodePixelsUnorm16);
        Add(kType_Unorm24, EncodePixelsUnorm24, DecodePixelsUnorm24);
        Add(kType_Unorm32, EncodePixelsUnorm32, DecodePixelsUnorm32);
        ROUTE_PACKED(Packed332, DecodeRowsPacked332);
        ROUTE_PACKED(Packed4444, DecodeRowsPacked4444);
        ROUTE_PACKED(Packed5551, DecodeRowsPacked5551);
        ROUTE_PACKED(Packed5551Srgb, DecodeRowsPacked5551Srgb);
        ROUTE_PACKED(Packed565, DecodeRowsPacked565);
        ROUTE_PACKED(Packed565Srgb, DecodeRowsPacked565Srgb);
        ROUTE_PACKED(Packed8888, DecodeRowsUnorm8RGBA);  // the bytes in stored order, whatever the layout
        ROUTE_PACKED(Packed8888Srgb, DecodeRowsPacked8888Srgb);
        ROUTE_PACKED(Packed1010102Int, DecodeRowsPacked1010102Int);
        ROUTE_PACKED(Packed1010102Uint, DecodeRowsPacked1010102Uint);
        ROUTE_PACKED(Packed1010102Snorm, DecodeRowsPacked1010102Snorm);
        ROUTE_PACKED(Packed1010102Unorm, DecodeRowsPacked1010102Unorm);
        ROUTE_PACKED(PackedDepth24Stencil8, DecodeRowsPackedDepth24Stencil8);
        ROUTE_PACKED(PackedFloat111110, DecodeRowsPackedFloat111110);
        ROUTE_PACKED(PackedSharedExp9995, DecodeRowsPackedSharedExp9995);
        ROUTE_PACKED(PackedDepth32FStencil8, DecodeRowsPackedDepth32FStencil8);
        // Unlike DXT3 and DXT5, these routes receive the layout and choose by it themselves.
        Add(kType_Dxt1, EncodeBlocksDxt1, DecodeBlocksDxt1);
        Add(kType_Dxt1Srgb, EncodeBlocksDxt1Srgb, DecodeBlocksDxt1Srgb);
        // DXT3 and DXT5 take every layout as R, G, B, A.
        Add(kType_Dxt3, EncodeWholePixels<EncodeRowsDxt3>, DecodeWholePixels<DecodeRowsDxt3>);
        Add(kType_Dxt3Srgb, EncodeWholePixels<EncodeRowsDxt3Srgb>, DecodeWholePixels<DecodeRowsDxt3Srgb>);
        Add(kType_Dxt5, EncodeWholePixels<EncodeRowsDxt5>, DecodeWholePixels<DecodeRowsDxt5>);
        Add(kType_Dxt5Srgb, EncodeWholePixels<EncodeRowsDxt5Srgb>, DecodeWholePixels<DecodeRowsDxt5Srgb>);
        Add(kType_Rgtc, EncodeBlocksRgtc, DecodeBlocksRgtc);
        Add(kType_RgtcSigned, EncodeBlocksRgtcSigned, DecodeBlocksRgtcSigned);
    }
};

// The table is built on the first call, not at program start, so it is ready even for a caller
// running during static initialisation. The language makes that first construction thread-safe,
// and the table is const afterwards.
const Routes& GetRoutes() {
    static const Routes routes;
    return routes;
}

}  // namespace

void EncodePixels(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t layout, uint32_t type) {
    uint32_t index = type - kFirstRoutedType;  // values below the first wrap past the table
    // The range test must come first, as it guards the array read to its right.
    if (index >= kRoutedTypes || !GetRoutes().encode[index])
        return;
    GetRoutes().encode[index](destination, rows, pitch, width, height, layout);
}

void DecodePixels(float* rows, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                  uint32_t layout, uint32_t type) {
    uint32_t index = type - kFirstRoutedType;
    if (index >= kRoutedTypes || !GetRoutes().decode[index])
        return;
    GetRoutes().decode[index](rows, source, pitch, width, height, layout);
}

void EncodeByLayout(const PixelRowEncoder byLayout[12], uint8_t* destination, const float* rows, uint32_t pitch,
                    uint32_t width, uint32_t height, uint32_t layout) {
    // Layout 0x5007 gives index 6, the RGB kernel; 0x5000 wraps to 0xFFFFFFFF and fails the test
    // below.
    uint32_t index = layout - kLayout_A;
    if (index >= 12 || !byLayout[index])
        return;
    byLayout[index](destination, rows, pitch, width, width, height);
}

void DecodeByLayout(const PixelRowDecoder byLayout[12], float* rows, const uint8_t* source, uint32_t pitch,
                    uint32_t width, uint32_t height, uint32_t layout) {
    // The same index as in EncodeByLayout, so both tables of a type must list their kernels in the
    // same layout order.
    uint32_t index = layout - kLayout_A;
    if (index >= 12 || !byLayout[index])
        return;
    byLayout[index](rows, source, pitch, width, width, height);
}
