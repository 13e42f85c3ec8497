// DtMeshdata: the import-side multi-indexed mesh with its native form, validation, texture path
// resolution, format factory and the processing operations that reshape it.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/MathTypes.h"
#include "core/String.h"
#include "scene/data/DtMaterialRecord.h"

// Tags of the native mesh form: the current one, and the older first word followed by two
// skipped bytes.
const uint32_t kMeshTag = 0xD74E6402;
const uint32_t kMeshTag_Old = 0x00D74E64;

// One topology (a GrPrimitive) and a primitive count; value arrays of positions, texture
// coordinates, normals and colours; materials and group names; up to seven index arrays (per
// corner: position, texture coordinate, normal, colour; per primitive: material, group,
// smoothing mask). An empty index array means the attribute is absent or stored one per corner.
class DtMeshdata : public DataObj {
public:
    // Empty name, no primitives, type none, every array empty.
    DtMeshdata();
    // Always a plain DtMeshdata: name, counts, type, bounds and every array copied (records by
    // default construction and copy assignment, strings sharing their blocks).
    DtMeshdata(const DtMeshdata& source);
    DtMeshdata& operator=(const DtMeshdata&) = delete;

    // "DtMeshdata".
    StringView TypeName() const override;
    // A copy of the name.
    void ToString(String& out) const override;
    // Back to the constructed state with the empty box as bounds; arrays freed.
    void Clear() override;
    // Opens the path (false when it cannot be opened), reads it and on success resolves the
    // materials' texture paths against the path's directory. Returns the read's result.
    bool LoadFile(SharedRef fileSystem, String path) override;
    // Clear, then the native form. An unknown first word leaves the empty mesh and answers true; a
    // recognised form that ends early answers false and leaves the mesh empty.
    bool Read(SharedRef stream) override;
    // The native form (tag kMeshTag).
    void Write(SharedRef stream) override;
    // The index and count checks; logs the first failure as an error and answers false.
    bool Validate() override;
    // Nothing for native meshes; the file-format subclasses run their processing here.
    virtual void PostProcess();

    // Rewrites backslashes in the paths of slots 1, 2, 5 and 4 of every material and points their
    // textures at the resolved paths: absolute paths as they are, "./x" as directory + "/x",
    // others joined to the directory. Empty paths get a null texture.
    void ResolveTexturePaths(const String& directory);

    // The mesh kind for a stream's first bytes: native (bytes 1-3 are 64 4E D7) or 3DS (4D 4D)
    // come back unread, anything else is probed as OBJ text (a DtMeshObj holding what the probe
    // parsed). Null for a null stream or text without one whole OBJ line. The stream reference is
    // consumed.
    static DtMeshdata* CreateFromStream(SharedRef stream);

    // Corners of the mesh, computed in 64 bits so that huge counts cannot wrap.
    uint64_t CornerCount() const;

    // --- processing (each leaves the mesh unchanged when an index it follows is out of range or
    // a per-corner array is shorter than the corner count) ---

    // One normal per corner of a triangle list from angle-weighted face normals, merged across
    // shared positions by smoothing groups when there is one value per primitive, else by the
    // crease threshold; the normal indices become 0, 1, ...
    void ComputeNormals(float threshold);
    // True when every triangle of the range faces the same side as its first; false for other
    // topologies; unreadable triangles count as consistent.
    bool HasConsistentOrientation(uint32_t first, uint32_t count) const;
    // Bounds = the box over all positions (the empty box without positions).
    void ComputeBounds();
    // Drops primitives without extent from lists of 2, 3 or 4 corners, keeping the order.
    void RemoveDegeneratePrimitives();
    // Merge equal values of one attribute and rewrite its index array; nothing without an index array.
    void WeldNormals();
    void WeldColors();
    void WeldTexcoords();
    // v becomes 1 - v for every texture coordinate.
    void FlipTexcoordV();
    // Positions by m, normals by the transpose of the inverse's linear part (the inverse in row
    // layout: three rows of four floats); neither renormalised nor the bounds updated.
    void Transform(const Mat34& m, const float* inverseRows);

    String name;
    uint32_t primitiveCount;
    uint32_t primitiveType;  // a GrPrimitive
    float bounds[6];         // min x, y, z, max x, y, z
    Array<Vec3> positions;
    Array<Vec2> texcoords;
    Array<Vec3> normals;
    Array<Vec4> colors;
    Array<DtMaterialRecord> materials;
    Array<String> groupNames;
    Array<uint32_t> positionIndices;
    Array<uint32_t> texcoordIndices;
    Array<uint32_t> normalIndices;
    Array<uint32_t> colorIndices;
    Array<uint32_t> materialIndices;
    Array<uint32_t> groupIndices;
    Array<uint32_t> smoothingValues;

protected:
    // The native body after the first word.
    bool ReadBody(Stream& stream);
};
