// DrStatebucket: appending, packing and queuing of both variants.
#include "scene/render/DrStatebucket.h"

#include <cstring>
#include <type_traits>

#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "scene/render/DrQuickSort.h"
#include "scene/render/DrRenderQueue.h"

namespace {

// Gathers vertex bytes into buckets keyed by ordering key, state, layout, stride and primitive,
// then turns them into draws. Appends find or create a bucket and grow its byte array. Flush sorts
// the buckets, lays them out in one stream buffer, queues a command for each one it packs and
// empties them all. Later the shared geometry object reads the draw record behind a command's
// template part and issues it. CreateBuffer has to run before Flush, since without a buffer the
// gathered bytes are dropped. The small overloads below hold what differs between the two command
// kinds.
const int kFlushAttempts = 4;
const uint32_t kMapWrite = 0x202;

// Pointers are compared as integers because relational order between unrelated objects is not
// defined by the language. Their order has no meaning beyond placing equal states, then equal
// layouts, next to each other.
bool PackLess(const DrStatebucketPackEntry& a, const DrStatebucketPackEntry& b) {
    if (a.key.key != b.key.key)
        return a.key.key < b.key.key;
    if (a.key.primitive != b.key.primitive)
        return a.key.primitive < b.key.primitive;
    if (a.key.stateBits != b.key.stateBits)
        return uintptr_t(a.key.state) < uintptr_t(b.key.state);
    return uintptr_t(a.key.layout) < uintptr_t(b.key.layout);
}

// The variant's template part holds counted stream references only in the particle form.
void AddTemplateReferences(DrRenderCommand*) {}
void AddTemplateReferences(DrMeshCommand* part) {
    if (part->streamBuffer)
        reinterpret_cast<SharedObj*>(part->streamBuffer)->AddRef();
    if (part->streamLayout)
        reinterpret_cast<SharedObj*>(part->streamLayout)->AddRef();
}
void ReleaseReferences(DrRenderCommand*) {}
void ReleaseReferences(DrMeshCommand* part) {
    if (part->streamBuffer)
        reinterpret_cast<SharedObj*>(part->streamBuffer)->Release();
    if (part->streamLayout)
        reinterpret_cast<SharedObj*>(part->streamLayout)->Release();
    part->streamBuffer = nullptr;
    part->streamLayout = nullptr;
}

// The unnamed pointer only selects the overload at compile time, so NewCommand can pass null for
// it.
void* NewQueueCommand(DrRenderQueue* queue, DrRenderCommand*) { return queue->NewCommand112(nullptr, nullptr); }
void* NewQueueCommand(DrRenderQueue* queue, DrMeshCommand*) { return queue->NewCommand192(nullptr, nullptr); }

DrRenderCommand& HeaderOf(DrRenderCommand& part) { return part; }
DrRenderCommand& HeaderOf(DrMeshCommand& part) { return part.header; }

}  // namespace

template <typename Template>
StringView DrStatebucketTemplate<Template>::PrivateGeometryType::TypeName() const {
    return "DrStatebucketTemplate::PrivateGeometryType";
}

template <typename Template>
void DrStatebucketTemplate<Template>::PrivateGeometryType::Draw(GrDevice* device, DrRenderCommand* command) {
    // Relies on the header pointer being the address of the whole Command, with the draw at the
    // offset the header's assertions fix.
    const DrStatebucketDraw& draw = reinterpret_cast<Command*>(command)->draw;
    device->SetVertexBuffer(0, draw.buffer, 0, draw.stride);
    // Consecutive draws often share a layout, so it is set only when it differs from the device's
    // current one.
    if (draw.layout != device->layout.Get())
        device->SetLayout(draw.layout);
    device->DrawArrays(draw.primitive, draw.firstVertex, draw.vertexCount);
}

template <typename Template>
typename DrStatebucketTemplate<Template>::PrivateGeometryType* DrStatebucketTemplate<Template>::Geometry() {
    static PrivateGeometryType* geometry = [] {
        PrivateGeometryType* made = new PrivateGeometryType();
        // As a signed count this is -2147483647, so far below zero that ordinary AddRef and
        // Release pairs do not bring it to zero.
        made->SetRefCount(int32_t(0x80000001u));   // shared by every bucket for the process's life
        return made;
    }();
    return geometry;
}

template <typename Template>
DrStatebucketTemplate<Template>::DrStatebucketTemplate() {
    // The zeroed stream pointers matter to the mesh variant: the destructor releases whatever
    // non-null pointers the template holds.
    std::memset(static_cast<void*>(&templateCommand), 0, sizeof templateCommand);
    HeaderOf(templateCommand).bucket = kBucket_None;
}

