// Voxel shadow grids: sizes, the splat of single samples (weights, clamping, colours), the
// sampling budget, the geometry conditions, scenes with node ranges and a two-joint skin, and
// scenes and buffers that name or hold less than they claim.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "../support/RecordingDevice.h"
#include "image/GrFormat.h"
#include "scene/render/DrAnimController.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"
#include "vis/VisVoxelGrid.h"

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const Vec3 kNoTint{0, 0, 0};
const Box3 kUnitBox{{0, 0, 0}, {1, 1, 1}};   // area 6: full weights, every vertex sampled

struct Voxel {
    uint8_t r, g, b;
    bool operator==(const Voxel& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const Voxel& v) {
    return out << "(" << int(v.r) << ", " << int(v.g) << ", " << int(v.b) << ")";
}

Voxel At(const VisVoxelGrid& grid, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* p = grid.bytes.Data() + ((size_t(z) * grid.cellsY + y) * grid.cellsX + x) * grid.bytesPerVoxel;
    return Voxel{p[0], p[1], p[2]};
}
void Put(VisVoxelGrid& grid, uint32_t x, uint32_t y, uint32_t z, Voxel v) {
    uint8_t* p = grid.bytes.Data() + ((size_t(z) * grid.cellsY + y) * grid.cellsX + x) * grid.bytesPerVoxel;
    p[0] = v.r;
    p[1] = v.g;
    p[2] = v.b;
}
// The number of voxels that are not (0, 0, 0).
uint32_t Touched(const VisVoxelGrid& grid) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < grid.bytes.Count(); i += grid.bytesPerVoxel)
        n += (grid.bytes[i] | grid.bytes[i + 1] | grid.bytes[i + 2]) != 0;
    return n;
}

// A 4 x 4 x 4 RGB grid, cleared, identity transform.
VisVoxelGrid SmallGrid() {
    VisVoxelGrid grid;
    grid.Init(4, 4, 4, kLayout_RGB);
    grid.Clear();
    return grid;
}

GrVertexAttribute Position(uint16_t count = 3, uint16_t offset = 0, uint32_t type = kType_Float) {
    return GrVertexAttribute{0, 0, type, count, offset, 0};
}

// A geometry of these positions, each at the start of a vertex of that stride, in a memory buffer
// holding bufferVertices vertices (all of them by default).
SharedRef Geometry(const std::vector<Vec3>& points, uint32_t stride = 16, Box3 bounds = kUnitBox,
                   GrVertexAttribute first = Position(), int bufferVertices = -1) {
    auto* g = new DrBasicGeometry();
    SharedRef ref(g);
    g->bounds = bounds;
    g->layout = SharedRef(new GrLayout(&first, 1));
    auto* buffer = new RecordingBuffer(1, 1);
    const uint32_t held = bufferVertices < 0 ? uint32_t(points.size()) : uint32_t(bufferVertices);
    std::vector<uint8_t> bytes(size_t(held) * stride, 0);
    for (size_t i = 0; i < points.size() && i < held; ++i)
        std::memcpy(bytes.data() + i * stride, &points[i], std::min<size_t>(12, stride));
    // The store is exactly the vertices held, so a read past it is caught.
    buffer->Allocate(uint32_t(bytes.size()), bytes.data());
    g->vertexBuffer = SharedRef(buffer);
    g->vertexOffset = 0;
    g->vertexCount = uint32_t(points.size());
    g->stride = stride;
    return ref;
}

SharedRef Material(uint32_t flags = 0, float translucency = 0.5f, uint32_t blend = 0) {
    auto* m = new DrBasicMaterial();
    m->flags = flags;
    m->auxColor.w = translucency;
    m->blendMode = blend;
    return SharedRef(m);
}

const Vec4 kOpaque{1, 1, 1, 1};

}  // namespace

