// StringIndexMap: insertion and lookup by text, copying over another pool, and its stream form.
#include "core/StringIndexMap.h"

#include <cstring>

#include "core/Stream.h"

// Both lookups by key and the insert pass through this test before anything is hashed. An index
// past the last entry is refused first, since the start and length below are only read for entries
// that exist.
bool StringIndexMap::HasText(const BlobPool& pool, uint32_t index) {
    if (index >= pool.EntryCount())
        return false;
    const uint64_t start = pool.EntryStart(index);
    const uint64_t length = pool.EntryLength(index);
    // Taken in 64 bits so that a large start plus length cannot wrap and pass. In a pool of 100
    // bytes, start 90 with length 10 passes and length 11 fails.
    if (length == 0 || start + length > pool.Bytes().Count())
        return false;
    // The search is bounded by the entry's own length, so a NUL belonging to the next string does
    // not count.
    return std::memchr(pool.Bytes().Data() + start, 0, size_t(length)) != nullptr;
}

StringIndexMap::StringIndexMap(const StringIndexMap& source, const BlobPool* pool)
    : HashMap(const_cast<BlobPool*>(pool)) {
    // Only indices are copied, so they are read against the new pool: entries without text there
    // are dropped, and keys whose texts are equal there merge into one, the later value winning.
    for (const Node& node : source)
        FindOrInsert(node.key.index, node.value);
}

StringIndexMap::Node* StringIndexMap::FindOrInsert(uint32_t key, uint32_t value) {
    const BlobPool* pool = Pool();
    if (!pool || !HasText(*pool, key))
        return nullptr;
    return InsertOrAssign(PooledName{key}, value);
}

StringIndexMap::Node* StringIndexMap::Find(uint32_t hash, uint32_t key) const {
    const BlobPool* pool = Pool();
    if (!pool || !HasText(*pool, key))
        return nullptr;
    // The caller's hash is used as given and must be that of the key's text, or the entry is
    // missed.
    return FindNode(hash, PooledName{key});
}

StringIndexMap::Node* StringIndexMap::FindText(StringView text) const {
    if (!text.HasText())
        return nullptr;
    return HashMap::Find(text);
}

bool Stream::ReadStringIndexMap(StringIndexMap& map) {
    // Cleared before the count is read, so after a failure the map holds just the pairs read up to
    // that point.
    map.Clear();
    uint32_t n = 0;
    if (Read(&n, 4, 1, true) != 1)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t entry[2];
        // A count larger than the data ends here at the first short pair.
        if (Read(entry, 4, 2, true) != 2)
            return false;
        // An entry whose string is missing or lies outside the pool is skipped: hashing it would
        // read outside the pool's bytes.
        map.FindOrInsert(entry[0], entry[1]);
    }
    return true;
}

bool Stream::WriteStringIndexMap(const StringIndexMap& map) {
    uint32_t n = map.Count();
    bool ok = Write(&n, 4, 1, true) == 1;
    for (const StringIndexMap::Node& node : map) {
        uint32_t entry[2] = {node.key.index, node.value};
        // The write stands left of && so that later entries are still written after a failure,
        // while ok stays false.
        ok = Write(entry, 4, 2, true) == 2 && ok;
    }
    return ok;
}
