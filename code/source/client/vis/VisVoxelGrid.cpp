// VisVoxelGrid: the voxel shadow volume and its splatting of meshes, scenes and skins.
#include "vis/VisVoxelGrid.h"

#include <cmath>
#include <cstring>

#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "image/GrFormat.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"
#include "scene/render/DrSceneInstance.h"

namespace {

const uint32_t kMapRead = 0x201;
// The 1 GiB limit also keeps the total within 32 bits for the cast in Init. At 4 bytes per voxel,
// 1024 x 1024 x 256 cells are just allowed.
const uint64_t kMaxGridBytes = 1ull << 30;

float Length(const Vec3& v) { return std::sqrt(Vec3::Dot(v, v)); }

// |third column of m|: how far the splat's z axis stretches.
float ZStretch(const Mat34& m) { return Length(m.linear.Column(2)); }

// The first attribute is a position of three floats at the start of stream 0.
bool StartsWithFloatPosition(const GrLayout* layout) {
    // SplatGeometry copies 12 raw bytes from the start of each vertex as a Vec3, so any other
    // arrangement has to be refused here.
    if (!layout || layout->attribute_count == 0)
        return false;
    const GrVertexAttribute& a = layout->attributes[0];
    return a.slot == 0 && a.stream == 0 && a.component_type == kType_Float && a.count == 3 && a.offset == 0;
}

}  // namespace

// Sums the products of the three pairs of edges and doubles them: edges 2, 3 and 4 give 2 * (6 + 8
// + 12) = 52. An inverted box has area 0, which becomes a sample budget of 0.
float BoxSurfaceArea(const Box3& box) {
    const float e[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (e[axis] < 0.0f)
            return 0.0f;
        for (int later = axis + 1; later < 3; ++later)
            sum += e[axis] * e[later];
    }
    return 2.0f * sum;
}

// False means the surface casts no voxel shadow: its material is null, not a DrBasicMaterial, or
// has a nonzero blendMode. The callers then skip the geometry.
bool VisSplatColour(const DrMaterial* material, const Vec3& tint, Vec4& colour) {
    const DrBasicMaterial* basic = dynamic_cast<const DrBasicMaterial*>(material);
    if (!basic || basic->blendMode != 0)
        return false;
    colour = Vec4{1.0f, 1.0f, 1.0f, 1.0f};
    // Each channel becomes a density, the negative log2 of the light let through. A tint of 0
    // gives -log2(0.5) = 1, the same as an opaque surface. With t = 1, a tint of (0.1, 0.3, 0.03)
    // gives about (0.86, 0.62, 0.96), so green is blocked least.
    if (basic->flags & kMatFlag_Translucent) {
        const float t = basic->auxColor.w;
        colour.x = -std::log2(0.5f * t * tint.x + 0.5f);
        colour.y = -std::log2(0.5f * t * tint.y + 0.5f);
        colour.z = -std::log2(0.5f * t * tint.z + 0.5f);
    }
    return true;
}

VisVoxelGrid::VisVoxelGrid() : layout(kLayout_None), transform(Mat34::Identity()) {}

// The sizes arrive in the order x, z, y. A layout without a byte size or a grid over the limit
// leaves the grid released, and the voxelizing methods then return at their empty check.
void VisVoxelGrid::Init(uint32_t x, uint32_t z, uint32_t y, uint32_t voxelLayout) {
    const int32_t size = PixelByteSize(voxelLayout, kType_Unorm8);
    const uint64_t total = uint64_t(x) * y * z * uint64_t(size > 0 ? size : 0);
    if (size <= 0 || total > kMaxGridBytes) {
        Release();
        return;
    }
    cellsX = x;
    cellsZ = z;
    cellsY = y;
    layout = voxelLayout;
    bytesPerVoxel = uint32_t(size);
    bytes.SetCount(uint32_t(total), false);
}

// Zeroes the voxels but keeps the dimensions and layout, so the grid can be filled again without
// another Init.
void VisVoxelGrid::Clear() {
    if (!bytes.IsEmpty())
        std::memset(bytes.Data(), 0, bytes.Count());
}

void VisVoxelGrid::Release() {
    bytes.Clear();
    // Zero dimensions also make SplatSample return early. The transform is left as it was.
    cellsX = cellsZ = cellsY = 0;
    layout = kLayout_None;
    bytesPerVoxel = 0;
}

