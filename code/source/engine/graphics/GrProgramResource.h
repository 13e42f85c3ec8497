// GrProgramResource: a shader program built from a shader-effect file and a switch list, shared by
// canonical name.
#pragma once
#include <cstdint>

#include "core/Resource.h"

class GrDevice;

// Named by the effect file's virtual path, ':' and a comma-separated switch list; every spelling of
// one switch set maps to one canonical name and so to one resource. Loads on the calling thread's
// file system and current device. Never reloads through Update.
class GrProgramResource : public Resource {
public:
    // An unloaded resource; the name is canonical (FindOrCreate makes it so).
    explicit GrProgramResource(String name);
    // Orphans the resource, releases the program and leaves the registry.
    ~GrProgramResource() override;

    // "GrProgramResource".
    StringView TypeName() const override;
    // Reads the effect file, compiles one shader per stage section with the switch list and the
    // file's version, links them into program; a file without sections loads with no program.
    bool DoLoad() override;
    // Releases the program.
    void DoUnload() override;
    // False: a changed file takes effect only through Reload.
    bool NeedsUpdate() override;

    // The registered resource of the canonical form of name (kResource_Find) or a new unloaded one
    // (kResource_Create); null for a name whose canonical form is empty.
    static SharedRef FindOrCreate(String name, uint32_t flags);
    // Points ref at FindOrCreate(name, find and create); does not load.
    static void SetFromPath(SharedRef& ref, String name);
    static void SetFromPathCString(SharedRef& ref, const char* name);
    // Rewrites a program name into its canonical form.
    static void CanonicalName(String& name);
    // Makes the loaded resource's program the device's program (none for a null, unloaded or
    // failed resource), marking the program bit only when it changes.
    static void Bind(GrProgramResource* resource, GrDevice& device);
    // The registry of program resources.
    static ResourceRegistry<GrProgramResource>& Registry();

    SharedRef program;         // the linked GrProgram, or null
};
