// Format descriptors: the component type table row by row, layouts, densities, primitive counts.
#include "image/GrFormat.h"

#include <gtest/gtest.h>

namespace {

// Checks the pixel format queries against tables of expected answers. The type and layout tests
// walk one row per format value and put the same set of questions to each, so a new format is
// covered by adding its row. Numeric values lying next to the named ones sit in the same tables,
// to pin how the range checks and fallbacks answer there. The remaining tests cover combinations
// of layout and type, channel selection from a colour, and the conversion between vertex and
// primitive counts. The tables are constant and the tests share no other state, so they can run in
// any order.
struct TypeRow {
    uint32_t type;
    int32_t bytes;      // PixelByteSize in a one-channel layout (plain), the word (packed), -1 (block)
    uint32_t fields;    // PackedComponentCount
    bool integer, isSigned, srgb;
    // Expected from LinearType: the counterpart without the sRGB curve for an sRGB row, and the
    // row's own type otherwise, unknown values included.
    uint32_t linear;
    // Expected from BlockEdge: 4 for the block formats with a 4x4 footprint and 1 for everything
    // else, including the SizedBlock types and 0x6040, which count as compressed all the same.
    uint32_t edge;
};

// The bare hex rows probe the borders of the ranges. 0x6020 and 0x6040 lie inside the packed and
// compressed ranges without a named type, so they get the range's classification but no fields or
// block edge. 0x6031 and 0x6052 lie one past the ends of those ranges and get 0 bytes, the answer
// for an unknown type.
const TypeRow kTypes[] = {
    {kType_None, 0, 0, false, false, false, kType_None, 1},
    {kType_Int8, 1, 0, true, true, false, kType_Int8, 1},
    {kType_Int16, 2, 0, true, true, false, kType_Int16, 1},
    {kType_Int32, 4, 0, true, true, false, kType_Int32, 1},
    {kType_Uint8, 1, 0, true, false, false, kType_Uint8, 1},
    {kType_Uint16, 2, 0, true, false, false, kType_Uint16, 1},
    {kType_Uint32, 4, 0, true, false, false, kType_Uint32, 1},
    {kType_Half, 2, 0, false, true, false, kType_Half, 1},
    {kType_Float, 4, 0, false, true, false, kType_Float, 1},
    {kType_Double, 8, 0, false, true, false, kType_Double, 1},
    {kType_Snorm8, 1, 0, false, true, false, kType_Snorm8, 1},
    {kType_Snorm16, 2, 0, false, true, false, kType_Snorm16, 1},
    {kType_Unorm8, 1, 0, false, false, false, kType_Unorm8, 1},
    {kType_Unorm8Srgb, 1, 0, false, false, true, kType_Unorm8, 1},
    {kType_Unorm16, 2, 0, false, false, false, kType_Unorm16, 1},
    {kType_Unorm24, 4, 0, false, false, false, kType_Unorm24, 1},
    {kType_Unorm32, 4, 0, false, false, false, kType_Unorm32, 1},
    {0x6011, 0, 0, false, false, false, 0x6011, 1},
    {0x6020, 0, 0, false, false, false, 0x6020, 1},
    {kType_Packed332, 1, 3, false, false, false, kType_Packed332, 1},
    {kType_Packed4444, 2, 4, false, false, false, kType_Packed4444, 1},
    {kType_Packed5551, 2, 4, false, false, false, kType_Packed5551, 1},
    {kType_Packed5551Srgb, 2, 4, false, false, true, kType_Packed5551, 1},
    {kType_Packed565, 2, 3, false, false, false, kType_Packed565, 1},
    {kType_Packed565Srgb, 2, 3, false, false, true, kType_Packed565, 1},
    {kType_Packed8888, 4, 4, false, false, false, kType_Packed8888, 1},
    {kType_Packed8888Srgb, 4, 4, false, false, true, kType_Packed8888, 1},
    {kType_Packed1010102Int, 4, 4, true, true, false, kType_Packed1010102Int, 1},
    {kType_Packed1010102Uint, 4, 4, true, false, false, kType_Packed1010102Uint, 1},
    {kType_Packed1010102Snorm, 4, 4, false, true, false, kType_Packed1010102Snorm, 1},
    {kType_Packed1010102Unorm, 4, 4, false, false, false, kType_Packed1010102Unorm, 1},
    {kType_PackedDepth24Stencil8, 4, 2, false, false, false, kType_PackedDepth24Stencil8, 1},
    {kType_PackedFloat111110, 4, 3, false, false, false, kType_PackedFloat111110, 1},
    {kType_PackedSharedExp9995, 4, 3, false, false, false, kType_PackedSharedExp9995, 1},
    {kType_PackedDepth32FStencil8, 8, 3, false, false, false, kType_PackedDepth32FStencil8, 1},
    {0x6031, 0, 0, false, false, false, 0x6031, 1},
    {0x6040, -1, 0, false, false, false, 0x6040, 1},
    {kType_Dxt1, -1, 0, false, false, false, kType_Dxt1, 4},
    {kType_Dxt1Srgb, -1, 0, false, false, true, kType_Dxt1, 4},
    {kType_Dxt3, -1, 0, false, false, false, kType_Dxt3, 4},
    {kType_Dxt3Srgb, -1, 0, false, false, true, kType_Dxt3, 4},
    {kType_Dxt5, -1, 0, false, false, false, kType_Dxt5, 4},
    {kType_Dxt5Srgb, -1, 0, false, false, true, kType_Dxt5, 4},
    {kType_Rgtc, -1, 0, false, false, false, kType_Rgtc, 4},
    {kType_RgtcSigned, -1, 0, false, true, false, kType_RgtcSigned, 4},
    {kType_Bptc, -1, 0, false, false, false, kType_Bptc, 4},
    {kType_BptcSrgb, -1, 0, false, false, true, kType_Bptc, 4},
    {kType_BptcFloatSigned, -1, 0, false, true, false, kType_BptcFloatSigned, 4},
    {kType_BptcFloat, -1, 0, false, false, false, kType_BptcFloat, 4},
    {kType_SizedBlock1, -1, 0, false, false, false, kType_SizedBlock1, 1},
    {kType_SizedBlock5, -1, 0, false, false, false, kType_SizedBlock5, 1},
    {0x6052, 0, 0, false, false, false, 0x6052, 1},
    {0x5FFF, 0, 0, false, false, false, 0x5FFF, 1},
};

// Uses EXPECT rather than ASSERT so that one wrong answer does not hide the others, in the same
// row or in later ones.
TEST(GrFormat, ComponentTypeTable) {
    for (const TypeRow& row : kTypes) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << row.type);
        // A one-channel layout makes the size of a plain type equal to the size of one component.
        // With more channels it would be multiplied: RGB with Double gives 3 * 8 = 24 in
        // EdgeCases.
        EXPECT_EQ(PixelByteSize(kLayout_R, row.type), row.bytes);
        EXPECT_EQ(PackedComponentCount(row.type), row.fields);
        EXPECT_EQ(IsIntegerType(row.type), row.integer);
        EXPECT_EQ(IsSignedType(row.type), row.isSigned);
        EXPECT_EQ(IsSrgbType(row.type), row.srgb);
        EXPECT_EQ((uint32_t)LinearType(row.type), row.linear);
        EXPECT_EQ(BlockEdge(row.type), row.edge);
        // The expected value comes from the numeric range, both ends included, and not from a
        // column. A type added beyond 0x6030, or beyond 0x6051 for the compressed check below,
        // therefore needs these bounds changed as well as a new row.
        EXPECT_EQ(IsPackedType(row.type), row.type >= 0x6020 && row.type <= 0x6030);
        EXPECT_EQ(IsCompressedType(row.type), row.type >= 0x6040 && row.type <= 0x6051);
    }
}

