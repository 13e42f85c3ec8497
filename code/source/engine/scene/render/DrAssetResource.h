// DrAssetResource: a model file as a render asset (level-of-detail switch, scene or mesh), found
// or created by its path in one registry, loaded on demand and reloaded when the file changes.
#pragma once
#include <cstdint>

#include "core/Resource.h"
#include "scene/render/DrMeshAssimilation.h"

class DrAsset;

class DrAssetResource : public FileResource {
public:
    // An unloaded resource named by the path, no asset.
    explicit DrAssetResource(String path);
    // Orphans the resource, releases the asset and leaves the registry.
    ~DrAssetResource() override;

    // "DrAssetResource".
    StringView TypeName() const override;
    // Watches the file, makes its folder the thread's current directory (not restored) and
    // loads the asset through the thread's file system; true when there is one.
    bool DoLoad() override;
    // Releases the asset.
    void DoUnload() override;

    // The loaded asset, or null.
    DrAsset* Asset() const;

    // The asset of a file: the native switch, scene and mesh forms by their first four bytes, else
    // an import as mesh data, else as scene data, with the default options. Null when nothing
    // reads it or a native reader refuses its body.
    static SharedRef LoadAsset(SharedRef fileSystem, const String& path);
    // A native mesh, or mesh data compiled into a DrMesh on the thread's device; null when the
    // data does not load or validate.
    static SharedRef LoadMeshAsset(SharedRef fileSystem, const String& path, const DrAssimilationOptions& options);
    // A native scene, or scene data (else mesh data) built into a DrScene on the thread's device;
    // null when neither loads.
    static SharedRef LoadSceneAsset(SharedRef fileSystem, const String& path, const DrAssimilationOptions& options);

    // The registered resource of that path (kResource_Find) or a new unloaded one (kResource_Create).
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of asset resources.
    static ResourceRegistry<DrAssetResource>& Registry();

    SharedRef asset;   // DrLodSwitch, DrScene or DrMesh
};
