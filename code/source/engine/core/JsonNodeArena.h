// JsonNodeArena: the member nodes of a large document being read, carved in a row from chunks of
// their own instead of one by one from the node pool.
#pragma once
#include <cstdint>

// Origin word (HashNode::origin) of a member node carved from a chunk; pool nodes carry 0.
const uint32_t kJsonNodeFromChunk = 1;
// Bytes of a chunk, and its alignment: a node finds its chunk by rounding its address down.
const uint32_t kJsonNodeChunkBytes = 65536;

// Carves node slots of one size from chunks in address order, so a document's members lie packed
// in reading order (no slot padding, no free list to walk) and dropping them frees whole chunks.
// Each chunk counts the nodes carved from it and not yet returned; the return that brings the
// count to 0 after the carver let go of the chunk frees it: up to 512 freed chunks (32 MB) are
// kept for the next carvers. Nodes may be returned on any thread.
class JsonNodeArena {
public:
    // A carver for slots of nodeBytes (a multiple of 8, far below the chunk size); no chunk yet.
    explicit JsonNodeArena(uint32_t nodeBytes) : slotBytes(nodeBytes) {}
    // Lets go of the current chunk (freeing it when no node of it is live).
    ~JsonNodeArena() { LetGo(); }
    JsonNodeArena(const JsonNodeArena&) = delete;
    JsonNodeArena& operator=(const JsonNodeArena&) = delete;

    // An uninitialised slot, from a new chunk when the current one is full.
    void* Take() { return TakeBytes(slotBytes); }
    // An uninitialised slot of bytes (a multiple of 8, at most the node size) from the same chunks:
    // other records of the document lie beside its nodes.
    void* TakeBytes(uint32_t bytes) {
        if (offset + bytes > kJsonNodeChunkBytes)
            NewChunk();
        uint8_t* slot = chunk + offset;
        offset += bytes;
        ++carved;
        // Fresh chunk memory is written in a row: ask for the lines a few nodes ahead.
        __builtin_prefetch(slot + 8 * slotBytes, 1);
        return slot;
    }
    // Returns n chunk-carved nodes (their keys and values already destroyed).
    static void Return(void* const* nodes, uint32_t n);

private:
    void NewChunk();
    void LetGo();

    uint8_t* chunk = nullptr;
    uint32_t slotBytes;
    uint32_t offset = kJsonNodeChunkBytes;  // next slot of the chunk; full without one
    uint32_t carved = 0;                    // slots carved from the current chunk
};