// One layout with its channels in storage order. The first count entries of channels are real
// channels and the rest are -1.
struct LayoutRow {
    uint32_t layout;
    uint32_t count;
    int32_t channels[4];
    // Expected from LayoutHasAlpha. This is not the same as having an alpha channel in the list:
    // AP stores kChannel_A at position 0 and still expects false.
    bool alpha;
    // Expected from AddAlphaLayout: the layout with an alpha channel appended, such as RGB to
    // RGBA. It is kLayout_None where no such layout is offered, and also where the layout already
    // has alpha, so None does not mean that alpha is missing.
    uint32_t withAlpha;
};

const LayoutRow kLayouts[] = {
    {kLayout_None, 0, {-1, -1, -1, -1}, false, kLayout_None},
    {kLayout_A, 1, {kChannel_A, -1, -1, -1}, true, kLayout_None},
    {kLayout_L, 1, {kChannel_L, -1, -1, -1}, false, kLayout_LA},
    {kLayout_LA, 2, {kChannel_L, kChannel_A, -1, -1}, true, kLayout_None},
    {kLayout_I, 1, {kChannel_I, -1, -1, -1}, false, kLayout_None},
    {kLayout_R, 1, {kChannel_R, -1, -1, -1}, false, kLayout_None},
    {kLayout_RG, 2, {kChannel_R, kChannel_G, -1, -1}, false, kLayout_None},
    {kLayout_RGB, 3, {kChannel_R, kChannel_G, kChannel_B, -1}, false, kLayout_RGBA},
    {kLayout_BGR, 3, {kChannel_B, kChannel_G, kChannel_R, -1}, false, kLayout_BGRA},
    {kLayout_RGBA, 4, {kChannel_R, kChannel_G, kChannel_B, kChannel_A}, true, kLayout_None},
    {kLayout_BGRA, 4, {kChannel_B, kChannel_G, kChannel_R, kChannel_A}, true, kLayout_None},
    {kLayout_Depth, 1, {kChannel_Depth, -1, -1, -1}, false, kLayout_None},
    {kLayout_DepthStencil, 2, {kChannel_Depth, kChannel_Stencil, -1, -1}, false, kLayout_None},
    {kLayout_Stencil, 1, {kChannel_Stencil, -1, -1, -1}, false, kLayout_None},
    {kLayout_P, 1, {kChannel_P, -1, -1, -1}, false, kLayout_None},
    {kLayout_AP, 2, {kChannel_A, kChannel_P, -1, -1}, false, kLayout_None},
};

