// ResourceFinder: a small fixed table of registry entries by resource type name, under a spin lock.
#include "core/ResourceFinder.h"

#include <utility>

#include "core/SpinLock.h"

namespace {

struct FinderEntry {
    char name[48];          // NUL-terminated type name; longer names are refused
    ResourceFinder finder;
};

SpinLockWord sFindersLock(1);
FinderEntry sFinders[kResourceFinderCapacity];
uint32_t sFinderCount = 0;

// Checking for the stored terminator inside the loop keeps a longer name from reading past the
// array: stored "abc" against "abcd" stops at index 3. Against "ab" the final test sees 'c' and
// fails.
bool NameEquals(const char* stored, StringView name) {
    uint32_t length = name.Length();
    const char* chars = name.Chars();
    for (uint32_t i = 0; i < length; ++i)
        if (stored[i] != chars[i] || stored[i] == 0)
            return false;
    return stored[length] == 0;
}

// Call with sFindersLock held, and drop the pointer before letting go, since a removal moves
// entries.
FinderEntry* FindEntry(StringView name) {
    for (uint32_t i = 0; i < sFinderCount; ++i)
        if (NameEquals(sFinders[i].name, name))
            return &sFinders[i];
    return nullptr;
}

}  // namespace

bool RegisterResourceFinder(StringView typeName, ResourceFinder finder) {
    uint32_t length = typeName.Length();
    if (length == 0 || length >= sizeof(FinderEntry::name))
        return false;
    SpinLock holder(&sFindersLock);
    holder.Acquire();
    FinderEntry* entry = FindEntry(typeName);
    if (!finder) {
        // The last entry fills the gap, keeping the used slots contiguous: removing index 0 of 3
        // copies entry 2 there and leaves 2.
        if (entry)
            *entry = sFinders[--sFinderCount];  // the slot is free again
        return true;
    }
    if (!entry) {
        // Only a new name needs a slot, so replacing a finder works in a full table.
        if (sFinderCount == kResourceFinderCapacity)
            return false;
        entry = &sFinders[sFinderCount++];
        const char* chars = typeName.Chars();
        for (uint32_t i = 0; i < length; ++i)
            entry->name[i] = chars[i];
        entry->name[length] = 0;
    }
    entry->finder = finder;
    return true;
}

ResourceFinder GetResourceFinder(StringView typeName) {
    SpinLock holder(&sFindersLock);
    holder.Acquire();
    FinderEntry* entry = FindEntry(typeName);
    return entry ? entry->finder : nullptr;
}

SharedRef FindOrCreateResource(StringView typeName, String path, uint32_t flags) {
    // The lock is already released when the finder runs, so a slow creation does not hold up other
    // lookups.
    ResourceFinder finder = GetResourceFinder(typeName);
    if (!finder)
        return SharedRef();
    return finder(std::move(path), flags);
}
