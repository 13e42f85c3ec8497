// Lookup of a resource by type and name in a module's embedded resource table.
#include "core/ModuleResourceTable.h"

namespace {

// Folds only ASCII A-Z, so other bytes must match exactly; neither pointer may be null.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
        if (x != y)
            return false;
        // x equals y here, so one zero test covers both strings; "ZIP" against "ZIPX" already
        // differed at the fourth character.
        if (!x)
            return true;
    }
}

}  // namespace

const ModuleResourceEntry* FindModuleResource(const ModuleResourceSection* section, const char* type,
                                              const char* name) {
    if (!section || !type || !name)
        return nullptr;
    // The first of duplicate entries wins, and a count of 0 never reads entries.
    for (uint32_t i = 0; i < section->count; ++i) {
        const ModuleResourceEntry& entry = section->entries[i];
        if (EqualsIgnoringCase(entry.type, type) && EqualsIgnoringCase(entry.name, name))
            return &entry;
    }
    return nullptr;
}
