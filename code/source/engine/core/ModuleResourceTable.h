// The program's embedded resources: the stand-in for an executable's resource section.
#pragma once
#include <cstdint>

// One embedded resource, found by type and name (both compared without regard to ASCII case).
struct ModuleResourceEntry {
    const char* type;
    const char* name;
    const uint8_t* data;
    uint32_t size;
};

// The resources of one module.
struct ModuleResourceSection {
    const ModuleResourceEntry* entries;
    uint32_t count;
};

// The program's own resources, generated at build time from the resources/ folder (see
// cmake/PackResources.cmake): the zip archive of type "ZIP", name "LIBKRTRES".
extern const ModuleResourceSection kModuleResourceSection;

// The entry of that type and name in the section, or null.
const ModuleResourceEntry* FindModuleResource(const ModuleResourceSection* section, const char* type,
                                              const char* name);