template <typename Template>
DrStatebucketTemplate<Template>::~DrStatebucketTemplate() {
    ReleaseTemplateReferences();
}

template <typename Template>
void DrStatebucketTemplate<Template>::ReleaseTemplateReferences() {
    ReleaseReferences(&templateCommand);
}

template <typename Template>
StringView DrStatebucketTemplate<Template>::TypeName() const { return "DrStatebucket"; }

template <typename Template>
void DrStatebucketTemplate<Template>::Clear() { Reset(); }

template <typename Template>
void DrStatebucketTemplate<Template>::Append(int32_t key, DrMaterial* state, GrLayout* layout, uint32_t stride,
                                             uint32_t count, const void* data, int32_t primitive) {
    if (uint8_t* space = AppendSpace(key, state, layout, stride, count, primitive))
        std::memcpy(space, data, size_t(stride) * count);
}

template <typename Template>
uint8_t* DrStatebucketTemplate<Template>::AppendSpace(int32_t key, DrMaterial* state, GrLayout* layout,
                                                      uint32_t stride, uint32_t count, int32_t primitive) {
    // Tested before the lookup, so once the limit is reached appends to existing buckets are
    // refused too. It also keeps every index in the packing list at 65534 or below, which fits the
    // 16-bit sortTag.
    if (buckets.Count() >= kStatebucketMaxBuckets || stride == 0)
        return nullptr;
    DrStatebucketKey record;
    std::memset(&record, 0, sizeof record);
    record.key = key;
    record.state = state;
    record.layout = layout;
    record.stride = stride;
    record.primitive = primitive;
    // Field by field rather than as bytes: the record was just written in pieces, and reading it
    // back as words would wait on those stores. Stored keys were zeroed, as the record was.
    Array<uint8_t>* found = nullptr;
    // A null pointer marks an unused slot. Reset clears only the pointers, so this test is also
    // what keeps an old key from matching after the map was emptied.
    for (uint32_t i = 0; i < kRecentBuckets && !found; ++i) {
        const DrStatebucketKey& recent = recentKeys[i];
        if (recentBuckets[i] && recent.key == key && recent.state == state && recent.layout == layout &&
            recent.stride == stride && recent.primitive == primitive)
            found = recentBuckets[i];
    }
    if (!found) {
        found = &buckets.FindOrInsert(record)->value;
        recentKeys[recentNext] = record;
        recentBuckets[recentNext] = found;
        // Slots are replaced in turn and a hit does not refresh its slot: after four misses fill
        // slots 0 to 3, the fifth overwrites slot 0.
        recentNext = (recentNext + 1) % kRecentBuckets;
    }
    Array<uint8_t>& bucket = *found;
    uint64_t bytes = uint64_t(stride) * count;   // a 32-bit product could wrap under the limit
    // For example, a bucket holding 0x1FFFF0 bytes refuses 32 more, as 0x200010 is over the limit,
    // and keeps what it had. A count of 0 also returns null, though the bucket may just have been
    // created.
    if (uint64_t(bucket.Count()) + bytes > kStatebucketMaxBytes || bytes == 0)
        return nullptr;
    uint32_t start = bucket.Count();
    const uint8_t* storage = bucket.Data();
    bucket.Resize(start + uint32_t(bytes));
    // Growth within the present capacity leaves the address alone. Only a move invalidates
    // positions that writers remember from earlier frames.
    if (bucket.Data() != storage)
        ++storageEpoch;
    return bucket.Data() + start;
}

template <typename Template>
void DrStatebucketTemplate<Template>::CreateBuffer(GrDevice* device) {
    buffer = device ? device->NewBuffer(kBuffer_Vertex, kUsage_StreamDraw) : nullptr;
}

template <typename Template>
void DrStatebucketTemplate<Template>::ReleaseBuffer() { buffer.Reset(); }

template <typename Template>
typename DrStatebucketTemplate<Template>::Command* DrStatebucketTemplate<Template>::NewCommand(DrRenderQueue* queue) {
    return reinterpret_cast<Command*>(NewQueueCommand(queue, static_cast<Template*>(nullptr)));
}