TEST(VisVoxelGrid, InitClearRelease) {
    VisVoxelGrid grid;
    EXPECT_FALSE(grid.HasBytes());
    EXPECT_EQ(grid.transform.linear.At(0, 0), 1.0f);
    EXPECT_EQ(grid.transform.translation.x, 0.0f);
    grid.Init(64, 32, 32, kLayout_RGB);
    EXPECT_EQ(grid.bytes.Count(), 64u * 32 * 32 * 3);
    EXPECT_EQ(grid.cellsX, 64u);
    EXPECT_EQ(grid.cellsZ, 32u);
    EXPECT_EQ(grid.cellsY, 32u);
    EXPECT_EQ(grid.bytesPerVoxel, 3u);
    grid.bytes[5] = 9;
    grid.Clear();
    for (uint8_t b : grid.bytes)
        ASSERT_EQ(b, 0);
    grid.Init(2, 3, 5, kLayout_RGBA);   // x 2, z 3, y 5
    EXPECT_EQ(grid.bytes.Count(), 2u * 3 * 5 * 4);
    grid.Release();
    EXPECT_FALSE(grid.HasBytes());
    EXPECT_EQ(grid.layout, uint32_t(kLayout_None));
    EXPECT_EQ(grid.bytesPerVoxel, 0u);
    EXPECT_EQ(grid.cellsX + grid.cellsY + grid.cellsZ, 0u);
    grid.Clear();   // nothing to clear

    // Volumes that cannot be held, and layouts without bytes, give no grid.
    grid.Init(1u << 16, 1u << 16, 1u << 16, kLayout_RGB);
    EXPECT_FALSE(grid.HasBytes());
    grid.Init(4, 4, 4, kLayout_None);
    EXPECT_FALSE(grid.HasBytes());
    // A grid without bytes splats nothing.
    SharedRef g = Geometry({{1.5f, 1.5f, 1.5f}});
    grid.SplatGeometry(*g.As<DrBasicGeometry>(), Mat34::Identity(), kOpaque);
}

