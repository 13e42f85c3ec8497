// DrStatebucket: per-frame vertex data gathered by render state, packed into one stream buffer and
// queued as one draw per bucket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/Array.h"
#include "core/DataObj.h"
#include "core/HashMap.h"
#include "scene/render/DrMaterial.h"
#include "scene/render/DrRenderCommand.h"

class DrRenderQueue;
class GrDevice;

// A bucket's identity, hashed and compared as its 32 bytes; built zeroed so no padding ever
// enters the hash.
struct DrStatebucketKey {
    int32_t key;               // ordering key (the UI layer; 0 for particles)
    uint32_t zero;
    union {
        DrMaterial* state;
        uint64_t stateBits;
    };
    union {
        GrLayout* layout;
        uint64_t layoutBits;
    };
    uint32_t stride;
    int32_t primitive;
};
static_assert(sizeof(DrStatebucketKey) == 32, "bucket keys are 32 bytes");

// Bucket keys hash by their four 64-bit words, multiplied independently and folded: every append
// hashes one, and nothing observes the map's order (the flush sorts its buckets), so this need not
// be the byte-serial FNV of other keys. Keys compare as their 32 bytes.
template <>
struct HashKeyTraits<DrStatebucketKey, void> {
    static uint32_t Hash(const DrStatebucketKey& key, const void*) {
        uint64_t w[4];
        std::memcpy(w, &key, sizeof w);
        uint64_t h = w[0] * 0x9E3779B97F4A7C15ull + w[1] * 0xC2B2AE3D27D4EB4Full + w[2] * 0x165667B19E3779F9ull +
                     w[3] * 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
        h *= 0x9E3779B97F4A7C15ull;
        return uint32_t(h >> 32);
    }
    static bool Equals(const DrStatebucketKey& stored, const DrStatebucketKey& probe, const void*) {
        return std::memcmp(&stored, &probe, sizeof(DrStatebucketKey)) == 0;
    }
    static void Assign(DrStatebucketKey& stored, const DrStatebucketKey& key) { stored = key; }
};

// The draw a flush writes behind the template part of each command.
struct DrStatebucketDraw {
    uint32_t primitive;
    uint32_t firstVertex;      // packed offset / stride
    uint32_t vertexCount;      // bucket length / stride
    union {
        GrLayout* layout;
        uint64_t layoutBits;
    };
    union {
        GrBuffer* buffer;
        uint64_t bufferBits;
    };
    uint32_t stride;
};

struct DrStatebucketPackEntry {
    DrStatebucketKey key;
    Array<uint8_t>* data;
    uint32_t offset;           // in the packed buffer
};

// Limits of one state bucket.
const uint32_t kStatebucketMaxBuckets = 65535;
const uint32_t kStatebucketMaxBytes = 0x1FFFFF;       // per bucket
const uint32_t kStatebucketMaxPacked = 0x1000000;     // per flush, exclusive

// One variant per command kind: Template is the part every queued command copies (the 64-byte
// header for the UI's 112-byte commands, the mesh part for the particles' 192-byte ones).
// Buckets keep their map nodes and capacity between flushes; Reset frees them.
template <typename Template>
class DrStatebucketTemplate : public DataObj {
public:
    // The command a flush queues: the template part, then the draw.
    struct Command {
        Template part;
        DrStatebucketDraw draw;
    };

    // The shared geometry of the variant's commands: binds stream 0 and the layout and draws.
    class PrivateGeometryType : public DrGeometry {
    public:
        // "DrStatebucketTemplate::PrivateGeometryType".
        StringView TypeName() const override;
        // Stream 0 = (buffer, 0, stride), the command's layout, then the vertex range.
        void Draw(GrDevice* device, DrRenderCommand* command) override;
    };

    // Empty buckets, no buffer, a zero template with bucket 0xFFFF.
    DrStatebucketTemplate();
    // Releases the buffer and the template's references and frees every bucket.
    ~DrStatebucketTemplate() override;
    // "DrStatebucket".
    StringView TypeName() const override;
    // Reset.
    void Clear() override;

    // Appends stride x count bytes to the bucket of (key, state, layout, stride, primitive),
    // creating it on first use. Ignored at 65,535 buckets (also for an existing one) and for
    // stride 0; data that would take the bucket past 0x1FFFFF bytes is dropped whole.
    void Append(int32_t key, DrMaterial* state, GrLayout* layout, uint32_t stride, uint32_t count,
                const void* data, int32_t primitive);
    // Room for stride x count bytes at the end of the same bucket, under Append's rules: null
    // where Append would ignore or drop the data. The caller fills it before the next append.
    uint8_t* AppendSpace(int32_t key, DrMaterial* state, GrLayout* layout, uint32_t stride, uint32_t count,
                         int32_t primitive);
    // Makes the stream buffer on the device (vertex, stream draw), releasing any previous one.
    void CreateBuffer(GrDevice* device);
    // Releases the stream buffer.
    void ReleaseBuffer();
    // Packs every non-empty bucket with a state into the buffer, ordered by key, primitive, state
    // and layout, queues one command per bucket and empties the buckets.
    virtual void Flush(DrRenderQueue* queue);
    // Frees every bucket and the packing list.
    void Reset();

    // The variant's geometry object (never freed by counting).
    static PrivateGeometryType* Geometry();
    // The number of buckets, empty ones included.
    uint32_t BucketCount() const { return buckets.Count(); }
    // Changes whenever a bucket's storage moves or is freed. While it stands, bytes an append
    // wrote stay where they are, also past the count a flush empties to: a writer that finds its
    // room where it wrote the same bytes the frame before need not write them again.
    uint64_t StorageEpoch() const { return storageEpoch; }

    HashMap<DrStatebucketKey, Array<uint8_t>> buckets;
    Array<DrStatebucketPackEntry> packing;
    SharedRef buffer;
    Template templateCommand;

private:
    Command* NewCommand(DrRenderQueue* queue);
    void ReleaseTemplateReferences();

    // The buckets appended to last: callers alternate between a few (a box, its outline, its
    // text), and these skip the key's hash. Map nodes stay where they are until Reset frees them.
    static const uint32_t kRecentBuckets = 4;
    DrStatebucketKey recentKeys[kRecentBuckets] = {};
    Array<uint8_t>* recentBuckets[kRecentBuckets] = {};
    uint32_t recentNext = 0;
    uint64_t storageEpoch = 0;
};

// The UI canvas's variant (112-byte commands, bucket 0xF000) and the particles' (192-byte ones,
// bucket 0xD000).
typedef DrStatebucketTemplate<DrRenderCommand> DrStatebucket;
typedef DrStatebucketTemplate<DrMeshCommand> DrParticleStatebucket;

static_assert(offsetof(DrStatebucket::Command, draw) == 64 && sizeof(DrStatebucket::Command) <= kCommandSize_Statebucket,
              "UI bucket commands: the draw right after the header");
static_assert(offsetof(DrParticleStatebucket::Command, draw) == 136 &&
              sizeof(DrParticleStatebucket::Command) <= kCommandSize_Particle,
              "particle bucket commands: the draw after the mesh part");

extern template class DrStatebucketTemplate<DrRenderCommand>;
extern template class DrStatebucketTemplate<DrMeshCommand>;