// Works out once per mesh or skin what every sample shares: the colour in the layout's byte order,
// the weight scale and the stride between sampled vertices.
VisVoxelGrid::Splat VisVoxelGrid::PrepareSplat(const Vec4& colour, float budget, uint32_t vertexCount) const {
    Splat s;
    for (uint32_t k = 0; k < 4; ++k) {
        // A negative channel means the layout has none at this position, so it stores 0. Otherwise
        // a colour of 1.0 becomes 256 after truncation.
        const int32_t channel = LayoutChannelAt(k, layout);
        const float value = channel < 0 ? 0.0f : SelectChannel(colour, uint32_t(channel)) * 256.0f + 0.5f;
        // A colour beyond 16 bits (a tint far outside 0..1) saturates; one that is not a number is 0.
        s.c16[k] = value >= 65535.0f ? 65535 : value >= 0.0f ? uint16_t(value) : 0;
    }
    s.channels = LayoutChannelCount(layout);
    // Keeps the writes in SplatSample inside one voxel, as extra channels would spill into the
    // next one.
    if (s.channels > bytesPerVoxel)
        s.channels = bytesPerVoxel;
    if (!std::isfinite(budget) || budget < 0.0f)
        budget = 0.0f;
    // Below one whole sample, the budget fades the weight instead: 0.5 gives a scale of 127.5.
    s.weightScale = (budget < 1.0f ? budget : 1.0f) * 255.0f;
    const float count = float(vertexCount);
    // The budget is the number of samples wanted. With 1000 vertices and a budget of 250 the step
    // is 4, while a budget above 1000 keeps step 1 and uses each vertex once.
    const float perSample = count / budget;   // infinite for a budget of 0
    float step = perSample > 1.0f ? perSample : 1.0f;
    if (count < step)
        step = count;
    // Made an integer within 1 .. vertexCount (a float count may round up to 2^32).
    s.step = step < float(vertexCount) ? uint32_t(step) : vertexCount;
    // A zero step, which a vertexCount of 0 produces, would keep a sampling loop from advancing.
    if (s.step == 0)
        s.step = 1;
    return s;
}

// Spreads one sample over the 2 x 2 x 2 voxels around it with trilinear weights. Coordinates are
// in cells, with whole numbers at voxel centres.
void VisVoxelGrid::SplatSample(const Splat& splat, float qx, float qy, float qz) {
    // Outside the grid (or not a number) before anything becomes an integer: the base cell,
    // truncated toward zero, must leave room for the far corner (no room at all below 2 cells).
    if (cellsX < 2 || cellsY < 2 || cellsZ < 2)
        return;
    // Written as a negated conjunction because comparisons with a value that is not a number are
    // false, so such a position is rejected too. Positions between -1 and 0 pass and truncate to
    // cell 0.
    if (!(qx > -1.0f && qx < float(cellsX - 1) && qy > -1.0f && qy < float(cellsY - 1) && qz > -1.0f &&
          qz < float(cellsZ - 1)))
        return;
    const int32_t bx = int32_t(qx), by = int32_t(qy), bz = int32_t(qz);
    // For a position of 2.25 the base is 2 and the weights are 0.75 and 0.25. Just below zero the
    // fraction is negative: -0.25 gives 1.25 and -0.25, which is why the weight is clamped below.
    const float fx = qx - float(bx), fy = qy - float(by), fz = qz - float(bz);
    const float wx[2] = {1.0f - fx, fx}, wy[2] = {1.0f - fy, fy}, wz[2] = {1.0f - fz, fz};
    const size_t rowBytes = size_t(cellsX) * bytesPerVoxel;
    const size_t sliceBytes = rowBytes * cellsY;
    // Voxels run along x first, then y, then z. In a grid with 10 cells in x and 20 in y, cell (3,
    // 2, 1) is voxel (1 * 20 + 2) * 10 + 3 = 223.
    uint8_t* base = bytes.Data() + (size_t(bz) * cellsY + size_t(by)) * rowBytes + size_t(bx) * bytesPerVoxel;
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const uint32_t dx = corner & 1, dy = (corner >> 1) & 1, dz = corner >> 2;
        float w = std::nearbyint(wx[dx] * wy[dy] * wz[dz] * splat.weightScale);
        const uint32_t weight = w >= 255.0f ? 255u : w > 0.0f ? uint32_t(w) : 0u;
        uint8_t* voxel = base + dz * sliceBytes + dy * rowBytes + dx * bytesPerVoxel;
        // The first byte stands for the weight already there. Taking the maximum keeps many
        // samples in one voxel from adding up, while all channels are rewritten in the newest
        // sample's colour.
        const uint32_t m = weight > voxel[0] ? weight : voxel[0];
        for (uint32_t k = 0; k < splat.channels; ++k) {
            // Multiplying by 257 stretches 0..255 to 0..65535, so the shift divides out the
            // colour's scale: 256 with m = 255 gives 255, and with m = 128 gives 128. The largest
            // product, 65535 * 65535, still fits in 32 bits.
            const uint32_t v = (uint32_t(splat.c16[k]) * (m * 257u)) >> 16;
            voxel[k] = uint8_t(v < 255u ? v : 255u);
        }
    }
}