TEST(VisVoxelGrid, BoxSurfaceArea) {
    struct Case {
        Box3 box;
        float area;
    } cases[] = {
        {{{0, 0, 0}, {1, 1, 1}}, 6.0f},
        {{{-1, 0, 2}, {0, 2, 5}}, 22.0f},         // 1 x 2 x 3
        {{{0, 0, 0}, {2, 3, 0}}, 12.0f},          // flat: one face, twice
        {{{1, 0, 0}, {0, 1, 1}}, 0.0f},           // inverted along x
        {{{0, 0, 1}, {1, 1, 0}}, 0.0f},           // inverted along z only
        {{{0, 0, 0}, {0, 0, 0}}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxSurfaceArea(c.box), c.area) << c.box.min.x << " " << c.box.max.x;
}

TEST(VisVoxelGrid, SingleSamples) {
    // Samples at cell coordinates q + 0.5 under the identity: (position, voxel, expected voxels).
    struct Expect {
        uint32_t x, y, z;
        Voxel v;
    };
    struct Case {
        const char* name;
        Vec3 p;
        std::vector<Expect> voxels;
        uint32_t touched;
    } cases[] = {
        {"on a cell centre: the base voxel alone", {1.5f, 1.5f, 1.5f}, {{1, 1, 1, {255, 255, 255}}}, 1},
        {"half way along x: ties to even", {2.0f, 1.5f, 1.5f}, {{1, 1, 1, {128, 128, 128}}, {2, 1, 1, {128, 128, 128}}}, 2},
        {"a quarter along y and z",
         {1.5f, 1.75f, 1.75f},
         {{1, 1, 1, {143, 143, 143}}, {1, 2, 1, {48, 48, 48}}, {1, 1, 2, {48, 48, 48}}, {1, 2, 2, {16, 16, 16}}},
         4},
        {"slightly below 0: base 0, weights clamped", {0.25f, 1.5f, 1.5f}, {{0, 1, 1, {255, 255, 255}}}, 1},
        {"just inside the far edge", {3.49f, 1.5f, 1.5f}, {{2, 1, 1, {3, 3, 3}}, {3, 1, 1, {252, 252, 252}}}, 2},
        {"q = -1 is outside", {-0.5f, 1.5f, 1.5f}, {}, 0},
        {"q = cells - 1 is outside", {3.5f, 1.5f, 1.5f}, {}, 0},
        {"far outside", {1e30f, -1e30f, 1.5f}, {}, 0},
        {"infinite", {kInf, 1.5f, 1.5f}, {}, 0},
        {"not a number", {1.5f, kNaN, 1.5f}, {}, 0},
    };
    for (const Case& c : cases) {
        VisVoxelGrid grid = SmallGrid();
        SharedRef g = Geometry({c.p});
        grid.SplatGeometry(*g.As<DrBasicGeometry>(), Mat34::Identity(), kOpaque);
        for (const Expect& e : c.voxels)
            EXPECT_EQ(At(grid, e.x, e.y, e.z), e.v) << c.name << " at " << e.x << e.y << e.z;
        EXPECT_EQ(Touched(grid), c.touched) << c.name;
    }
}

TEST(VisVoxelGrid, ColoursOfMaterials) {
    // The splat colour: opaque and tinted translucent materials, blended ones left out.
    struct Case {
        const char* name;
        uint32_t flags;
        float t;
        uint32_t blend;
        Vec3 tint;
        bool splats;
        Vec4 colour;
    } cases[] = {
        {"opaque", 0, 0.5f, 0, {0.1f, 0.3f, 0.03f}, true, {1, 1, 1, 1}},
        {"translucent without tint", kMatFlag_Translucent, 0.5f, 0, {0, 0, 0}, true, {1, 1, 1, 1}},
        {"translucent, t x T = 1", kMatFlag_Translucent, 1.0f, 0, {1, 1, 1}, true, {0, 0, 0, 1}},
        {"plant leaf", kMatFlag_Translucent, 0.5f, 0, {0.1f, 0.3f, 0.03f}, true,
         {-std::log2(0.525f), -std::log2(0.575f), -std::log2(0.5075f), 1}},
        {"premultiplied", 0, 0.5f, 1, {0, 0, 0}, false, {}},
        {"other blend", kMatFlag_Translucent, 0.5f, 5, {0, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SharedRef m = Material(c.flags, c.t, c.blend);
        Vec4 colour{-1, -1, -1, -1};
        EXPECT_EQ(VisSplatColour(m.As<DrMaterial>(), c.tint, colour), c.splats) << c.name;
        if (!c.splats)
            continue;
        EXPECT_FLOAT_EQ(colour.x, c.colour.x) << c.name;
        EXPECT_FLOAT_EQ(colour.y, c.colour.y) << c.name;
        EXPECT_FLOAT_EQ(colour.z, c.colour.z) << c.name;
        EXPECT_EQ(colour.w, 1.0f) << c.name;
    }
    Vec4 colour;
    EXPECT_FALSE(VisSplatColour(nullptr, kNoTint, colour)) << "a missing material";
}

TEST(VisVoxelGrid, TranslucentOverOpaqueRewritesTheColour) {
    VisVoxelGrid grid = SmallGrid();
    SharedRef g = Geometry({{1.5f, 1.5f, 1.5f}});
    const DrBasicGeometry& geometry = *g.As<DrBasicGeometry>();
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    ASSERT_EQ(At(grid, 1, 1, 1), (Voxel{255, 255, 255}));
    // A clear leaf (t x T = 1) takes the maximum of channel 0 only, then writes its colour 0.
    grid.SplatGeometry(geometry, Mat34::Identity(), Vec4{0, 0, 0, 1});
    EXPECT_EQ(At(grid, 1, 1, 1), (Voxel{0, 0, 0}));
    // A green leaf over a weaker shadow: density max(255, 40), channels scaled by c16 = colour x 256 + 0.5.
    Put(grid, 1, 1, 1, Voxel{40, 200, 200});
    const Vec4 leaf{0.9296f, 0.7983f, 0.9786f, 1};
    grid.SplatGeometry(geometry, Mat34::Identity(), leaf);
    auto channel = [](float c, uint32_t m) {
        const uint32_t c16 = uint32_t(c * 256.0f + 0.5f);
        return uint8_t(std::min<uint32_t>(255, (c16 * m * 257) >> 16));
    };
    EXPECT_EQ(At(grid, 1, 1, 1), (Voxel{channel(leaf.x, 255), channel(leaf.y, 255), channel(leaf.z, 255)}));
    // Colours beyond 1 saturate at 255; beyond 16 bits and not-a-number ones do not wrap.
    for (Vec4 strong : {Vec4{4, 300, kInf, 1}, Vec4{kNaN, -3, 1, 1}}) {
        VisVoxelGrid g2 = SmallGrid();
        g2.SplatGeometry(geometry, Mat34::Identity(), strong);
        const Voxel v = At(g2, 1, 1, 1);
        EXPECT_EQ(v.r, std::isnan(strong.x) ? 0 : 255);
        EXPECT_EQ(v.g, strong.y > 0 ? 255 : 0);
        EXPECT_EQ(v.b, 255);
    }
}

TEST(VisVoxelGrid, BudgetChoosesSamplesAndWeights) {
    // Five vertices along x on cell centres 0.5 .. 4.5 would cover voxels 0 .. 3 (the last is outside).
    const std::vector<Vec3> row = {{0.5f, 1.5f, 1.5f}, {1.5f, 1.5f, 1.5f}, {2.5f, 1.5f, 1.5f}, {3.0f, 1.5f, 1.5f}};
    struct Case {
        const char* name;
        Box3 bounds;
        float zScale;
        std::vector<Voxel> voxels;   // voxels 0 .. 3 along x at (y, z) = (1, 1)
    } cases[] = {
        {"area 6: every vertex, full weight", kUnitBox, 1.0f, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {128, 128, 128}}},
        // Area 0.5 (a 0.5 x 0.5 square): 4 / 0.5 = 8 is more than the vertices, so the first alone at half weight.
        {"area 0.5: one vertex, weight 127.5", {{0, 0, 0}, {0.5f, 0.5f, 0}}, 1.0f, {{128, 128, 128}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // Area 2 (1 x 1 flat): step 4 / 2 = 2, vertices 0 and 2.
        {"area 2: every second vertex", {{0, 0, 0}, {1, 1, 0}}, 1.0f, {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
        // The third column of M scales the budget: a flat 1 x 1 box under z x 2 counts 4.
        {"z stretched twice", {{0, 0, 0}, {1, 1, 0}}, 2.0f, {{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {128, 128, 128}}},
        {"inverted bounds: first vertex, weight 0", {{0, 1, 0}, {1, 0, 1}}, 1.0f, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"infinite bounds count as 0", {{-kInf, 0, 0}, {kInf, 1, 1}}, 1.0f, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"bounds not a number count as 0", {{kNaN, 0, 0}, {1, 1, 1}}, 1.0f, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        VisVoxelGrid grid = SmallGrid();
        Mat34 m = Mat34::Identity();
        m.linear.At(2, 2) = c.zScale;
        std::vector<Vec3> points = row;
        for (Vec3& p : points)
            p.z /= c.zScale;   // the same cells under the stretched z
        SharedRef g = Geometry(points, 16, c.bounds);
        grid.SplatGeometry(*g.As<DrBasicGeometry>(), m, kOpaque);
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(At(grid, x, 1, 1), c.voxels[x]) << c.name << " voxel " << x;
    }

    // Budget 0 keeps the density already there and paints the colour over it.
    VisVoxelGrid grid = SmallGrid();
    Put(grid, 1, 1, 1, Voxel{100, 7, 9});
    SharedRef g = Geometry({{1.5f, 1.5f, 1.5f}, {2.5f, 1.5f, 1.5f}}, 16, Box3{{1, 1, 1}, {0, 0, 0}});
    grid.SplatGeometry(*g.As<DrBasicGeometry>(), Mat34::Identity(), kOpaque);
    EXPECT_EQ(At(grid, 1, 1, 1), (Voxel{100, 100, 100}));
    EXPECT_EQ(Touched(grid), 1u) << "only the first vertex is sampled";
}

TEST(VisVoxelGrid, OnlyFloatPositionsOnAlignedStridesSplat) {
    struct Case {
        const char* name;
        uint32_t stride;
        GrVertexAttribute first;
        bool splats;
    } cases[] = {
        {"stride 16", 16, Position(), true},
        {"stride 32", 32, Position(), true},
        {"unaligned stride 20", 20, Position(), false},
        {"unaligned stride 12", 12, Position(), false},
        {"two components", 16, Position(2), false},
        {"four components", 16, Position(4), false},
        {"at offset 4", 16, Position(3, 4), false},
        {"half floats", 16, Position(3, 0, kType_Half), false},
        {"another slot", 16, GrVertexAttribute{2, 0, kType_Float, 3, 0, 0}, false},
        {"another stream", 16, GrVertexAttribute{0, 1, kType_Float, 3, 0, 0}, false},
    };
    for (const Case& c : cases) {
        VisVoxelGrid grid = SmallGrid();
        SharedRef g = Geometry({{1.5f, 1.5f, 1.5f}}, c.stride, kUnitBox, c.first);
        grid.SplatGeometry(*g.As<DrBasicGeometry>(), Mat34::Identity(), kOpaque);
        EXPECT_EQ(Touched(grid), c.splats ? 1u : 0u) << c.name;
    }
    // No layout, no buffer, a buffer that does not map, no vertices: nothing, and a map is undone.
    VisVoxelGrid grid = SmallGrid();
    SharedRef g = Geometry({{1.5f, 1.5f, 1.5f}});
    DrBasicGeometry& geometry = *g.As<DrBasicGeometry>();
    RecordingBuffer& buffer = *geometry.vertexBuffer.As<RecordingBuffer>();
    buffer.failMaps = 1;
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 0u);
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 1u);
    EXPECT_EQ(buffer.maps, 2);
    EXPECT_EQ(buffer.unmaps, 1);
    EXPECT_FALSE(buffer.mapped);
    grid.Clear();
    SharedRef layout = geometry.layout;
    geometry.layout.Reset();
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    geometry.layout = layout;
    geometry.vertexBuffer.Reset();
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 0u);
}

TEST(VisVoxelGrid, VerticesBeyondTheMappedBufferAreSkipped) {
    // Four vertices claimed, two held; an offset that pushes the second out as well.
    VisVoxelGrid grid = SmallGrid();
    SharedRef g = Geometry({{0.5f, 1.5f, 1.5f}, {1.5f, 1.5f, 1.5f}, {2.5f, 1.5f, 1.5f}, {2.5f, 2.5f, 1.5f}}, 16,
                           kUnitBox, Position(), 2);
    DrBasicGeometry& geometry = *g.As<DrBasicGeometry>();
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 2u);
    grid.Clear();
    geometry.vertexOffset = 8;   // vertex 1 would end at byte 36 of 32
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 1u) << "vertex 0 read from offset 8 alone";
    geometry.vertexOffset = 0xFFFFFFF0u;
    geometry.vertexCount = 0xFFFFFFFFu;
    grid.Clear();
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 0u);
    // The most vertices there can be with a budget of 0: one sample, the step never 0.
    geometry.vertexOffset = 0;
    geometry.bounds = Box3{{1, 0, 0}, {0, 1, 1}};
    grid.SplatGeometry(geometry, Mat34::Identity(), kOpaque);
    EXPECT_EQ(Touched(grid), 0u) << "weight 0 on an empty grid";
}

TEST(VisVoxelGrid, MeshInstancesSplatTheirSplattableSubsets) {
    // Three subsets: opaque at voxel 1, blended at voxel 2, the third without a material (voxel 3);
    // a null geometry between them. The instance and the grid transform both apply.
    auto* mesh = new DrMesh();
    mesh->geometries.Append(Geometry({{1.5f, 1.5f, 1.5f}}));
    mesh->geometries.Append(SharedRef());
    mesh->geometries.Append(Geometry({{2.5f, 1.5f, 1.5f}}));
    mesh->geometries.Append(Geometry({{0.5f, 2.5f, 1.5f}}));
    mesh->materials.Append(Material());
    mesh->materials.Append(Material());
    mesh->materials.Append(Material(0, 0.5f, 1));
    DrMeshInstance instance{SharedRef(mesh)};
    instance.matrix = Mat34::Identity();
    instance.matrix.translation = Vec3{0.25f, 0, 0};   // world: x + 0.25
    VisVoxelGrid grid = SmallGrid();
    grid.transform.translation = Vec3{-0.25f, 0, 0};   // cells: world x - 0.25
    grid.VoxelizeMeshInstance(instance, kNoTint);
    EXPECT_EQ(At(grid, 1, 1, 1), (Voxel{255, 255, 255}));
    EXPECT_EQ(Touched(grid), 1u);
    // A grid without bytes and an instance without a mesh do nothing.
    DrMeshInstance empty{SharedRef()};
    grid.VoxelizeMeshInstance(empty, kNoTint);
    VisVoxelGrid none;
    none.VoxelizeMeshInstance(instance, kNoTint);
}

namespace {

// A scene of nodes (parent, subtree, translation x), per node its items, with geometries at the
// given points and one opaque material 0 and one translucent material 1.
struct SceneBuilder {
    DrScene* scene = new DrScene();
    SharedRef ref{scene};
    void Node(uint32_t parent, uint32_t subtree, float dx, std::vector<DrSceneItem> items) {
        Mat34 local = Mat34::Identity();
        local.translation.x = dx;
        scene->nodes.Append(DrSceneNode{parent, subtree, kSceneNoIndex, 0, local});
        scene->drawRanges.Append(scene->drawItems.Count());
        scene->drawRanges.Append(uint32_t(items.size()));
        for (const DrSceneItem& item : items)
            scene->drawItems.Append(item);
    }
};

DrSceneItem Item(uint32_t kind, uint32_t index, uint32_t material = 0) { return DrSceneItem{kind, index, material, 0}; }

}  // namespace

TEST(VisVoxelGrid, SceneNodesRangesAndWhatTheyName) {
    SceneBuilder b;
    b.scene->geometries.Append(Geometry({{0.5f, 1.5f, 1.5f}}));   // voxel x 0 under the identity
    b.scene->geometries.Append(SharedRef());
    b.scene->materials.Append(Material());
    b.scene->materials.Append(Material(0, 0.5f, 2));               // blended
    // Node 0: a root drawn at x + 0 (not in the visible subscene, instanced by node 2).
    b.Node(kSceneNoIndex, 1, 0.0f, {Item(1, 0)});
    // Node 1: the visible root, moved by 1; its child node 2 moves 1 more.
    b.Node(kSceneNoIndex, 2, 1.0f,
           {Item(1, 0),           // voxel 1
            Item(1, 7),           // geometry beyond the list
            Item(1, 1),           // null geometry
            Item(1, 0, 1),        // blended material
            Item(1, 0, 9),        // material beyond the list
            Item(3, 4),           // skin beyond the list
            Item(2, 40),          // range beyond the node table
            Item(2, 1),           // its own range: does not end before it
            Item(2, 2),           // a later node's range
            Item(5, 0)});         // another kind
    b.Node(1, 1, 1.0f, {Item(1, 0), Item(2, 0)});   // voxel 2, and node 0's range under it: voxel 2 again
    b.scene->subscenes.Append(DrSceneSubscene{-1, 1, 2});
    b.scene->visibleSubscene = 0;
    DrSceneInstance instance{b.ref};
    VisVoxelGrid grid = SmallGrid();
    grid.VoxelizeSceneInstance(instance, kNoTint);
    EXPECT_EQ(At(grid, 0, 1, 1), (Voxel{0, 0, 0})) << "node 0 is outside the visible range";
    EXPECT_EQ(At(grid, 1, 1, 1), (Voxel{255, 255, 255}));
    EXPECT_EQ(At(grid, 2, 1, 1), (Voxel{255, 255, 255}));
    EXPECT_EQ(Touched(grid), 2u);

    // Without a visible subscene every node is walked; the instance matrix is the roots' parent.
    b.scene->visibleSubscene = -1;
    instance.matrix.translation = Vec3{0, 1, 0};
    grid.Clear();
    grid.VoxelizeSceneInstance(instance, kNoTint);
    EXPECT_EQ(At(grid, 0, 2, 1), (Voxel{255, 255, 255}));
    EXPECT_EQ(At(grid, 1, 2, 1), (Voxel{255, 255, 255}));
    EXPECT_EQ(At(grid, 2, 2, 1), (Voxel{255, 255, 255}));
    EXPECT_EQ(Touched(grid), 3u);

    // A visible range reaching past the node table walks the nodes there are; a scene without
    // attachments splats nothing.
    b.scene->subscenes[0] = DrSceneSubscene{-1, 1, 1000};
    b.scene->visibleSubscene = 0;
    grid.Clear();
    grid.VoxelizeSceneInstance(instance, kNoTint);
    EXPECT_EQ(Touched(grid), 2u);
    b.scene->drawItems.Clear();
    grid.Clear();
    grid.VoxelizeSceneInstance(instance, kNoTint);
    EXPECT_EQ(Touched(grid), 0u);
}

TEST(VisVoxelGrid, ATwoJointSkin) {
    SceneBuilder b;
    b.scene->geometries.Append(Geometry({}, 16, Box3{{-10, -10, -10}, {10, 10, 10}}));   // the skin's base: its bounds
    b.scene->materials.Append(Material());
    b.Node(kSceneNoIndex, 3, 0.0f, {Item(3, 0)});
    b.Node(0, 1, 1.0f, {});   // joint 0: x + 1
    b.Node(0, 1, 0.0f, {});   // joint 1
    DrSkinController skin;
    skin.base = 0;
    skin.bindShape.SetScaledIdentity(1.0f);
    skin.inverseBinds.Append(Mat34::Identity());
    skin.inverseBinds.Append(Mat34::Identity());
    skin.ComputeBindProducts();
    skin.jointNodes.Append(1);
    skin.jointNodes.Append(2);
    auto bits = [](float w) {
        uint32_t u;
        std::memcpy(&u, &w, sizeof u);
        return u;
    };
    const DrSkinInfluence end{0, -1};
    // Vertex 0 on joint 0; vertex 1 on joint 1; vertex 2 half on each, then an influence naming
    // joint 5 of 2, skipped; vertex 3 on joint 0, then an end marker before joint 1.
    skin.positions.Append(Vec3{0.5f, 1.5f, 1.5f});
    skin.positions.Append(Vec3{0.5f, 0.5f, 1.5f});
    skin.positions.Append(Vec3{0.5f, 0.5f, 2.5f});
    skin.positions.Append(Vec3{1.5f, 2.5f, 0.5f});
    for (DrSkinInfluence i : {DrSkinInfluence{bits(1), 0}, end, end, end,                            // vertex 0
                              DrSkinInfluence{bits(1), 1}, end, end, end,                            // vertex 1
                              DrSkinInfluence{bits(0.5f), 0}, DrSkinInfluence{bits(0.5f), 1},
                              DrSkinInfluence{bits(1), 5}, end,                                      // vertex 2
                              DrSkinInfluence{bits(1), 0}, end, DrSkinInfluence{bits(1), 1}, end})   // vertex 3
        skin.influences.Append(i);
    b.scene->skins.Append(skin);
    auto* instance = new DrSceneInstance(b.ref);
    SharedRef instanceRef(instance);
    auto* pose = new DrAnimController(b.ref);
    instance->animController = SharedRef(pose);
    pose->nodeMatrices[2].translation = Vec3{0, 1, 0};   // joint 1: y + 1
    VisVoxelGrid grid = SmallGrid();
    grid.VoxelizeSceneInstance(*instance, kNoTint);
    EXPECT_EQ(At(grid, 1, 1, 1), (Voxel{255, 255, 255})) << "vertex 0 moved along x by joint 0";
    EXPECT_EQ(At(grid, 0, 1, 1), (Voxel{255, 255, 255})) << "vertex 1 moved along y by joint 1";
    // Vertex 2: 0.5 (1.5, 0.5, 2.5) + 0.5 (0.5, 1.5, 2.5) = (1, 1, 2.5): a quarter on the four
    // voxels around it at z 2, nothing of joint 5.
    for (uint32_t corner = 0; corner < 4; ++corner)
        EXPECT_EQ(At(grid, corner & 1, corner >> 1, 2), (Voxel{64, 64, 64})) << corner;
    EXPECT_EQ(At(grid, 2, 2, 0), (Voxel{255, 255, 255})) << "vertex 3 on joint 0 only";
    EXPECT_EQ(Touched(grid), 7u);

    // Influences short of four per vertex end the skin; a skin without positions splats nothing.
    b.scene->skins[0].influences.RemoveLast(4);
    grid.Clear();
    grid.VoxelizeSceneInstance(*instance, kNoTint);
    EXPECT_EQ(Touched(grid), 6u);
    b.scene->skins[0].influences.RemoveLast(1);
    grid.Clear();
    grid.VoxelizeSceneInstance(*instance, kNoTint);
    EXPECT_EQ(Touched(grid), 2u);
    b.scene->skins[0].positions.Clear();
    grid.Clear();
    grid.VoxelizeSceneInstance(*instance, kNoTint);
    EXPECT_EQ(Touched(grid), 0u);
    // A skin whose base geometry is beyond the list is skipped.
    b.scene->skins[0] = skin;
    b.scene->skins[0].base = 3;
    grid.VoxelizeSceneInstance(*instance, kNoTint);
    EXPECT_EQ(Touched(grid), 0u);
}
