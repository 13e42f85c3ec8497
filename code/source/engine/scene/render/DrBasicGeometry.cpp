// DrBasicGeometry: drawing, and the stored forms with their buffer and layout records.
#include "scene/render/DrBasicGeometry.h"

#include <cfloat>
#include <cstring>

#include "core/HostFile.h"
#include "core/Stream.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "image/GrFormat.h"
#include "image/VertexAttribute.h"
#include "scene/data/DtBinaryIo.h"
#include "scene/render/DrFactory.h"

namespace {
const uint32_t kMapRead = 0x201;
const uint32_t kMapWrite = 0x202;
const uint32_t kBufferTries = 3;       // a device that keeps losing the contents gets three writes
// One u16 usage and four u32 fields: 2 + 4 * 4 = 18. ReadLayoutRecord and WriteLayoutRecord must
// both keep to this size, because skipped records are passed over by it.
const uint32_t kLayoutRecordBytes = 18;
const uint32_t kMaxLayoutAttributes = 7;
// Must stay a multiple of 4 for the index check in CopyChecked, and small enough for the stack,
// where the buffer lives.
const uint32_t kCopyChunk = 16384;

// Moves the position by a count that may exceed the seek's signed range.
bool SeekBy(Stream& stream, int64_t offset) {
    // Buffer sizes are u32 while Seek takes an int32, so a long move is split: 3000000000 goes as
    // two steps of 1073741824 and one of 852516352. Negative offsets are split the same way, and 0
    // succeeds without a seek.
    while (offset != 0) {
        int64_t step = offset > 0x40000000 ? 0x40000000 : offset < -0x40000000 ? -0x40000000 : offset;
        if (stream.Seek(int32_t(step), kSeekCurrent) != kSeekSuccess)
            return false;
        offset -= step;
    }
    return true;
}

// What reading a record found: its bytes were there (ok), and whether the device let it keep them.
struct RecordResult {
    // The two flags are kept apart because they steer the readers differently: whole = false stops
    // the reading at once, while after a device failure the record is still passed over and the
    // next one is read from the right position. DrBasicGeometry::Read refuses the geometry for
    // either.
    bool whole = true;        // false: the stream ended or the data is unsound
    bool deviceFailed = false;
};

// Copies size bytes from the stream into the mapped store through a small buffer, checking every
// whole u32 against indexLimit when it is given (indices must name a vertex).
bool CopyChecked(Stream& stream, uint8_t* store, uint32_t size, const uint32_t* indexLimit) {
    // 40000 bytes go as chunks of 16384, 16384 and 7232. Each chunk is checked before it is copied
    // to the store, but earlier chunks are already there when a later one fails, so the caller
    // must drop the buffer on false. A limit of 0 rejects the first index.
    uint8_t chunk[kCopyChunk];
    uint32_t done = 0;
    while (done < size) {
        uint32_t want = size - done < kCopyChunk ? size - done : kCopyChunk;
        if (stream.Read(chunk, 1, want, true) != want)
            return false;
        if (indexLimit) {
            // Chunks are multiples of 4, so words never straddle two of them.
            for (uint32_t at = 0; at + 4 <= want; at += 4) {
                uint32_t index;
                std::memcpy(&index, chunk + at, 4);
                if (index >= *indexLimit)
                    return false;
            }
        }
        std::memcpy(store + done, chunk, want);
        done += want;
    }
    return true;
}

// A buffer record onto the device. With keep false (records read only to be dropped) the bytes are
// passed over without a device object.
RecordResult ReadBufferRecord(Stream& stream, GrDevice* device, bool keep, const uint32_t* indexLimit,
                              SharedRef& out) {
    RecordResult result;
    out.Reset();
    uint32_t kind = 0, usage = 0, size = 0;
    if (!DtReadU32(stream, kind))
        return RecordResult{false, false};
    // A buffer that is absent is stored as the kind 0 alone, with no usage, size or bytes after
    // it.
    if (kind == 0)
        return result;
    // The size comes from the file, so it is held against the stream's size before anything is
    // allocated by it.
    if (!DtReadU32(stream, usage) || !DtReadU32(stream, size) || size > stream.GetSize())
        return RecordResult{false, false};
    GrBuffer* buffer = keep && device ? device->NewBuffer(kind, usage) : nullptr;
    SharedRef held(buffer);
    if (!buffer) {
        // There is no buffer either because the record is not wanted or because the device gave
        // none; only the second counts as a device failure.
        result.deviceFailed = keep;
        result.whole = SeekBy(stream, size);
        return result;
    }
    buffer->Allocate(size, nullptr);
    if (size == 0) {
        out = held;
        return result;
    }
    for (uint32_t attempt = 0; attempt < kBufferTries; ++attempt) {
        // The previous attempt consumed the bytes, so the stream goes back to their start before
        // they are copied again.
        if (attempt > 0 && !SeekBy(stream, -int64_t(size)))
            return RecordResult{false, false};
        uint8_t* store = static_cast<uint8_t*>(buffer->Map(kMapWrite));
        if (!store) {
            result.deviceFailed = true;
            // Nothing of this attempt has been read yet, so moving on by size lands exactly behind
            // the record.
            result.whole = SeekBy(stream, size);
            return result;
        }
        bool copied = CopyChecked(stream, store, size, indexLimit);
        // Unmapped before the copy's outcome is looked at, so a short stream or a bad index does
        // not leave the buffer mapped.
        bool kept = buffer->Unmap();
        if (!copied)
            return RecordResult{false, false};
        if (kept)
            break;
    }
    out = held;
    return result;
}

// A layout record: 1 to 7 attributes become a device layout; 0 or more than 7 give none (the
// attributes are passed over).
RecordResult ReadLayoutRecord(Stream& stream, GrDevice* device, bool keep, SharedRef& out) {
    out.Reset();
    uint32_t n = 0;
    if (!DtReadU32(stream, n))
        return RecordResult{false, false};
    if (n == 0)
        return RecordResult{};
    // Multiplied in 64 bits: for n = 0x10000000 a 32-bit product would wrap to 0x20000000 and
    // could pass the test.
    if (uint64_t(n) * kLayoutRecordBytes > stream.GetSize())
        return RecordResult{false, false};
    if (n > kMaxLayoutAttributes || !keep)
        return RecordResult{SeekBy(stream, int64_t(n) * kLayoutRecordBytes), false};
    GrVertexAttribute attributes[kMaxLayoutAttributes];
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t usage = 0;
        uint32_t zero = 0, type = 0, count = 0, offset = 0;
        if (stream.Read(&usage, 2, 1, true) != 1 || !DtReadU32(stream, zero) || !DtReadU32(stream, type) ||
            !DtReadU32(stream, count) || !DtReadU32(stream, offset))
            return RecordResult{false, false};
        // The file stores the slot plus one, as WriteLayoutRecord does. Of the type only the low
        // byte counts and 0x6000 is added, so 0x1406 becomes 0x6006, and a type already written as
        // 0x6006 comes back unchanged. The field called zero is read only to move past it.
        attributes[i] = GrVertexAttribute{uint16_t(usage - 1), 0, 0x6000u + (type & 0xFF), uint16_t(count),
                                          uint16_t(offset), 0};
    }
    // Tested after the attributes are consumed, so the stream stands behind the record even
    // without a device.
    if (!device)
        return RecordResult{true, true};
    out = device->NewLayout(attributes, n);
    return RecordResult{true, !out};
}