// Checks the two lookups, position to channel and channel to position, as inverses of each other
// over each layout.
TEST(GrFormat, LayoutTable) {
    for (const LayoutRow& row : kLayouts) {
        SCOPED_TRACE(testing::Message() << "layout 0x" << std::hex << row.layout);
        EXPECT_EQ(LayoutChannelCount(row.layout), row.count);
        for (uint32_t position = 0; position < 4; ++position) {
            EXPECT_EQ(LayoutChannelAt(position, row.layout), row.channels[position]) << position;
            // Unused positions hold -1, which is no channel and has no position to look up, so the
            // reverse lookup is made for real channels only.
            if (row.channels[position] >= 0) {
                EXPECT_EQ(LayoutChannelPosition(row.channels[position], row.layout), (int32_t)position);
            }
        }
        // Two different answers mean that nothing is there: an unused position below 4 gives -1,
        // while position 4, past the last possible one, gives 0.
        EXPECT_EQ(LayoutChannelAt(4, row.layout), 0);
        EXPECT_EQ(LayoutHasAlpha(row.layout), row.alpha);
        EXPECT_EQ((uint32_t)AddAlphaLayout(row.layout), row.withAlpha);
        // Neither the None channel nor the unlisted value 0x400A may match an unused slot, so both
        // report -1 in every layout.
        EXPECT_EQ(LayoutChannelPosition(kChannel_None, row.layout), -1);
        EXPECT_EQ(LayoutChannelPosition(0x400A, row.layout), -1);
    }
    // Values that are no layout at all. They differ from kLayout_None in one answer: position 0 of
    // None gives -1, while here it gives 0.
    for (uint32_t outside : {0x4FFFu, 0x5010u, 0u}) {
        EXPECT_EQ(LayoutChannelCount(outside), 0u);
        EXPECT_EQ(LayoutChannelAt(0, outside), 0);
        EXPECT_EQ(LayoutChannelPosition(kChannel_R, outside), -1);
        EXPECT_FALSE(LayoutHasAlpha(outside));
    }
}

