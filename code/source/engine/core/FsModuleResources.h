// The module-resource file system: resources embedded in the program, opened by name, read-only.
#pragma once
#include "core/FsSystem.h"

// Serves the resources of one module: "libkrtres.zip" opens the resource of name "libkrtres" and
// type "zip" (compared without regard to case) as a borrowed MemoryStream over its bytes, which
// live as long as the program. Nothing can be listed; every other operation keeps the base
// behaviour. Stateless after construction, so any thread may use it.
class FsModuleResources : public FsSystem {
public:
    // A node over the resources of a module, given by the host's handle (not counted, never
    // released; see CurrentModuleHandle).
    explicit FsModuleResources(const void* module);

    // Strips leading '/', splits the name at its last '.' into resource name and type, and answers
    // a borrowed MemoryStream over that resource, or null. A mode that asks to write answers null:
    // the bytes are read-only.
    SharedRef Open(String path, uint32_t mode) override;

private:
    const void* module;
};

// A node for the module that contains the calling code: the program itself.
SharedRef CreateModuleResourceFs();

// Mounts the program's embedded archive ("libkrtres.zip") as "libkrt" on root; nothing when the
// program carries none.
void MountEmbeddedArchive(FsSystem& root);