// Samples the vertices as points and ignores the triangles between them. m must lead straight from
// the geometry's space to grid cells.
void VisVoxelGrid::SplatGeometry(const DrBasicGeometry& geometry, const Mat34& m, const Vec4& colour) {
    if (bytes.IsEmpty() || geometry.stride % 16 != 0 || !StartsWithFloatPosition(geometry.layout.As<GrLayout>()))
        return;
    GrBuffer* buffer = geometry.vertexBuffer.As<GrBuffer>();
    if (!buffer || geometry.vertexCount == 0)
        return;
    // After a successful Map the function must reach the Unmap at its end, so the loop below
    // leaves with break, not return.
    const uint8_t* mapped = static_cast<const uint8_t*>(buffer->Map(kMapRead));
    if (!mapped)
        return;
    const uint64_t mappedBytes = buffer->size;
    // Larger surfaces get more samples. A 2 x 3 x 4 box with a z stretch of 0.5 has a budget of
    // 26; with 1000 vertices the step is 38, which makes 27 samples.
    const float budget = BoxSurfaceArea(geometry.bounds) * ZStretch(m);
    const Splat splat = PrepareSplat(colour, budget, geometry.vertexCount);
    // A 64-bit counter cannot wrap when the step is added near the top of the 32-bit range, which
    // would restart the loop.
    for (uint64_t v = 0; v < geometry.vertexCount; v += splat.step) {
        const uint64_t at = geometry.vertexOffset + v * geometry.stride;
        if (at + 12 > mappedBytes)
            break;   // this and every later vertex lie beyond the buffer
        Vec3 p;
        std::memcpy(&p, mapped + at, sizeof p);
        const Vec3 q = Mat34::TransformPoint(m, p);
        // Cell centres lie at half units in grid space. Subtracting 0.5 puts a point at 2.5
        // exactly on voxel 2 with full weight.
        SplatSample(splat, q.x - 0.5f, q.y - 0.5f, q.z - 0.5f);
    }
    buffer->Unmap();
}

// Expects the joint matrices to lead into grid space already, as SplatAttachment prepares them, so
// no further transform is applied to the blended position.
void VisVoxelGrid::SplatSkinned(const DrSkinController& skin, const Mat4* joints, uint32_t jointCount, float budget,
                                const Vec4& colour) {
    const uint32_t count = skin.positions.Count();
    if (bytes.IsEmpty() || count == 0)
        return;
    const Splat splat = PrepareSplat(colour, budget, count);
    const uint32_t influences = skin.influences.Count();
    for (uint64_t v = 0; v < count; v += splat.step) {
        if (4 * v + 4 > influences)
            break;   // a skin short of influences has no more whole vertices
        const Vec3& p = skin.positions[uint32_t(v)];
        float qx = 0.0f, qy = 0.0f, qz = 0.0f;
        for (uint32_t i = 0; i < 4; ++i) {
            const DrSkinInfluence& influence = skin.influences[uint32_t(4 * v + i)];
            // A joint of -1 ends a vertex's list before its four slots are used up. A joint at or
            // past jointCount is merely skipped, and the remaining weights are not rescaled.
            if (influence.joint == -1)
                break;
            if (uint32_t(influence.joint) >= jointCount)
                continue;
            float w;
            // The weight is a float kept as integer bits, so its bytes are copied rather than its
            // value converted.
            std::memcpy(&w, &influence.weightBits, sizeof w);
            // The matrix is stored by columns, with the translation in elements 12 to 14.
            const float* j = joints[influence.joint].m;
            qx += w * (j[0] * p.x + j[4] * p.y + j[8] * p.z + j[12]);
            qy += w * (j[1] * p.x + j[5] * p.y + j[9] * p.z + j[13]);
            qz += w * (j[2] * p.x + j[6] * p.y + j[10] * p.z + j[14]);
        }
        SplatSample(splat, qx - 0.5f, qy - 0.5f, qz - 0.5f);
    }
}