void WriteLayoutRecord(Stream& stream, const GrLayout* layout) {
    // A null layout is written as the count 0, which ReadLayoutRecord turns back into no layout.
    uint32_t n = layout ? layout->attribute_count : 0;
    DtWriteU32(stream, n);
    for (uint32_t i = 0; i < n; ++i) {
        const GrVertexAttribute& a = layout->attributes[i];
        uint16_t usage = uint16_t(a.slot + 1);
        stream.Write(&usage, 2, 1, true);
        DtWriteU32(stream, 0);
        DtWriteU32(stream, a.component_type);
        DtWriteU32(stream, a.count);
        DtWriteU32(stream, a.offset);
    }
}

void WriteBufferRecord(Stream& stream, GrBuffer* buffer) {
    if (!buffer) {
        DtWriteU32(stream, 0);
        return;
    }
    DtWriteU32(stream, buffer->kind);
    DtWriteU32(stream, buffer->usage);
    const void* bytes = buffer->size ? buffer->Map(kMapRead) : nullptr;
    // Covers both an empty buffer and a failed Map. Kind and usage are already in the stream, so a
    // size of 0 is needed to complete the record and keep the following fields in place.
    if (!bytes) {
        DtWriteU32(stream, 0);
        return;
    }
    DtWriteU32(stream, buffer->size);
    stream.Write(bytes, 1, buffer->size, true);
    buffer->Unmap();
}

