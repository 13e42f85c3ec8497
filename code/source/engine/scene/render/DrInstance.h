// DrInstance and DrMeshInstance: an asset placed in the world by a matrix, turned into draw commands
// of a render queue once per pass.
#pragma once
#include <cstdint>

#include "core/DataObj.h"
#include "core/MathTypes.h"
#include "scene/geo/Segment.h"

class DrAsset;
class DrBasicGeometry;
class DrBasicMaterial;
class DrMesh;
class DrRenderQueue;
struct DrMeshCommand;

// The owner moves an instance by writing `matrix` (and may write `overrideBucket`) between frames;
// Draw reads both on every call.
class DrInstance : public DataObj {
public:
    // Identity matrix, zero translation, no override; the bounds are the subclass's to set.
    DrInstance();

    // "DrInstance".
    StringView TypeName() const override;
    // Empty bounds and the identity matrix; overrideBucket stays.
    void Clear() override;
    // False.
    bool Validate() override;
    // Queues the instance's draw commands.
    virtual void Draw(DrRenderQueue* queue) = 0;
    // The asset the instance holds (no reference for the caller).
    virtual DrAsset* GetAsset() = 0;
    // The nearest hit of the segment (or the cone around it) on the instance; {0, 0} here.
    virtual HitFraction Raycast(const Segment& segment, float coneCos, uint32_t twoSided);

    Box3 bounds;               // in the asset's space
    Mat34 matrix;              // world
    uint32_t overrideBucket;   // nonzero: its low 16 bits replace the bucket of every command

protected:
    // The depth plane (normal x, y, z, offset w) of the queue's current constants; zeros without them.
    static void CurrentDepthPlane(DrRenderQueue* queue, float plane[4]);
    // The plane taken through the world matrix: depth(local p) = a . p + b.
    static void LocalDepthPlane(const float plane[4], const Mat34& world, float a[3], float& b);
    // Queues one 144-byte command for the pair: tags, the bucket (the override, else by blending and
    // alpha test, sorted by the depth of the geometry's bounds centre) and the world matrix. Null
    // when the queue is full.
    DrMeshCommand* QueueMeshCommand(DrRenderQueue* queue, DrBasicMaterial* material, DrBasicGeometry* geometry,
                                    const float a[3], float b, const Mat34& world) const;
};

// Draws a DrMesh: one 144-byte command per pair of geometry and material.
class DrMeshInstance : public DrInstance {
public:
    // Keeps the mesh (the reference passed in is consumed; null allowed) and copies its bounds
    // once, or the empty box without a mesh.
    explicit DrMeshInstance(SharedRef meshRef);
    // Releases the mesh.
    ~DrMeshInstance() override;

    // "DrMeshInstance".
    StringView TypeName() const override;
    // Per pair i below min(geometries, materials) with both set: a command keyed by the material
    // (opaque near first, blended far first, or the override bucket) at the depth of the
    // geometry's centre under the queue's current depth plane (words 22-25 of its constants block),
    // carrying the matrix. Stops when the queue is full.
    void Draw(DrRenderQueue* queue) override;
    // The mesh, or null.
    DrAsset* GetAsset() override;

    SharedRef mesh;            // DrMesh
};
