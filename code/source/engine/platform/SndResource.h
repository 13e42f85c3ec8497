// SndResource: a sound file as a named resource holding its DtSoundWav.
#pragma once
#include "core/Resource.h"
#include "platform/DtSoundWav.h"

// A sound found or created by its virtual path and loaded with Resource::Load on the calling
// thread. The registry holds no reference and nothing walks it, so sounds are never reloaded.
class SndResource : public FileResource {
public:
    // An unloaded resource for the path, without a sound.
    explicit SndResource(String path);
    // Orphans the resource, drops the sound and leaves the registry.
    ~SndResource() override;

    // "SndResource".
    StringView TypeName() const override;
    // Records the source, opens the path through the calling thread's file system and reads it;
    // true when it is a RIFF WAVE file of a playable kind. A file that is not RIFF WAVE leaves no
    // sound; a failed read leaves a cleared one.
    bool DoLoad() override;
    // Drops the sound.
    void DoUnload() override;

    // The sound (null unless a RIFF WAVE file was opened).
    DtSoundWav* Sound() const { return sound.As<DtSoundWav>(); }

    // kResource_Find: the registered resource of the path; kResource_Create: a new unloaded one
    // registered under it; else null. The empty path gives null. Nothing is loaded here.
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of sound resources.
    static ResourceRegistry<SndResource>& Registry();

private:
    SharedRef sound;
};
