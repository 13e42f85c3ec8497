// Append-only pool of byte entries: (start, length) spans over one byte array; names and byte code.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/String.h"

// Entry i's bytes begin at spans[2i] of bytes and are spans[2i + 1] long. Bytes are appended, then
// CloseEntry makes them an entry; entries are never removed or changed. Copies copy both arrays.
class BlobPool {
public:
    // An empty pool without buffers.
    BlobPool() = default;
    // InitCopy: both arrays exact copies of the source's, with capacity for exactly its counts.
    BlobPool(const BlobPool& source) = default;
    BlobPool(BlobPool&& source) noexcept = default;
    // CopyAssign: the source's contents; an array grows only when its capacity is below the source's count.
    BlobPool& operator=(const BlobPool& source) = default;
    BlobPool& operator=(BlobPool&& source) noexcept = default;

    // Appends one byte to the entry being built (byte buffer growth minimum 64).
    void AppendByte(uint8_t byte) { bytes.Append(byte); }
    // Appends n bytes to the entry being built.
    void AppendBytes(const void* data, uint32_t n);
    // Closes the entry made of the bytes appended since the previous one; returns its index.
    uint32_t CloseEntry();
    // Appends the view's characters (to the end of a String or its first NUL, to the NUL of a
    // text) and a NUL, and closes the entry; its length counts the NUL. Returns the entry index.
    uint32_t AddString(StringView text);

    // Number of closed entries.
    uint32_t EntryCount() const { return spans.Count() / 2; }
    // Start of entry i in the byte array; 0 beyond the last entry.
    uint32_t EntryStart(uint32_t i) const { return i < EntryCount() ? spans[2 * i] : 0; }
    // Length of entry i in bytes; 0 beyond the last entry.
    uint32_t EntryLength(uint32_t i) const { return i < EntryCount() ? spans[2 * i + 1] : 0; }
    // Entry i's bytes; null for an index beyond the last entry or an empty entry (no text).
    const uint8_t* EntryData(uint32_t i) const {
        return EntryLength(i) ? bytes.Data() + spans[2 * i] : nullptr;
    }
    // Entry i read as text (entries made by AddString are NUL-terminated); null as EntryData.
    const char* Text(uint32_t i) const { return reinterpret_cast<const char*>(EntryData(i)); }

    // Empties both arrays, keeping their buffers, with room for the given number of entries.
    void Reset(uint32_t entries = 0);
    // Frees both arrays.
    void Clear() {
        spans.Clear();
        bytes.Clear();
    }

    // The (start, length) pairs, for readers and writers that patch entries in place.
    Array<uint32_t>& Spans() { return spans; }
    const Array<uint32_t>& Spans() const { return spans; }
    // All entries' bytes back to back, followed by the bytes of the entry being built.
    Array<uint8_t>& Bytes() { return bytes; }
    const Array<uint8_t>& Bytes() const { return bytes; }

private:
    Array<uint32_t> spans;
    Array<uint8_t> bytes;
};

// Key of maps that index the texts of a BlobPool: an entry index into the pool named by the map's
// key context.
struct PooledName {
    uint32_t index;
};

// PooledName keys hash as the string hash of the entry's text and compare by text, so a map can
// be probed with the name itself (a String, a NUL-terminated text or a view) before it is pooled.
template <>
struct HashKeyTraits<PooledName, void> {
    static const char* TextOf(PooledName key, const void* context) {
        return static_cast<const BlobPool*>(context)->Text(key.index);
    }
    static uint32_t Hash(PooledName key, const void* context) { return StringView(TextOf(key, context)).Hash(); }
    static uint32_t Hash(const char* name, const void*) { return StringView(name).Hash(); }
    static uint32_t Hash(StringView name, const void*) { return name.Hash(); }
    static uint32_t Hash(const String& name, const void*) { return StringView(name).Hash(); }
    static bool Equals(PooledName stored, PooledName probe, const void* context) {
        return SameText(TextOf(stored, context), TextOf(probe, context));
    }
    static bool Equals(PooledName stored, const char* name, const void* context) {
        return SameText(TextOf(stored, context), name);
    }
    static bool Equals(PooledName stored, StringView name, const void* context);
    static bool Equals(PooledName stored, const String& name, const void* context) {
        return Equals(stored, StringView(name), context);
    }
    static void Assign(PooledName& stored, PooledName key) { stored = key; }

private:
    // Two NUL-terminated texts, a null one reading as empty.
    static bool SameText(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }
};
