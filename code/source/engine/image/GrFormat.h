// Format vocabulary shared by images, textures, vertex attributes and drawing: dimensions,
// channels, pixel layouts, component types and primitive topologies, with their descriptors.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"

// Every enumeration is a block of 32-bit values whose base value means none. The descriptors take
// plain 32-bit numbers so that values outside the blocks can be asked about; none of them fails.

enum GrDimension : uint32_t {
    kDimension_None = 0x2000,
    kDimension_1D = 0x2008,
    kDimension_2D = 0x2010,
    kDimension_3D = 0x2018,
    kDimension_Cube = 0x2020,
};

enum GrChannel : uint32_t {
    kChannel_None = 0x4000,
    kChannel_A = 0x4001,
    kChannel_L = 0x4002,
    kChannel_I = 0x4003,
    kChannel_R = 0x4004,
    kChannel_G = 0x4005,
    kChannel_B = 0x4006,
    kChannel_Depth = 0x4007,
    kChannel_Stencil = 0x4008,
    kChannel_P = 0x4009,
};

enum GrPixelLayout : uint32_t {
    kLayout_None = 0x5000,
    kLayout_A = 0x5001,
    kLayout_L = 0x5002,
    kLayout_LA = 0x5003,
    kLayout_I = 0x5004,
    kLayout_R = 0x5005,
    kLayout_RG = 0x5006,
    kLayout_RGB = 0x5007,
    kLayout_BGR = 0x5008,
    kLayout_RGBA = 0x5009,
    kLayout_BGRA = 0x500A,
    kLayout_Depth = 0x500B,
    kLayout_DepthStencil = 0x500C,
    kLayout_Stencil = 0x500D,
    kLayout_P = 0x500E,
    kLayout_AP = 0x500F,
};

enum GrComponentType : uint32_t {
    kType_None = 0x6000,
    // Plain: one stored value per channel.
    kType_Int8 = 0x6001,
    kType_Int16 = 0x6002,
    kType_Int32 = 0x6003,
    kType_Uint8 = 0x6004,
    kType_Uint16 = 0x6005,
    kType_Uint32 = 0x6006,
    kType_Half = 0x6007,
    kType_Float = 0x6008,
    kType_Double = 0x6009,
    kType_Snorm8 = 0x600A,
    kType_Snorm16 = 0x600B,
    kType_Unorm8 = 0x600C,
    kType_Unorm8Srgb = 0x600D,
    kType_Unorm16 = 0x600E,
    kType_Unorm24 = 0x600F,
    kType_Unorm32 = 0x6010,
    // Packed: one little-endian word per pixel, first field in the lowest bits (0x6020 opens the range).
    kType_Packed332 = 0x6021,
    kType_Packed4444 = 0x6022,
    kType_Packed5551 = 0x6023,
    kType_Packed5551Srgb = 0x6024,
    kType_Packed565 = 0x6025,
    kType_Packed565Srgb = 0x6026,
    kType_Packed8888 = 0x6027,
    kType_Packed8888Srgb = 0x6028,
    kType_Packed1010102Int = 0x6029,
    kType_Packed1010102Uint = 0x602A,
    kType_Packed1010102Snorm = 0x602B,
    kType_Packed1010102Unorm = 0x602C,
    kType_PackedDepth24Stencil8 = 0x602D,
    kType_PackedFloat111110 = 0x602E,
    kType_PackedSharedExp9995 = 0x602F,
    kType_PackedDepth32FStencil8 = 0x6030,
    // Block-compressed (0x6040 opens the range).
    kType_Dxt1 = 0x6041,
    kType_Dxt1Srgb = 0x6042,
    kType_Dxt3 = 0x6043,
    kType_Dxt3Srgb = 0x6044,
    kType_Dxt5 = 0x6045,
    kType_Dxt5Srgb = 0x6046,
    kType_Rgtc = 0x6047,
    kType_RgtcSigned = 0x6048,
    kType_Bptc = 0x6049,
    kType_BptcSrgb = 0x604A,
    kType_BptcFloatSigned = 0x604B,
    kType_BptcFloat = 0x604C,
    // Block types known only by their storage density; no codec exists for them.
    kType_SizedBlock1 = 0x604D,
    kType_SizedBlock2 = 0x604E,
    kType_SizedBlock3 = 0x604F,
    kType_SizedBlock4 = 0x6050,
    kType_SizedBlock5 = 0x6051,
};