template <typename Template>
void DrStatebucketTemplate<Template>::Flush(DrRenderQueue* queue) {
    packing.Resize(0);
    // Empty buckets are listed too, and the loops below skip them by the same test. The entries
    // point into the map, so nothing may be inserted or cleared until packing is emptied at the
    // end.
    for (auto& node : buckets)
        packing.Append(DrStatebucketPackEntry{node.key, &node.value, 0});
    DrQuickSort(packing.Data(), packing.Count(), PackLess);

    // Offsets and the total in 64 bits: many buckets near their limit would wrap 32.
    uint64_t total = 0;
    for (DrStatebucketPackEntry& entry : packing) {
        if (entry.data->IsEmpty() || !entry.key.state)
            continue;
        uint64_t stride = entry.key.stride;
        // Rounds up to a multiple of this bucket's stride, so that offset / stride is a whole
        // vertex index. With 100 bytes packed and stride 24 the bucket starts at 120, which is
        // vertex 5.
        total = (total + stride - 1) / stride * stride;
        entry.offset = uint32_t(total);
        total += entry.data->Count();
    }
    // An oversized total becomes 0, which skips the mapping loop. This also covers the 32-bit
    // offsets stored above: they are used only when the total fits in 24 bits.
    uint32_t size = total >= kStatebucketMaxPacked ? 0 : uint32_t(total);
    GrBuffer* target = buffer.As<GrBuffer>();
    if (target) {
        target->Allocate(size, nullptr);
        // Unmap returning false means the written contents did not survive, so the whole buffer is
        // filled again, up to four times in all.
        for (int attempt = 0; size != 0 && attempt < kFlushAttempts; ++attempt) {
            uint8_t* mapped = static_cast<uint8_t*>(target->Map(kMapWrite));
            if (!mapped)
                break;
            uint32_t written = 0;
            for (uint32_t i = 0; i < packing.Count(); ++i) {
                const DrStatebucketPackEntry& entry = packing[i];
                if (entry.data->IsEmpty() || !entry.key.state)
                    continue;
                // Clears the alignment gap before this bucket, so no byte of the mapped range is
                // left unwritten. In the example above that is bytes 100 to 119.
                std::memset(mapped + written, 0, entry.offset - written);
                std::memcpy(mapped + entry.offset, entry.data->Data(), entry.data->Count());
                written = entry.offset + entry.data->Count();
                // Commands are queued on the first pass only; a repeat rewrites the same bytes at
                // the same offsets, so those commands still describe them. Without a queue the
                // data is packed but nothing is drawn.
                if (attempt != 0 || !queue)
                    continue;
                Command* command = NewCommand(queue);
                if (!command)
                    continue;
                // The queue's command arrives with its own constantsIndex, which the template copy
                // would overwrite, so it is saved here and put back after it.
                uint16_t constantsIndex = HeaderOf(command->part).constantsIndex;
                command->part = templateCommand;
                // The assignment copied the stream pointers without counting them. The command
                // needs references of its own, apart from those the template releases.
                AddTemplateReferences(&command->part);
                DrRenderCommand& header = HeaderOf(command->part);
                header.constantsIndex = constantsIndex;
                // The position in the sorted list, so the tag preserves the order PackLess
                // produced. Skipped buckets leave gaps, which do not disturb it.
                header.sortTag = uint16_t(i);
                header.geometryTag = uint16_t(uintptr_t(Geometry()));
                header.stateTag = uint16_t(uintptr_t(entry.key.state));
                // The bias makes signed keys ascend as unsigned 16-bit values: -1 becomes 0x7FFF,
                // 0 becomes 0x8000 and 1 becomes 0x8001. This holds for keys from -32768 to 32767.
                header.orderLow = uint16_t(uint32_t(entry.key.key) + 0x8000u);
                header.material = entry.key.state;
                header.geometry = Geometry();
                DrStatebucketDraw& draw = command->draw;
                draw.primitive = uint32_t(entry.key.primitive);
                draw.firstVertex = entry.offset / entry.key.stride;
                draw.vertexCount = entry.data->Count() / entry.key.stride;
                draw.layout = entry.key.layout;
                draw.buffer = target;
                draw.stride = entry.key.stride;
            }
            if (target->Unmap())
                break;
        }
    }
    // Runs on every path, so vertices that could not be packed are dropped rather than carried
    // into the next flush.
    for (auto& node : buckets)
        node.value.Resize(0);
    packing.Resize(0);
}

template <typename Template>
void DrStatebucketTemplate<Template>::Reset() {
    ++storageEpoch;
    // These point into the map's nodes, so they must be forgotten along with the nodes that Clear
    // frees.
    for (Array<uint8_t>*& recent : recentBuckets)
        recent = nullptr;
    buckets.Clear();
    packing.Clear();
}

// The header declares both variants as extern templates, so their members are instantiated here
// and nowhere else; a further variant needs its own line.
template class DrStatebucketTemplate<DrRenderCommand>;
template class DrStatebucketTemplate<DrMeshCommand>;