// Reads the body from the layout record on, as the current form stores it.
RecordResult ReadCurrentTail(Stream& s, GrDevice* device, DrBasicGeometry& g) {
    // The fields are read straight into the geometry, so after a failure it is half filled until
    // DrBasicGeometry::Read clears it. The order is that of DrBasicGeometry::Write.
    RecordResult layout = ReadLayoutRecord(s, device, true, g.layout);
    if (!layout.whole)
        return layout;
    RecordResult vertices = ReadBufferRecord(s, device, true, nullptr, g.vertexBuffer);
    if (!vertices.whole)
        return vertices;
    if (!(DtReadU32(s, g.vertexOffset) && DtReadU32(s, g.vertexCount) && DtReadU32(s, g.stride) &&
          DtReadU32(s, g.indexType)))
        return RecordResult{false, false};
    // The index check needs vertexCount, which must therefore be read before this record.
    RecordResult indices = ReadBufferRecord(s, device, true, &g.vertexCount, g.indexBuffer);
    if (!indices.whole || !DtReadU32(s, g.firstIndex) || !DtReadU32(s, g.indexCount))
        return RecordResult{false, false};
    return RecordResult{true, layout.deviceFailed || vertices.deviceFailed || indices.deviceFailed};
}

// The form of several stream records, of which the first gives the layout, buffer, offset and stride.
RecordResult ReadStreamsForm(Stream& s, GrDevice* device, DrBasicGeometry& g) {
    uint32_t streams = 0;
    if (!DtReadU32(s, g.vertexCount) || !DtReadU32(s, streams))
        return RecordResult{false, false};
    // A stream record takes at least its layout count and buffer kind.
    if (uint64_t(streams) * 8 > s.GetSize())
        return RecordResult{false, false};
    bool deviceFailed = false;
    for (uint32_t i = 0; i < streams; ++i) {
        // Later streams are still read field by field, because the index fields lie behind them
        // and can be reached no other way; their layouts and buffers are dropped.
        bool keep = i == 0;
        SharedRef layout, buffer;
        uint32_t offset = 0, stride = 0;
        RecordResult a = ReadLayoutRecord(s, device, keep, layout);
        if (!a.whole)
            return a;
        RecordResult b = ReadBufferRecord(s, device, keep, nullptr, buffer);
        if (!b.whole || !DtReadU32(s, offset) || !DtReadU32(s, stride))
            return RecordResult{false, false};
        if (keep) {
            g.layout = layout;
            g.vertexBuffer = buffer;
            g.vertexOffset = offset;
            g.stride = stride;
            deviceFailed = a.deviceFailed || b.deviceFailed;
        }
    }
    RecordResult indices{true, false};
    if (!DtReadU32(s, g.indexType))
        return RecordResult{false, false};
    indices = ReadBufferRecord(s, device, true, &g.vertexCount, g.indexBuffer);
    if (!indices.whole || !DtReadU32(s, g.firstIndex) || !DtReadU32(s, g.indexCount))
        return RecordResult{false, false};
    return RecordResult{true, deviceFailed || indices.deviceFailed};
}
}  // namespace