void VisVoxelGrid::SplatAttachment(const DrSceneInstance& instance, const DrScene& scene, const DrSceneItem& item,
                                   const Mat34& world, const Vec3& tint) {
    // The kind decides which array item.index refers to, geometries or skins, while item.third
    // selects the material for both.
    if (item.kind != kSceneItem_Geometry && item.kind != kSceneItem_Skin)
        return;
    Vec4 colour;
    const DrMaterial* material = item.third < scene.materials.Count() ? scene.materials[item.third].As<DrMaterial>()
                                                                       : nullptr;
    if (!VisSplatColour(material, tint, colour))
        return;
    // The world matrix applies first and the grid's transform second, taking node space to world
    // space and then to cells.
    const Mat34 m = Mat34::Multiply(transform, world);
    if (item.kind == kSceneItem_Geometry) {
        if (item.index >= scene.geometries.Count())
            return;
        if (const DrBasicGeometry* geometry = scene.geometries[item.index].As<DrBasicGeometry>())
            SplatGeometry(*geometry, m, colour);
        return;
    }
    if (item.index >= scene.skins.Count())
        return;
    const DrSkinController& skin = scene.skins[item.index];
    const DrBasicGeometry* base =
        skin.base < scene.geometries.Count() ? scene.geometries[skin.base].As<DrBasicGeometry>() : nullptr;
    if (!base)
        return;
    jointScratch.SetCount(skin.jointNodes.Count(), true);
    // Only the number of matrices returned here is converted and passed on, so scratch entries
    // beyond it are never read as joints.
    const uint32_t joints = instance.ComputeJointMatrices(jointScratch.Data(), jointScratch.Count(), skin);
    // Premultiplying each joint once by m spares every skinned vertex a second transform.
    for (uint32_t j = 0; j < joints; ++j)
        jointScratch[j] = Mat34::MultiplyMat4(m, jointScratch[j]);
    // The skin itself supplies only positions and influences here, so the sample budget comes from
    // its base geometry's bounds.
    const float budget = BoxSurfaceArea(base->bounds) * ZStretch(m);
    SplatSkinned(skin, jointScratch.Data(), joints, budget, colour);
}

void VisVoxelGrid::SplatNodeRange(const DrSceneInstance& instance, const DrScene& scene, uint32_t first,
                                  uint32_t count, const Mat34& parent, const Vec3& tint) {
    // The scene's own walk keeps the world matrices and the entered ranges on explicit stacks.
    scene.WalkItems(scene.drawRanges, scene.drawItems, first, count, parent, worldScratch,
                    [&](uint32_t, const Mat34& world, const DrSceneItem& item) {
                        SplatAttachment(instance, scene, item, world, tint);
                    });
}

void VisVoxelGrid::VoxelizeMeshInstance(const DrMeshInstance& instance, const Vec3& tint) {
    const DrMesh* mesh = instance.mesh.As<DrMesh>();
    if (bytes.IsEmpty() || !mesh)
        return;
    const Mat34 m = Mat34::Multiply(transform, instance.matrix);
    // Geometries and materials are paired by index. A geometry past the end of the materials gets
    // a null material, which VisSplatColour refuses, so it is skipped.
    for (uint32_t i = 0; i < mesh->geometries.Count(); ++i) {
        Vec4 colour;
        const DrMaterial* material = i < mesh->materials.Count() ? mesh->materials[i].As<DrMaterial>() : nullptr;
        const DrBasicGeometry* geometry = mesh->geometries[i].As<DrBasicGeometry>();
        if (geometry && VisSplatColour(material, tint, colour))
            SplatGeometry(*geometry, m, colour);
    }
}

void VisVoxelGrid::VoxelizeSceneInstance(const DrSceneInstance& instance, const Vec3& tint) {
    const DrScene* scene = instance.scene.As<DrScene>();
    if (bytes.IsEmpty() || !scene || scene->drawItems.IsEmpty())
        return;
    // Only the scene's visible range is walked, with the instance's matrix as the parent of its
    // items.
    uint32_t first = 0, count = 0;
    scene->VisibleRange(first, count);
    SplatNodeRange(instance, *scene, first, count, instance.matrix, tint);
}
