// SndResource: loading a sound through the calling thread's file system, and the sound registry.
#include "platform/SndResource.h"

#include <utility>

#include "core/FsSystem.h"

SndResource::SndResource(String path) : FileResource(std::move(path)) {}

SndResource::~SndResource() {
    Orphan();
    sound.Reset();
    Registry().Remove(name, this);
}

StringView SndResource::TypeName() const { return "SndResource"; }

bool SndResource::DoLoad() {
    SharedRef stream = OpenWatchedSource();
    if (!stream)
        return false;
    sound = DtSoundWav::CreateFromStream(stream);
    if (!sound)
        return false;
    return sound.As<DtSoundWav>()->Read(std::move(stream));
}

void SndResource::DoUnload() { sound.Reset(); }

SharedRef SndResource::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

ResourceRegistry<SndResource>& SndResource::Registry() {
    // Never destroyed: resources held by globals may leave it during the program's exit.
    static ResourceRegistry<SndResource>* registry = new ResourceRegistry<SndResource>;
    return *registry;
}
