// StringIndexMap: a hash index from the texts of a BlobPool's strings to 32-bit values.
#pragma once
#include <cstdint>

#include "core/BlobPool.h"
#include "core/HashMap.h"

// Entries hold the index of a string in the pool (the key), a value, the chain link and the
// string's hash; they are found by the key string's text (the engine's string hash over the bytes
// up to the NUL, byte-wise equal text), not by the index. Grows and iterates as HashMap does. The
// pool is not owned and must outlive the map.
class StringIndexMap : public HashMap<PooledName, uint32_t> {
public:
    // An empty map over the pool.
    explicit StringIndexMap(const BlobPool* pool = nullptr) : HashMap(const_cast<BlobPool*>(pool)) {}
    // A new map over the pool into which every entry of the source is inserted with FindOrInsert.
    StringIndexMap(const StringIndexMap& source, const BlobPool* pool);
    StringIndexMap(const StringIndexMap&) = delete;
    StringIndexMap& operator=(const StringIndexMap&) = delete;

    // The entry whose text equals that of string key (inserted with that key when missing), its
    // value set. An existing entry keeps the key it was inserted with. Null, and nothing inserted,
    // when string key is not a NUL-terminated text inside the pool's bytes.
    Node* FindOrInsert(uint32_t key, uint32_t value);
    // The entry with this hash whose text equals string key's, or null.
    Node* Find(uint32_t hash, uint32_t key) const;
    // The entry whose text equals the view's, or null.
    Node* FindText(StringView text) const;

    // The pool the keys index.
    const BlobPool* Pool() const { return static_cast<const BlobPool*>(KeyContext()); }
    // True when string index of the pool is a non-empty entry lying inside the bytes and holding
    // a NUL within its length: the only strings the map hashes or compares.
    static bool HasText(const BlobPool& pool, uint32_t index);
};
