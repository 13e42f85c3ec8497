// The particle textures in the texture registry, dropped so the next tank loads them again.
#pragma once
#include "core/String.h"
#include "graphics/GrDevice.h"
#include "graphics/GrTextureResource.h"
#include "vis/VisMaterial.h"
#include "vis/VisParticleSystem.h"

// The registry keeps texture resources by name: what an earlier test loaded from another file system
// or device (or failed to load) must be read again by the test that draws next. With reload they are
// read at once from the thread's file system onto its device, and shared materials an earlier test
// left alive choose their programs again on it.
inline void UnloadParticleTextures(bool reload = false) {
    for (const char* name : {"/repo/particles/bubble_d.png", "/repo/particles/bubble_s.png", "/repo/particles/bubble_n.png:L",
                             "/repo/particles/food_d.png:P", "/repo/particles/food_n.png:L",
                             "/repo/particles/egg_d.png:P", "/repo/particles/egg_n.png:L"})
        if (GrTextureResource* texture = GrTextureResource::FindOrCreate(String(name), kResource_Find).As<GrTextureResource>())
        {
            texture->Unload();
            if (reload)
                texture->Load();
        }
    if (reload)
        for (int32_t kind = 0; kind < kParticleKindCount; ++kind)
            if (VisMaterial* material = dynamic_cast<VisMaterial*>(VisParticleSystem::Material(kind)))
                material->SelectProgram(GrDevice::GetCurrent());
}
