// VisVoxelGrid: a coarse colour volume of the tank's contents for voxel shadows, one byte per colour
// channel, into which placed meshes and scenes are splatted from samples of their vertices.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"

class DrBasicGeometry;
class DrMaterial;
class DrMeshInstance;
class DrScene;
class DrSceneInstance;
class DrSkinController;
struct DrSceneItem;

// 2 (ex·ey + ex·ez + ey·ez) of the box's extents; 0 when the box is inverted on any axis (a flat
// box is allowed).
float BoxSurfaceArea(const Box3& box);

// The colour a material splats with under a tint: a translucent material (flag 0x400, factor t)
// -log2(0.5 t T + 0.5) per channel, everything else (1, 1, 1); alpha 1. False for a missing or
// blended material, which is not splatted.
bool VisSplatColour(const DrMaterial* material, const Vec3& tint, Vec4& colour);

// Voxel (cx, cy, cz) starts at byte ((cz · cellsY + cy) · cellsX + cx) · bytesPerVoxel; a channel
// is a light density from 0 (nothing) to 255 (fully shadowing in that channel).
class VisVoxelGrid {
public:
    // No bytes, all sizes 0, identity transform.
    VisVoxelGrid();

    // Stores the sizes and the layout (unsigned 8-bit channels) and sizes the bytes to
    // cellsX · cellsY · cellsZ voxels, new bytes uncleared. A layout without plain channels or a
    // volume beyond 1 GiB gives a grid without bytes.
    void Init(uint32_t cellsX, uint32_t cellsZ, uint32_t cellsY, uint32_t layout);
    // Every byte 0.
    void Clear();
    // Frees the bytes; sizes 0, no layout.
    void Release();
    bool HasBytes() const { return !bytes.IsEmpty(); }

    // Splat one placed mesh or scene instance through the grid's transform; tint is the colour of
    // translucent materials. Nothing when the grid has no bytes.
    void VoxelizeMeshInstance(const DrMeshInstance& instance, const Vec3& tint);
    void VoxelizeSceneInstance(const DrSceneInstance& instance, const Vec3& tint);

    // The scene's nodes first .. first + count - 1 under parent, each attachment splatted in order
    // and child ranges entered where they stand (a range is entered only when it lies in the node
    // table and ends at or before the node naming it, so every walk ends).
    void SplatNodeRange(const DrSceneInstance& instance, const DrScene& scene, uint32_t first, uint32_t count,
                        const Mat34& parent, const Vec3& tint);
    // One attachment of a node with that world matrix: a geometry (kind 1) or a skin (kind 3) whose
    // material splats; attachments naming a geometry, skin or material beyond the scene's lists, and
    // other kinds, add nothing.
    void SplatAttachment(const DrSceneInstance& instance, const DrScene& scene, const DrSceneItem& item,
                         const Mat34& world, const Vec3& tint);
    // Samples of the geometry's positions (float x 3 at the start of a vertex whose stride is a
    // multiple of 16) under M, spread over the eight surrounding voxels. Other layouts, a buffer
    // that does not map, and vertices beyond the mapped buffer add nothing.
    void SplatGeometry(const DrBasicGeometry& geometry, const Mat34& m, const Vec4& colour);
    // The same for a skin's positions blended over its joints (matrices already under the grid's
    // transform); influences naming a joint at or beyond jointCount take no part.
    void SplatSkinned(const DrSkinController& skin, const Mat4* joints, uint32_t jointCount, float budget,
                      const Vec4& colour);

    Array<uint8_t> bytes;
    uint32_t cellsX = 0;       // tank width direction
    uint32_t cellsZ = 0;       // tank height direction
    uint32_t cellsY = 0;       // tank depth direction
    uint32_t layout;           // GrPixelLayout of a voxel
    uint32_t bytesPerVoxel = 0;
    Mat34 transform;           // tank coordinates to cell coordinates

private:
    // The channel colours (x 256) and the sampling of a budget.
    struct Splat {
        uint16_t c16[4];
        uint32_t channels;
        float weightScale;
        uint32_t step;
    };
    Splat PrepareSplat(const Vec4& colour, float budget, uint32_t vertexCount) const;
    // One sample at cell coordinates q + (0.5, 0.5, 0.5).
    void SplatSample(const Splat& splat, float qx, float qy, float qz);

    Array<Mat4> jointScratch;
    Array<Mat34> worldScratch;
};