Box3 EmptyBox3() {
    // Minimum above maximum, so the first point merged in by component-wise min and max becomes
    // both corners.
    return Box3{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
}

DrBasicGeometry::DrBasicGeometry() {
    Clear();
}

DrBasicGeometry::~DrBasicGeometry() {
    material.Reset();
    indexBuffer.Reset();
    vertexBuffer.Reset();
    layout.Reset();
}

StringView DrBasicGeometry::TypeName() const { return "DrBasicGeometry"; }

bool DrBasicGeometry::Validate() { return false; }

DataObj* DrBasicGeometry::Creator() { return new DrBasicGeometry(); }

// The index buffer and the material are left alone here; Read releases them itself when it fails.
void DrBasicGeometry::Clear() {
    bounds = EmptyBox3();
    primitive = kPrimitive_Triangles;
    layout.Reset();
    vertexBuffer.Reset();
    vertexOffset = 0;
    vertexCount = 0;
    stride = 0;
    indexType = kType_Uint32;
    firstIndex = 0;
    indexCount = 0;
    cacheHits = 0;
}

bool DrBasicGeometry::IsSound() const {
    if (primitive < kPrimitive_Points || primitive > kPrimitive_TriangleStripAdjacency)
        return false;
    if (const GrBuffer* vertices = vertexBuffer.As<GrBuffer>()) {
        // The last byte used by the vertices must lie in the buffer: offset 64 with 100 vertices
        // of stride 32 needs 3264 bytes. The sum is taken in 64 bits so that large counts from a
        // file cannot wrap. With no buffer there is nothing to check.
        if (uint64_t(vertexOffset) + uint64_t(vertexCount) * stride > vertices->size)
            return false;
    }
    if (const GrLayout* attributes = layout.As<GrLayout>()) {
        for (uint32_t i = 0; i < attributes->attribute_count; ++i) {
            const GrVertexAttribute& a = attributes->attributes[i];
            // kLayout_BGRA is a marker in the count field, let through beside the real counts 1 to
            // 4; other counts get size 0 and make the geometry unsound.
            uint32_t bytes = (a.count >= 1 && a.count <= 4) || a.count == kLayout_BGRA
                                 ? AttributeByteSize(a.component_type, a.count) : 0;
            if (bytes == 0 || uint64_t(a.offset) + bytes > stride)
                return false;
        }
    }
    if (const GrBuffer* indices = indexBuffer.As<GrBuffer>()) {
        // Indices take 4 bytes each, as in Draw: firstIndex 6 with 36 indices needs (6 + 36) * 4 =
        // 168 bytes.
        if ((uint64_t(firstIndex) + indexCount) * 4 > indices->size)
            return false;
    }
    return true;
}

bool DrBasicGeometry::Read(SharedRef stream) {
    Clear();
    if (!stream)
        return false;
    Stream& s = *stream.As<Stream>();
    GrDevice* device = GrDevice::GetCurrent();
    uint32_t tag = 0;
    if (!DtReadU32(s, tag))
        return false;
    if (tag != kGeometryTag_Current && tag != kGeometryTag_V0 && tag != kGeometryTag_Streams &&
        tag != kGeometryTag_Old)
        return true;   // an unknown form: the geometry stays cleared
    RecordResult body{false, false};
    // The six floats run from min.x through max.z, so Box3 must keep its two corners adjacent,
    // minimum first.
    if (DtReadFloats(s, &bounds.min.x, 6) && DtReadU32(s, primitive)) {
        if (tag == kGeometryTag_Streams) {
            body = ReadStreamsForm(s, device, *this);
        } else if (tag == kGeometryTag_Old) {
            // The old form numbers its primitives from 0x9000: 0x9004 becomes 0xA004, and values
            // outside that block stay as they are for IsSound to judge.
            if ((primitive & 0xFF00) == 0x9000)
                primitive = 0xA000 | (primitive & 0xFF);
            SharedRef embedded(DrFactory::Create("DrBasicMaterial"));
            // The material sits in the middle of the same stream, so its reader must stop exactly
            // at the layout record that ReadCurrentTail expects next.
            if (embedded && embedded.As<DataObj>()->Read(stream)) {
                material = embedded;
                body = ReadCurrentTail(s, device, *this);
            }
        } else {
            body = ReadCurrentTail(s, device, *this);
        }
    }
    // IsSound runs last because it compares the offsets and counts with the buffers, which are
    // complete only now.
    if (body.whole && !body.deviceFailed && IsSound())
        return true;
    Clear();
    indexBuffer.Reset();
    material.Reset();
    return false;
}

void DrBasicGeometry::Write(SharedRef stream) {
    if (!stream)
        return;
    Stream& s = *stream.As<Stream>();
    // Whatever form was read, the current one is written, and it has no place for the material, so
    // one read from the old form is not saved. The order of the fields below must match Read and
    // ReadCurrentTail.
    DtWriteU32(s, kGeometryTag_Current);
    DtWriteFloats(s, &bounds.min.x, 6);
    DtWriteU32(s, primitive);
    WriteLayoutRecord(s, layout.As<GrLayout>());
    WriteBufferRecord(s, vertexBuffer.As<GrBuffer>());
    DtWriteU32(s, vertexOffset);
    DtWriteU32(s, vertexCount);
    DtWriteU32(s, stride);
    DtWriteU32(s, indexType);
    WriteBufferRecord(s, indexBuffer.As<GrBuffer>());
    DtWriteU32(s, firstIndex);
    DtWriteU32(s, indexCount);
}

void DrBasicGeometry::Draw(GrDevice* device, DrRenderCommand* command) {
    // The command's second stream is this draw's to release, whatever is drawn.
    SharedRef secondBuffer, secondLayout;
    // The cast is unchecked: a caller that passes a command must pass one laid out as a
    // DrMeshCommand.
    DrMeshCommand* mesh = reinterpret_cast<DrMeshCommand*>(command);
    uint32_t secondOffset = 0, secondStride = 0;
    if (mesh && mesh->streamBuffer) {
        secondBuffer = reinterpret_cast<SharedObj*>(mesh->streamBuffer);
        secondLayout = reinterpret_cast<SharedObj*>(mesh->streamLayout);
        // The local references are taken first, so giving up the command's own cannot destroy the
        // objects before the draw ends. They then go on every way out of the function, including
        // the early returns below.
        reinterpret_cast<SharedObj*>(mesh->streamBuffer)->Release();
        if (mesh->streamLayout)
            reinterpret_cast<SharedObj*>(mesh->streamLayout)->Release();
        secondOffset = mesh->streamOffset;
        secondStride = mesh->streamStride;
        // Cleared so that drawing the same command again does not release the stream twice.
        mesh->streamBuffer = nullptr;
        mesh->streamLayout = nullptr;
    }
    // The test for 0 vertices also keeps vertexCount - 1 below from wrapping.
    if (!device || vertexCount == 0 || !vertexBuffer)
        return;
    // With a second stream the command's layout replaces the geometry's own; if the command has
    // none, nothing is drawn, with no fallback to the geometry's.
    GrLayout* drawLayout = secondBuffer ? secondLayout.As<GrLayout>() : layout.As<GrLayout>();
    if (!drawLayout)
        return;
    device->SetVertexBuffer(0, vertexBuffer.As<GrBuffer>(), vertexOffset, stride);
    if (secondBuffer)
        device->SetVertexBuffer(1, secondBuffer.As<GrBuffer>(), secondOffset, secondStride);
    device->SetLayout(drawLayout);
    if (indexBuffer) {
        device->SetIndexBuffer(indexBuffer.As<GrBuffer>());
        // The start is passed in bytes, so firstIndex 6 gives 24. The range 0 to vertexCount - 1
        // is the one CopyChecked enforced when the indices were read; indices filled in another
        // way must keep to it too.
        device->DrawRangeElements(primitive, firstIndex * 4, indexCount, 0, vertexCount - 1);
    } else {
        device->DrawArrays(primitive, 0, vertexCount);
    }
}
