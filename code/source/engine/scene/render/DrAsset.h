// DrAsset: the interface the render assets (scene, mesh, level-of-detail switch) share, and the one
// empty material record they answer for an index out of range.
#pragma once
#include <cstdint>

#include "core/DataObj.h"
#include "scene/data/DtMaterialRecord.h"

class DrInstance;
class GrDevice;

// An asset is a DataObj with six more operations in this order; it has no type name of its own
// (each asset answers its class's). Validate is false for every asset.
class DrAsset : public DataObj {
public:
    // False: assets are not validated.
    bool Validate() override;
    // A new instance (count 0) holding a reference to this asset.
    virtual DrInstance* CreateInstance() = 0;
    // Re-applies source material record sourceIndex to every material built from it; true when
    // the asset has such materials to refresh.
    virtual bool RefreshMaterial(GrDevice* device, uint32_t sourceIndex) = 0;
    // Hands the folder path (consumed) to the source data so its texture paths become absolute.
    virtual void ResolveTexturePaths(String path) = 0;
    // A new asset of the same class sharing geometry, materials and source data; null when the
    // class has no copies.
    virtual DrAsset* Clone() = 0;
    // The number of source material records.
    virtual uint32_t MaterialCount() const = 0;
    // Source material record i, or EmptyMaterial() when i is out of range.
    virtual const DtMaterialRecord& Material(uint32_t i) const = 0;

    // The one record in its default state that every asset answers for a missing index; made on
    // first use, never freed.
    static const DtMaterialRecord& EmptyMaterial();
};
