// Module resources on POSIX: lookup by type and name in the program's generated resource table.
#include "core/ModuleResourceTable.h"

#include "core/HostServices.h"

namespace {

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}

}  // namespace

const ModuleResourceEntry* FindModuleResource(const ModuleResourceSection* section, const char* type,
                                              const char* name) {
    if (!section || !type || !name)
        return nullptr;
    for (uint32_t i = 0; i < section->count; ++i) {
        const ModuleResourceEntry& entry = section->entries[i];
        if (EqualsIgnoringCase(entry.type, type) && EqualsIgnoringCase(entry.name, name))
            return &entry;
    }
    return nullptr;
}

// Without a resource section in the executable, the generated table stands for the program's module.
const void* CurrentModuleHandle() {
    return &kModuleResourceSection;
}

bool FindModuleResourceBytes(const void* module, const char* type, const char* name, const uint8_t*& data,
                             uint32_t& size) {
    const ModuleResourceEntry* entry = FindModuleResource(static_cast<const ModuleResourceSection*>(module), type, name);
    if (!entry)
        return false;
    data = entry->data;
    size = entry->size;
    return true;
}