// Pins combinations that the row tables do not reach, mainly a layout together with a type. The
// density rows follow from the block size: a 4x4 block holds 16 pixels, so 8-byte blocks put two
// blocks or 32 pixels in 16 bytes, and 16-byte blocks put 16. Rgtc shows both, with 32 for one
// channel and 16 for two. A layout the block type does not accept, such as LA with Dxt1, gives 0.
TEST(GrFormat, EdgeCases) {
    struct Case {
        const char* name;
        // A signed 64-bit type holds the bool, signed and unsigned results alike, so -1 stays
        // distinct from large unsigned values.
        int64_t got, want;
    };
    // Packed types ignore the layout when sized: Packed565 takes 2 bytes with RGB and also with
    // None. Plain types multiply, so BGRA with Unorm16 takes 4 * 2 = 8.
    const Case cases[] = {
        {"PixelByteSize(BGRA, Unorm16)", PixelByteSize(kLayout_BGRA, kType_Unorm16), 8},
        {"PixelByteSize(P, Uint8)", PixelByteSize(kLayout_P, kType_Uint8), 1},
        {"PixelByteSize(RGB, Packed565)", PixelByteSize(kLayout_RGB, kType_Packed565), 2},
        {"PixelByteSize(None, Packed565)", PixelByteSize(kLayout_None, kType_Packed565), 2},
        {"PixelByteSize(RGBA, Dxt5)", PixelByteSize(kLayout_RGBA, kType_Dxt5), -1},
        {"PixelByteSize(RGBA, 0x6011)", PixelByteSize(kLayout_RGBA, 0x6011), 0},
        {"PixelByteSize(0x5010, Float)", PixelByteSize(0x5010, kType_Float), 0},
        {"PixelByteSize(RGBA, None)", PixelByteSize(kLayout_RGBA, kType_None), 0},
        {"PixelByteSize(RGB, Double)", PixelByteSize(kLayout_RGB, kType_Double), 24},
        {"Density(RGBA, Dxt1)", CompressedPixelsPer16Bytes(kLayout_RGBA, kType_Dxt1), 32},
        {"Density(LA, Dxt1)", CompressedPixelsPer16Bytes(kLayout_LA, kType_Dxt1), 0},
        {"Density(Depth, Rgtc)", CompressedPixelsPer16Bytes(kLayout_Depth, kType_Rgtc), 0},
        {"Density(R, Unorm8)", CompressedPixelsPer16Bytes(kLayout_R, kType_Unorm8), 0},
        {"Density(A, Rgtc)", CompressedPixelsPer16Bytes(kLayout_A, kType_Rgtc), 32},
        {"Density(RG, RgtcSigned)", CompressedPixelsPer16Bytes(kLayout_RG, kType_RgtcSigned), 16},
        {"Density(BGR, BptcFloat)", CompressedPixelsPer16Bytes(kLayout_BGR, kType_BptcFloat), 16},
        {"Density(BGRA, Dxt5Srgb)", CompressedPixelsPer16Bytes(kLayout_BGRA, kType_Dxt5Srgb), 16},
        {"Density(L, SizedBlock1)", CompressedPixelsPer16Bytes(kLayout_L, kType_SizedBlock1), 32},
        {"Density(RGBA, SizedBlock5)", CompressedPixelsPer16Bytes(kLayout_RGBA, kType_SizedBlock5), 32},
        {"Density(None, Dxt1)", CompressedPixelsPer16Bytes(kLayout_None, kType_Dxt1), 0},
        {"Density(RGBA, 0x6052)", CompressedPixelsPer16Bytes(kLayout_RGBA, 0x6052), 0},
        {"LayoutChannelAt(1, L)", LayoutChannelAt(1, kLayout_L), -1},
        {"LayoutChannelAt(4, RGBA)", LayoutChannelAt(4, kLayout_RGBA), 0},
        {"LayoutChannelAt(0, None)", LayoutChannelAt(0, kLayout_None), -1},
        {"Position(Stencil, DepthStencil)", LayoutChannelPosition(kChannel_Stencil, kLayout_DepthStencil), 1},
        {"Position(R, None)", LayoutChannelPosition(kChannel_R, kLayout_None), -1},
        {"Position(0x400A, R)", LayoutChannelPosition(0x400A, kLayout_R), -1},
        {"Position(R, BGRA)", LayoutChannelPosition(kChannel_R, kLayout_BGRA), 2},
        {"Position(A, AP)", LayoutChannelPosition(kChannel_A, kLayout_AP), 0},
        {"Position(A, RGB)", LayoutChannelPosition(kChannel_A, kLayout_RGB), -1},
        {"LayoutHasAlpha(AP)", LayoutHasAlpha(kLayout_AP), 0},
        {"LinearType(BptcSrgb)", LinearType(kType_BptcSrgb), kType_Bptc},
        {"LinearType(Unorm8)", LinearType(kType_Unorm8), kType_Unorm8},
        {"IsSrgbType(BptcFloat)", IsSrgbType(kType_BptcFloat), 0},
        {"BlockEdge(Bptc)", BlockEdge(kType_Bptc), 4},
        {"BlockEdge(SizedBlock1)", BlockEdge(kType_SizedBlock1), 1},
        {"BlockEdge(Packed565)", BlockEdge(kType_Packed565), 1},
        {"IsCompressedType(0x6040)", IsCompressedType(0x6040), 1},
        {"IsPackedType(0x6020)", IsPackedType(0x6020), 1},
        {"PackedComponentCount(0x6020)", PackedComponentCount(0x6020), 0},
        {"IsListPrimitive(0xA00C)", IsListPrimitive(0xA00C), 0},
        {"IsListPrimitive(None)", IsListPrimitive(kPrimitive_None), 0},
    };
    // The calls have already been made while the array was built, so the name is what identifies a
    // failing row here.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// The components of this colour, and the sums and averages made from them, are exact in binary,
// which is why plain equality works.
TEST(GrFormat, SelectChannel) {
    const Vec4 colour = {0.25f, 0.5f, 0.75f, 1.0f};
    // Luminance is the mean of the three colour components without alpha: (0.25 + 0.5 + 0.75) / 3
    // = 0.5.
    EXPECT_EQ(SelectChannel(colour, kChannel_L), 0.5f);
    // Intensity takes alpha into the mean: (0.25 + 0.5 + 0.75 + 1) / 4 = 0.625.
    EXPECT_EQ(SelectChannel(colour, kChannel_I), 0.625f);
    // A depth channel has no source in a colour and gives 0, like None and the unlisted value
    // below.
    EXPECT_EQ(SelectChannel(colour, kChannel_Depth), 0.0f);
    EXPECT_EQ(SelectChannel(colour, kChannel_R), 0.25f);
    EXPECT_EQ(SelectChannel(colour, kChannel_G), 0.5f);
    EXPECT_EQ(SelectChannel(colour, kChannel_B), 0.75f);
    EXPECT_EQ(SelectChannel(colour, kChannel_A), 1.0f);
    EXPECT_EQ(SelectChannel(colour, kChannel_None), 0.0f);
    EXPECT_EQ(SelectChannel(colour, 0x400A), 0.0f);
    // The luminance sums green first: (0.1 + 0.2 + 0.3) in this order, divided by 3.
    const Vec4 thirds = {0.2f, 0.1f, 0.3f, 0.0f};
    // Float addition is not associative, so the grouping can change the last bit. Red and green
    // must be added before blue for this exact comparison to hold.
    EXPECT_EQ(SelectChannel(thirds, kChannel_L), ((0.1f + 0.2f) + 0.3f) / 3.0f);
}

// Checks both directions of the count conversion. They are not inverses: 7 vertices make 3
// separate lines with one vertex left over, and 3 lines need only 6 vertices.
TEST(GrFormat, PrimitiveCounts) {
    struct Case {
        uint32_t primitive;
        bool list;
        // Leftover vertices that do not complete a primitive are dropped, so 8 vertices make 2
        // triangles.
        uint32_t n, primitives;  // PrimitiveCountFromVertices(primitive, n)
        // For strips and fans the fixed start-up vertices are counted even when p is 0: a line
        // strip gives p + 1, a triangle strip p + 2 and a triangle strip with adjacency 2p + 4.
        uint32_t p, vertices;    // VertexCountFromPrimitives(primitive, p)
    };
    // LineLoop counts as a list and makes as many lines as it has vertices, since the last one
    // closes the loop. None and the unlisted 0xA00C give 0 in both directions.
    const Case cases[] = {
        {kPrimitive_Points, true, 7, 7, 7, 7},
        {kPrimitive_Lines, true, 7, 3, 3, 6},
        {kPrimitive_LineLoop, true, 5, 5, 5, 5},
        {kPrimitive_LineStrip, false, 1, 0, 0, 1},
        {kPrimitive_LineStrip, false, 5, 4, 4, 5},
        {kPrimitive_Triangles, true, 8, 2, 2, 6},
        {kPrimitive_TriangleStrip, false, 2, 0, 0, 2},
        {kPrimitive_TriangleStrip, false, 6, 4, 4, 6},
        {kPrimitive_TriangleFan, false, 5, 3, 3, 5},
        {kPrimitive_LinesAdjacency, true, 9, 2, 2, 8},
        {kPrimitive_LineStripAdjacency, false, 3, 0, 0, 3},
        {kPrimitive_LineStripAdjacency, false, 7, 4, 4, 7},
        {kPrimitive_TrianglesAdjacency, true, 13, 2, 2, 12},
        {kPrimitive_TriangleStripAdjacency, false, 12, 4, 4, 12},
        {kPrimitive_TriangleStripAdjacency, false, 5, 0, 0, 4},
        {kPrimitive_TriangleStripAdjacency, false, 7, 1, 1, 6},
        {kPrimitive_None, false, 9, 0, 9, 0},
        {0xA00C, false, 9, 0, 9, 0},
    };
    for (const Case& c : cases) {
        // The switch back to decimal keeps n from being printed in hex like the primitive.
        SCOPED_TRACE(testing::Message() << "primitive 0x" << std::hex << c.primitive << std::dec << " n " << c.n);
        EXPECT_EQ(IsListPrimitive(c.primitive), c.list);
        EXPECT_EQ(PrimitiveCountFromVertices(c.primitive, c.n), c.primitives);
        EXPECT_EQ(VertexCountFromPrimitives(c.primitive, c.p), c.vertices);
    }
}

}  // namespace
