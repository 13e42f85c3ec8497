// GrTextureResource: an image file made into a texture on the calling thread's device, shared by name.
#pragma once
#include <cstdint>

#include "core/Resource.h"

// Named ["srcrel:"] path ["#" colour layer ["|" alpha layer]] ["@" swizzle letters] [":" flags];
// the whole name is the registry key, so one file under two spellings is two resources with two
// textures. When the named file cannot be used, the same path is tried with seven other image
// extensions. Loads on the calling thread's file system and current device, whichever device
// class that is, and reloads through Update when the file that loaded changes.
class GrTextureResource : public FileResource {
public:
    // An unloaded resource without a texture; only the registry makes them.
    explicit GrTextureResource(String name);
    // Orphans the resource, releases the texture and leaves the registry.
    ~GrTextureResource() override;

    // "GrTextureResource".
    StringView TypeName() const override;
    // Splits the name, makes the texture (CreateTexture) and applies the swizzle letters to it.
    bool DoLoad() override;
    // Releases the texture.
    void DoUnload() override;

    // Reads the image at path (then at the fallback paths) and makes it the texture: the layer
    // text picks layers of a layered file, linear relabels sRGB types as linear, premultiply
    // multiplies colour by alpha, greyToRed relabels a grey image as red, maximumMipmaps builds
    // a missing mip chain with the maximum filter. On success watches the file that loaded. False
    // after the last fallback failed (texture null), or without a file system or device
    // (texture untouched).
    bool CreateTexture(String path, String layers, bool linear, bool premultiply, bool greyToRed,
                       bool maximumMipmaps);

    // The registered resource of exactly that name (kResource_Find) or a new unloaded one
    // (kResource_Create); null for the empty name. The name is consumed.
    static SharedRef FindOrCreate(String name, uint32_t flags);
    // Points ref at FindOrCreate(name, find and create); does not load.
    static void SetFromPath(SharedRef& ref, String name);
    // The registry of texture resources.
    static ResourceRegistry<GrTextureResource>& Registry();
    // Makes this registry the one lower layers reach under "GrTextureResource" (script texture
    // handles, scene materials, the game's placeholder thumbnail); called at start-up.
    static bool RegisterFinder();

    SharedRef texture;   // the GrTexture of the last load that made one; null when unloaded or failed
};