enum GrPrimitive : uint32_t {
    kPrimitive_None = 0xA000,
    kPrimitive_Points = 0xA001,
    kPrimitive_Lines = 0xA002,
    kPrimitive_LineLoop = 0xA003,
    kPrimitive_LineStrip = 0xA004,
    kPrimitive_Triangles = 0xA005,
    kPrimitive_TriangleStrip = 0xA006,
    kPrimitive_TriangleFan = 0xA007,
    kPrimitive_LinesAdjacency = 0xA008,
    kPrimitive_LineStripAdjacency = 0xA009,
    kPrimitive_TrianglesAdjacency = 0xA00A,
    kPrimitive_TriangleStripAdjacency = 0xA00B,
};

// Channels a pixel of the layout stores; 0 outside the layout block.
uint32_t LayoutChannelCount(uint32_t layout);
// The channel at position 0-3 of the layout; -1 at or past its channel count, 0 for a position
// of 4 or more or an unknown layout.
int32_t LayoutChannelAt(uint32_t position, uint32_t layout);
// The position (0-3) at which the layout holds the channel; -1 when it lacks it or either value
// is unknown or none.
int32_t LayoutChannelPosition(uint32_t channel, uint32_t layout);
// The channel evaluated on an RGBA colour (x red, y green, z blue, w alpha); 0 for channels that
// are not colour or alpha.
float SelectChannel(const Vec4& colour, uint32_t channel);
// True exactly for A, LA, RGBA and BGRA (AP holds alpha but does not count).
bool LayoutHasAlpha(uint32_t layout);
// L, RGB and BGR with alpha added; kLayout_None for every other layout.
GrPixelLayout AddAlphaLayout(uint32_t layout);

// Bytes of one component of a plain type (0x6000-0x6010); 0 for every other value.
uint32_t PlainComponentByteSize(uint32_t type);
// Bytes per pixel: channels x component bytes for plain types, the word for packed types, -1 for
// block types, 0 for unknown types.
int32_t PixelByteSize(uint32_t layout, uint32_t type);
// Fields of a packed type's word, which is also its floats per pixel; 0 for every other type.
uint32_t PackedComponentCount(uint32_t type);
// Edge of the compression block: 4 for the DXT, RGTC and BPTC types, 1 for everything else.
uint32_t BlockEdge(uint32_t type);
// Pixels that 16 bytes of a block type hold in the layout's class; 0 where the type has no storage.
uint32_t CompressedPixelsPer16Bytes(uint32_t layout, uint32_t type);

bool IsCompressedType(uint32_t type);  // 0x6040-0x6051
bool IsPackedType(uint32_t type);      // 0x6020-0x6030
bool IsIntegerType(uint32_t type);     // unnormalised integers, packed 10-10-10-2 integers included
bool IsSignedType(uint32_t type);
bool IsSrgbType(uint32_t type);
// The linear twin of an sRGB type; every other value unchanged.
GrComponentType LinearType(uint32_t type);

// True when the topology's primitives share no vertices; false for unknown values.
bool IsListPrimitive(uint32_t primitive);
// Whole primitives that n vertices make (divisions round down); 0 for unknown topologies.
uint32_t PrimitiveCountFromVertices(uint32_t primitive, uint32_t n);
// Vertices that p primitives need (strips count their shared start even for p = 0); 0 for
// unknown topologies.
uint32_t VertexCountFromPrimitives(uint32_t primitive, uint32_t p);
