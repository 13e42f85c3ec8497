// DrMesh: the simplest render asset, geometries paired with materials by position, with local
// bounds and optionally the mesh data it was compiled from; and its stored forms.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/MathTypes.h"
#include "scene/render/DrAsset.h"

// Tags of the stored mesh forms.
const uint32_t kRenderMeshTag_Current = 0xD67E5401;
const uint32_t kRenderMeshTag_V0 = 0xD6C0B100;
const uint32_t kRenderMeshTag_Old = 0xD6C040B1;   // materials embedded in the geometries

struct DrAssimilationOptions;

class DrMesh : public DrAsset {
public:
    // Every member zero: empty arrays, no source, all six bound values 0.
    DrMesh();
    // Shares every geometry, material and the source (references added) and copies the bounds.
    DrMesh(const DrMesh& other);
    // Releases the source, the materials and the geometries.
    ~DrMesh() override;
    DrMesh& operator=(const DrMesh&) = delete;

    // "DrMesh".
    StringView TypeName() const override;
    // The source mesh data's text when there is a source, else Describe.
    void ToString(String& out) const override;
    // Empties both arrays and sets the empty box; the source stays.
    void Clear() override;
    // Clear, drop the source, then one stored form; geometries and materials come from the factory.
    // Another tag: the stream steps back over it, nothing is read, true. False, with the mesh
    // cleared, when a form ends early, a count exceeds the bytes left, the factory makes nothing or
    // a geometry or material fails to read.
    bool Read(SharedRef stream) override;
    // The current form. A mesh holding a null geometry or material writes nothing and logs an error.
    void Write(SharedRef stream) override;

    // A new DrMeshInstance holding the mesh.
    DrInstance* CreateInstance() override;
    // Refreshes every material built from source record sourceIndex; true.
    bool RefreshMaterial(GrDevice* device, uint32_t sourceIndex) override;
    // Hands the path to the source mesh data, if any.
    void ResolveTexturePaths(String path) override;
    // ConstructCopy.
    DrAsset* Clone() override;
    // The source's material record count, 0 without a source.
    uint32_t MaterialCount() const override;
    // The source's record i, or the shared empty record.
    const DtMaterialRecord& Material(uint32_t i) const override;

    // Clears, takes the mesh data over as the source and, with a device and mesh data that
    // validates, compiles one geometry per material subset (one for the whole mesh without
    // subsets) with its material: the subset's record, the default material without records, or
    // none with options flag 0x800. A subset whose geometry cannot be made is left out.
    void BuildFromMeshdata(GrDevice* device, SharedRef meshdata, const DrAssimilationOptions& options);
    // A new mesh sharing this one's geometries, materials and source.
    DrMesh* ConstructCopy() const;
    // The factory's creator of "DrMesh".
    static DataObj* Creator();

    Array<SharedRef> geometries;   // DrBasicGeometry; entries may be null
    Array<SharedRef> materials;    // DrBasicMaterial or the game's class; entries may be null
    Box3 bounds;
    SharedRef source;              // DtMeshdata
};
