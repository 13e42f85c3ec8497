// VisProxyMeshes: the quad and glass-frame proxies.
#include "vis/VisProxyMeshes.h"

#include "graphics/GrDevice.h"
#include "image/GrFormat.h"
#include "scene/data/DtMaterialRecord.h"
#include "scene/data/DtMeshdata.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrMeshAssimilation.h"

namespace {

// The frame's quads: four positions and a material each, in drawing order.
const uint8_t kFrameQuads[36][5] = {
    {0, 1, 13, 12, 0},   {1, 3, 11, 9, 0},    {2, 0, 8, 10, 0},    {3, 2, 14, 15, 0},   {4, 16, 17, 5, 0},
    {5, 17, 19, 7, 0},   {6, 18, 16, 4, 0},   {7, 19, 18, 6, 0},   {8, 0, 20, 28, 0},   {9, 29, 21, 1, 0},
    {10, 30, 22, 2, 0},  {11, 3, 23, 31, 0},  {12, 24, 20, 0, 0},  {13, 1, 21, 25, 0},  {14, 2, 22, 26, 0},
    {15, 27, 23, 3, 0},  {16, 12, 13, 17, 0}, {17, 9, 11, 19, 0},  {18, 10, 8, 16, 0},  {19, 15, 14, 18, 0},
    {20, 24, 32, 28, 0}, {21, 29, 33, 25, 0}, {22, 30, 34, 26, 0}, {23, 27, 35, 31, 0}, {24, 12, 16, 32, 0},
    {25, 33, 17, 13, 0}, {26, 34, 18, 14, 0}, {27, 15, 19, 35, 0}, {28, 32, 16, 8, 0},  {29, 9, 17, 33, 0},
    {30, 10, 18, 34, 0}, {31, 35, 19, 11, 0}, {32, 24, 25, 33, 1}, {33, 29, 31, 35, 1}, {34, 30, 28, 32, 1},
    {35, 27, 26, 34, 1},
};

// Compiles the mesh data on the thread's device into a new mesh; its instance is returned and its
// first count materials go to the slots.
SharedRef Compile(SharedRef meshdata, SharedRef* const* slots, uint32_t count) {
    DrMesh* mesh = new DrMesh();
    // The reference holds the mesh while its materials are read and until the instance is built
    // from it.
    SharedRef meshRef(mesh);
    mesh->BuildFromMeshdata(GrDevice::GetCurrent(), meshdata, DrAssimilationOptions());
    // Slot i takes material i, so callers must list their slots in the order of the mesh's
    // materials. A slot beyond the mesh's count is overwritten with an empty reference and does
    // not keep an earlier material.
    for (uint32_t i = 0; i < count; ++i)
        *slots[i] = i < mesh->materials.Count() ? mesh->materials[i] : SharedRef();
    return SharedRef(new DrMeshInstance(meshRef));
}

// Frame and glass share this diffuse colour and differ only in the shading mode passed in.
DtMaterialRecord FrameRecord(int32_t shading) {
    DtMaterialRecord record;
    record.diffuse = {0.31f, 0.32f, 0.33f};
    record.shadingMode = shading;
    return record;
}

}  // namespace

SharedRef CreateQuadProxy(SharedRef& material) {
    DtMeshdata* data = new DtMeshdata();
    SharedRef dataRef(data);
    data->primitiveType = kPrimitive_Triangles;
    data->primitiveCount = 2;
    // Six unindexed corners, three per triangle, so both ends of the shared diagonal occur twice.
    // Both triangles run counterclockwise seen from +z. The square spans 0 to 1, so a frame
    // applied to it has its origin at a corner and its first two axes along the edges, which is
    // how FitQuadProjection reads a quad.
    const Vec3 corners[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const Vec3& corner : corners)
        data->positions.Append(corner);
    SharedRef* slots[1] = {&material};
    return Compile(dataRef, slots, 1);
}

SharedRef CreateGlassFrameProxy(float width, float height, float depth, float thickness, SharedRef& frameMaterial,
                                SharedRef& glassMaterial) {
    DtMeshdata* data = new DtMeshdata();
    SharedRef dataRef(data);
    // The build clears the mesh data first, so it has to come before the normals and the material
    // records.
    BuildGlassFrameMesh(*data, width, height, depth, thickness);
    data->ComputeNormals(0.5f);
    data->WeldNormals();
    // The order fixes the indices: the last column of kFrameQuads picks 0 or 1, and the slots
    // below follow the same order.
    data->materials.Append(FrameRecord(2));
    data->materials.Append(FrameRecord(1));
    SharedRef* slots[2] = {&frameMaterial, &glassMaterial};
    SharedRef instance = Compile(dataRef, slots, 2);
    instance.As<DrInstance>()->matrix.translation = {0.0f, 0.0f, 0.0f};
    return instance;
}

void BuildGlassFrameMesh(DtMeshdata& mesh, float width, float height, float depth, float thickness) {
    mesh.Clear();
    mesh.primitiveType = kPrimitive_Triangles;
    // Starts at zero because AddQuadTriangles adds 2 for each quad: 36 quads end at 72.
    mesh.primitiveCount = 0;
    const float w = width, h = height, d = depth, t = thickness;
    const float top = h + 1.0f;
    // Horizontal rectangles in three layers: two at z = -t, three at z = 0, four at the top.
    // kFrameQuads addresses their corners as 4 x rectangle + corner, so reordering them breaks the
    // table. Position 25 is rectangle 6, corner 1: (w / 2, -t, top).
    const struct {
        Vec3 base;
        float a, b;
    } rectangles[9] = {
        {{-w / 2 - t, -t, -t}, w + 2 * t, d + 2 * t}, {{-w / 2, 0, -t}, w, d},
        {{-w / 2 - t, 0, 0}, w + 2 * t, d},           {{-w / 2, -t, 0}, w, d + 2 * t},
        {{-w / 2, 0, 0}, w, d},                       {{-w / 2 - t, -t, top}, w + 2 * t, d + 2 * t},
        {{-w / 2, -t, top}, w, d + 2 * t},            {{-w / 2 - t, 0, top}, w + 2 * t, d},
        {{-w / 2, 0, top}, w, d},
    };
    for (const auto& r : rectangles)
        AddRectangleVertices(mesh, r.base, r.a, r.b);
    for (const auto& q : kFrameQuads)
        AddQuadTriangles(mesh, q[0], q[1], q[2], q[3], q[4]);
}

// The corners come row by row, not round the edge: a loop round one rectangle is 0, 1, 3, 2.
void AddRectangleVertices(DtMeshdata& mesh, const Vec3& base, float a, float b) {
    mesh.positions.Append(base);
    mesh.positions.Append(Vec3{base.x + a, base.y, base.z});
    mesh.positions.Append(Vec3{base.x, base.y + b, base.z});
    mesh.positions.Append(Vec3{base.x + a, base.y + b, base.z});
}

void AddQuadTriangles(DtMeshdata& mesh, uint32_t p, uint32_t q, uint32_t r, uint32_t s, uint32_t material) {
    // The four corners must go round the quad: p and r end the shared diagonal, and both triangles
    // then keep one winding. {32, 24, 25, 33} gives (32, 24, 25) and (25, 33, 32), both facing up.
    const uint32_t corners[6] = {p, q, r, r, s, p};
    for (uint32_t corner : corners)
        mesh.positionIndices.Append(corner);
    // One entry per triangle, in step with the count raised by 2 below.
    mesh.materialIndices.Append(material);
    mesh.materialIndices.Append(material);
    mesh.primitiveCount += 2;
}
