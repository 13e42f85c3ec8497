// DrBasicGeometry on the recording device: the stored forms, the checks a read geometry passes
// before it is kept, the buffer record's retries, writing, and the draw calls.
#include <gtest/gtest.h>

#include <string>

#include "GeometryTestSupport.h"
#include "RenderTestObjects.h"
#include "core/MemoryStream.h"
#include "image/GrFormat.h"
#include "scene/render/DrBasicGeometry.h"
#include "scene/render/DrBasicMaterial.h"

namespace {

// Feeds DrBasicGeometry hand-built byte streams and checks the fields, buffer contents, written
// bytes and draw calls that come out. GeometrySpec describes a mesh, GeometryForm and FormBytes
// turn it into a stream, ReadGeometry hands that to Read, and Store and IsCleared look at the
// result. A refused read must leave nothing half-filled, so the rejection tests pair Read's answer
// with IsCleared. The tests use the fixture's device; those that need another one release the
// current device first and make the fixture's current again at the end. Queued draws follow the
// order Reset, NewCommand144, Sort, Execute, after which the device's log is inspected.
class GeometryTest : public RecordingDeviceTest {
protected:
    // A new geometry read from the bytes; *ok receives Read's answer.
    SharedRef ReadGeometry(const FormBytes& form, bool* ok = nullptr) {
        // The reference owns the geometry before Read runs, and it is returned after a failed read
        // too, so callers can look at what the failure left behind.
        SharedRef g(new DrBasicGeometry());
        bool read = g.As<DrBasicGeometry>()->Read(form.Stream());
        if (ok)
            *ok = read;
        return g;
    }
    // Copies the bytes out of a buffer. The cast holds because the devices in these tests make
    // RecordingBuffer objects. A null reference gives an empty vector, so a caller that compares
    // contents has to know the size first.
    static std::vector<uint8_t> Store(const SharedRef& buffer) {
        return buffer ? static_cast<RecordingBuffer*>(buffer.As<GrBuffer>())->store : std::vector<uint8_t>();
    }
    // The cleared bounds are an inside-out box, minimum at the largest float and maximum at the
    // lowest; one component of each corner is sampled. The index buffer must be absent as well,
    // which is more than Clear brings about, so this does not hold for an indexed geometry after
    // Clear alone.
    static bool IsCleared(const DrBasicGeometry& g) {
        return !g.layout && !g.vertexBuffer && !g.indexBuffer && g.vertexCount == 0 && g.primitive == 0xA005 &&
               g.bounds.min.x == 3.4028235e38f && g.bounds.max.z == -3.4028235e38f;
    }
};

// Three corners of x, y, z: 9 floats, 36 bytes, stride 12. The lengths 36 and 12 written out in
// the streams below depend on this.
const float kTriangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};

GeometrySpec Triangle() {
    GeometrySpec g;
    g.positions.assign(kTriangle, kTriangle + 9);
    // Minimum corner, then maximum corner, matching the extent of kTriangle: x and y run from 0 to
    // 1 and z stays 0.
    const float b[6] = {0, 0, 0, 1, 1, 0};
    std::memcpy(g.bounds, b, sizeof b);
    return g;
}

}  // namespace

TEST_F(GeometryTest, ConstructedAndClearedState) {
    DrBasicGeometry g;
    EXPECT_TRUE(IsCleared(g));
    EXPECT_EQ(g.indexType, 0x6006u);
    EXPECT_EQ(std::string(g.TypeName().Chars()), "DrBasicGeometry");
    // Clear keeps the index buffer and the material (only the oldest form sets a material).
    g.indexBuffer = device->NewBuffer(kBuffer_Index, kUsage_StaticDraw);
    // A count other than 0 makes the check after Clear mean something, since a new geometry starts
    // at 0 anyway.
    g.vertexCount = 3;
    g.Clear();
    EXPECT_TRUE(g.indexBuffer) << "Clear keeps the index buffer";
    EXPECT_EQ(g.vertexCount, 0u);
}

// Different tags go through one loop with one set of checks, so the older forms have to end in the
// same fields as the current one: a single attribute of three 0x6008 components in slot 0, stride
// 12 and offset 0.
TEST_F(GeometryTest, EveryStoredForm) {
    // The last argument becomes firstIndex: 3 leading indices and the 6 drawn ones make 9, or 36
    // bytes of index data over 4 vertices.
    const GeometrySpec quad = IndexedQuad(1, 0, 3);
    // 0xD6C6E001: two stream records; the first gives layout, buffer, offset and stride.
    const float second[6] = {9, 9, 9, 9, 9, 9};
    FormBytes streams;
    // Unlike 0xD6C6E002, this form gives the vertex count (3) once, ahead of the number of stream
    // records (2), and each record then ends with its own offset and stride.
    streams.U32(0xD6C6E001).Floats({0, 0, 0, 1, 1, 0}).U32(0xA005).U32(3).U32(2);
    streams.Layout({{0, 0x6008, 3, 0}}).Buffer(0x2002, 0x3001, kTriangle, 36).U32(0).U32(12);
    // The second record differs in everything the loop checks: two attributes, offset 4, stride
    // 20. Its 24 bytes could not hold three vertices of stride 20 either, so the read succeeds
    // only if the first record is the one kept and the second is merely consumed.
    streams.Layout({{2, 0x6008, 3, 0}, {1, 0x6008, 2, 12}}).Buffer(0x2002, 0x3001, second, 24).U32(4).U32(20);
    // The tail of a geometry without indices: the index type, a single 0 for the null index
    // buffer, then firstIndex and indexCount.
    streams.U32(0x6006).U32(0).U32(0).U32(0);
    // 0xD6C046E0: primitive 0x9005, the embedded material, then the current tail.
    DrBasicMaterial embedded;
    // The object lives on the stack, so its count starts at 0x80000001, far from 0; references
    // that a call takes and drops again cannot bring it to 0. The same is done for other stack
    // objects below.
    embedded.SetRefCount(int32_t(0x80000001u));
    // The mark by which the loop recognises that the stored material was really read.
    embedded.blendMode = 2;
    SharedRef materialBytes(new GrowableMemoryStream());
    // The material's own Write supplies the embedded bytes, so this test does not have to spell
    // out the material's layout.
    embedded.Write(materialBytes);
    const GrowableMemoryStream* m = materialBytes.As<GrowableMemoryStream>();
    FormBytes old;
    old.U32(0xD6C046E0).Floats({0, 0, 0, 1, 1, 0}).U32(0x9005).Raw(m->Bytes().Data(), m->Size()).Append(GeometryTail(Triangle()));

    struct Row {
        const char* name;
        FormBytes form;
        uint32_t primitive, vertexCount, firstIndex, indexCount;
        // These flags say which references must be set, and they also choose which contents the
        // loop compares.
        bool indexed, material;
    };
    // The lines row shows a primitive kept as stored, while the last row shows 0x9005 coming back
    // as 0xA005. Rows without indices expect firstIndex and indexCount 0.
    const Row rows[] = {
        {"0xD6C6E002 indexed", GeometryForm(quad), 0xA005, 4, 3, 6, true, false},
        {"0xD6C6E000 same layout", GeometryForm(quad, 0xD6C6E000), 0xA005, 4, 3, 6, true, false},
        {"0xD6C6E002 lines", [] { GeometrySpec g = Triangle(); g.primitive = 0xA002; return GeometryForm(g); }(), 0xA002,
         3, 0, 0, false, false},
        {"0xD6C6E001 first stream kept", streams, 0xA005, 3, 0, 0, false, false},
        {"0xD6C046E0 primitive 0x9005 and material", old, 0xA005, 3, 0, 0, false, true},
    };
    for (const Row& r : rows) {
        bool ok = false;
        SharedRef ref = ReadGeometry(r.form, &ok);
        const DrBasicGeometry& g = *ref.As<DrBasicGeometry>();
        EXPECT_TRUE(ok) << r.name;
        EXPECT_EQ(g.primitive, r.primitive) << r.name;
        EXPECT_EQ(g.vertexCount, r.vertexCount) << r.name;
        EXPECT_EQ(g.firstIndex, r.firstIndex) << r.name;
        EXPECT_EQ(g.indexCount, r.indexCount) << r.name;
        EXPECT_EQ(bool(g.indexBuffer), r.indexed) << r.name;
        EXPECT_EQ(bool(g.material), r.material) << r.name;
        // An ASSERT, because the following lines look inside the layout.
        ASSERT_TRUE(g.layout) << r.name;
        const GrLayout* layout = g.layout.As<GrLayout>();
        ASSERT_EQ(layout->attribute_count, 1u) << r.name;
        EXPECT_EQ(layout->attributes[0].slot, 0u) << r.name;
        EXPECT_EQ(layout->attributes[0].component_type, 0x6008u) << r.name;
        EXPECT_EQ(layout->attributes[0].count, 3u) << r.name;
        EXPECT_EQ(g.stride, 12u) << r.name;
        EXPECT_EQ(g.vertexOffset, 0u) << r.name;
        EXPECT_EQ(g.bounds.max.y, 1.0f) << r.name;
        const std::vector<uint8_t> vertices = Store(g.vertexBuffer);
        // The quad holds 4 x 12 = 48 bytes and the triangle 36, so 36 is the bound that fits all
        // rows and the length the comparison below needs.
        ASSERT_GE(vertices.size(), 36u) << r.name;
        if (!r.indexed) {
            EXPECT_EQ(std::memcmp(vertices.data(), kTriangle, 36), 0) << r.name;
        }
        if (r.material) {
            EXPECT_EQ(g.material.As<DrBasicMaterial>()->blendMode, 2u) << r.name;
        }
        if (r.indexed) {
            const std::vector<uint8_t> indices = Store(g.indexBuffer);
            ASSERT_EQ(indices.size(), 36u) << r.name;
            EXPECT_EQ(std::memcmp(indices.data(), quad.indices.data(), 36), 0) << r.name;
        }
    }
    // A layout descriptor takes the low byte of the stored type and the slot one below the stored usage.
    FormBytes packed;
    GeometrySpec tri = Triangle();
    // Of the stored type 0x1234508 only the low byte 0x08 counts, and the layout is expected to
    // show 0x6008.
    packed.U32(0xD6C6E002).Floats({0, 0, 0, 1, 1, 0}).U32(0xA005).Layout({{3, 0x1234508, 4, 0}});
    // Four components make the stride 16, so the count is 2: 2 x 16 = 32 of the 36 bytes. Three
    // vertices would need 48 and run past the buffer.
    packed.Buffer(0x2002, 0x3001, tri.positions.data(), 36).U32(0).U32(2).U32(16).U32(0x6006).U32(0).U32(0).U32(0);
    SharedRef p = ReadGeometry(packed);
    ASSERT_TRUE(p.As<DrBasicGeometry>()->layout);
    EXPECT_EQ(p.As<DrBasicGeometry>()->layout.As<GrLayout>()->attributes[0].component_type, 0x6008u);
    EXPECT_EQ(p.As<DrBasicGeometry>()->layout.As<GrLayout>()->attributes[0].slot, 3u);
}

TEST_F(GeometryTest, UnknownTagsAndUnsoundGeometriesAreCleared) {
    bool ok = false;
    FormBytes unknown;
    // If the floats after the unknown tag were taken as bounds, bounds.min.x would be 1 and
    // IsCleared would fail.
    unknown.U32(0xD6C6E003).Floats({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(IsCleared(*ReadGeometry(unknown, &ok).As<DrBasicGeometry>()));
    EXPECT_TRUE(ok) << "an unknown tag gives the cleared geometry and true";

    // Each row spoils one thing of a sound indexed quad; the geometry must come back cleared.
    struct Row {
        const char* name;
        GeometrySpec spec;
        uint32_t vertexCountOverride;   // 0: as the positions say
        uint32_t strideOverride;
    };
    std::vector<Row> rows;
    // Starts from a fresh sound quad on each call, so faults do not add up. The spoiling lambdas
    // capture nothing, which lets them convert to a plain function pointer; a capturing one would
    // not compile here.
    auto add = [&](const char* name, void (*spoil)(GeometrySpec&), uint32_t count = 0, uint32_t stride = 0) {
        // 2 leading indices plus 6 drawn ones: 8 in the buffer, over 4 vertices.
        GeometrySpec g = IndexedQuad(1, 0, 2);
        spoil(g);
        rows.push_back(Row{name, g, count, stride});
    };
    add("primitive 0xA000", [](GeometrySpec& g) { g.primitive = 0xA000; });
    add("primitive 0xA00C", [](GeometrySpec& g) { g.primitive = 0xA00C; });
    // The vertices are 0 to 3, so 4 is the first index out of range.
    add("an index naming no vertex", [](GeometrySpec& g) { g.indices[4] = 4; });
    // Index 0 lies before firstIndex 2 and would not be drawn, yet it must be refused: the check
    // covers the whole index buffer, not just the drawn range.
    add("an index before firstIndex naming no vertex", [](GeometrySpec& g) { g.indices[0] = 99; });
    // 2 + 7 = 9, one more than the 8 stored indices.
    add("indices past the index buffer", [](GeometrySpec& g) { g.indexCount = 7; });
    // Added in 32 bits, 0xFFFFFFFF + 6 wraps to 5 and would seem to fit into 8 indices, so this
    // row fails a range check that lets the sum overflow.
    add("firstIndex past the index buffer", [](GeometrySpec& g) { g.firstIndex = 0xFFFFFFFF; });
    // 5 x 12 = 60 bytes are claimed of a 48-byte buffer.
    add("vertices past the vertex buffer", [](GeometrySpec&) {}, 5);
    // The attribute needs 12 bytes but the stride is 8. The vertices as such still fit, 4 x 8 = 32
    // of 48 bytes, so the attribute is the only fault.
    add("an attribute past the stride", [](GeometrySpec&) {}, 0, 8);
    for (const Row& r : rows) {
        // Written field by field, because the count and the stride may have to disagree with the
        // positions.
        FormBytes f;
        f.U32(0xD6C6E002).Floats({0, 0, 0, 1, 1, 0}).U32(r.spec.primitive).Layout({{0, 0x6008, 3, 0}});
        uint32_t stride = r.strideOverride ? r.strideOverride : 12;
        uint32_t count = r.vertexCountOverride ? r.vertexCountOverride : uint32_t(r.spec.positions.size() / 3);
        f.Buffer(0x2002, 0x3001, r.spec.positions.data(), uint32_t(r.spec.positions.size() * 4));
        f.U32(0).U32(count).U32(stride).U32(0x6006);
        f.Buffer(0x2004, 0x3001, r.spec.indices.data(), uint32_t(r.spec.indices.size() * 4));
        f.U32(r.spec.firstIndex).U32(r.spec.indexCount);
        SharedRef g = ReadGeometry(f, &ok);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_TRUE(IsCleared(*g.As<DrBasicGeometry>())) << r.name;
    }

    // Every truncation of a sound form fails and leaves the geometry cleared.
    const FormBytes whole = GeometryForm(IndexedQuad(1, 0, 1));
    // Starts at one byte and ends one short of the whole form, so the last cut lacks just the
    // final byte of indexCount.
    for (size_t n = 1; n < whole.Size(); ++n) {
        FormBytes cut;
        cut.Raw(whole.bytes.data(), n);
        SharedRef g = ReadGeometry(cut, &ok);
        EXPECT_FALSE(ok) << "cut at " << n;
        EXPECT_TRUE(IsCleared(*g.As<DrBasicGeometry>())) << "cut at " << n;
    }
}

TEST_F(GeometryTest, SizesBeyondTheDataAllocateNothing) {
    struct Row {
        const char* name;
        FormBytes form;
    };
    FormBytes hugeVertices, hugeLayout, hugeStreams;
    hugeVertices.U32(0xD6C6E002).Floats({0, 0, 0, 1, 1, 0}).U32(0xA005).Layout({{0, 0x6008, 3, 0}});
    // Kind, usage and a size of nearly 2 GiB, with a single word behind it. The size has to be
    // held against what the stream still has.
    hugeVertices.U32(0x2002).U32(0x3001).U32(0x7FFFFFF0).U32(0);
    // The attribute count is the last word of the stream, so not one of the claimed attributes is
    // there.
    hugeLayout.U32(0xD6C6E002).Floats({0, 0, 0, 1, 1, 0}).U32(0xA005).U32(0x10000000);
    // The same for stream records: 0xFFFFFFFF are announced and none follows.
    hugeStreams.U32(0xD6C6E001).Floats({0, 0, 0, 1, 1, 0}).U32(0xA005).U32(3).U32(0xFFFFFFFF);
    for (const Row& r : {Row{"vertex buffer", hugeVertices}, Row{"layout", hugeLayout}, Row{"streams", hugeStreams}}) {
        // Starts as true, so a false afterwards can only have come from Read.
        bool ok = true;
        SharedRef g = ReadGeometry(r.form, &ok);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_TRUE(IsCleared(*g.As<DrBasicGeometry>())) << r.name;
    }
}

TEST_F(GeometryTest, LayoutRecordsOfZeroOrTooManyAttributesArePassedOver) {
    for (uint32_t n : {0u, 8u}) {
        GeometrySpec tri = Triangle();
        FormBytes f;
        f.U32(0xD6C6E002).Floats({0, 0, 0, 1, 1, 0}).U32(0xA005).U32(n);
        // One attribute takes 2 + 4 x 4 = 18 bytes. For n = 8 the reader must step over 144 bytes
        // although it keeps none of them, or it would take attribute data for the vertex buffer.
        for (uint32_t i = 0; i < n; ++i)
            f.U16(1).U32(0).U32(0x6008).U32(3).U32(0);
        f.Buffer(0x2002, 0x3001, tri.positions.data(), 36).U32(0).U32(3).U32(12).U32(0x6006).U32(0).U32(0).U32(0);
        bool ok = false;
        SharedRef ref = ReadGeometry(f, &ok);
        const DrBasicGeometry& g = *ref.As<DrBasicGeometry>();
        EXPECT_TRUE(ok) << n << " attributes";
        EXPECT_FALSE(g.layout) << n << " attributes give no layout";
        EXPECT_EQ(g.vertexCount, 3u) << n << " attributes: the stream stays in step";
        // Without a layout nothing is drawn.
        DrRenderQueue queue;
        queue.Reset();
        TestMaterial material;
        // The geometry has three vertices and a vertex buffer, so the missing layout is what keeps
        // the draw from happening.
        queue.NewCommand144(&material, ref.As<DrBasicGeometry>())->header.bucket = kBucket_Opaque;
        queue.Sort();
        queue.Execute();
        EXPECT_TRUE(device->CallsOf(RecordedCall::kDrawArrays).empty()) << n << " attributes";
    }
}

TEST_F(GeometryTest, LostContentsAreWrittenAgainThreeTimesAtMost) {
    // The recording device's next buffers lose their contents on unmap as often as asked.
    class LosingDevice : public RecordingDevice {
    public:
        // Each buffer gets the settings that hold when it is made. Setting the device's fields
        // back to 0 later therefore affects only buffers made afterwards.
        GrBuffer* NewBuffer(uint32_t kind, uint32_t usage) override {
            RecordingBuffer* b = new RecordingBuffer(kind, usage);
            b->loseContents = lose;
            b->failMaps = failMaps;
            made.push_back(b);
            held.push_back(SharedRef(b));
            return b;
        }
        int lose = 0, failMaps = 0;
        std::vector<RecordingBuffer*> made;
        std::vector<SharedRef> held;   // the counts stay readable after the geometry let go
    };
    const GeometrySpec quad = IndexedQuad(1, 0, 0);
    const FormBytes form = GeometryForm(quad);
    // maps counts every attempt to map the first buffer, a failed one included.
    struct Row {
        int lose, failMaps;
        bool ok, contentsKept;
        int maps;
    };
    // Each loss costs one more map: after 2 losses the third attempt keeps the bytes. With 3
    // losses the third attempt is lost as well, there is no fourth, and Read still answers true.
    const Row rows[] = {
        {0, 0, true, true, 1}, {1, 0, true, true, 2}, {2, 0, true, true, 3},
        {3, 0, true, false, 3},   // the device keeps whatever it holds
        {0, 1, false, false, 1},  // a buffer that cannot be mapped is passed over
    };
    // Released before the loop, as each row makes a device of its own current and gives it up
    // again at its end.
    GrDevice::ReleaseCurrent();
    for (const Row& r : rows) {
        SharedRef losing(new LosingDevice());
        LosingDevice* d = losing.As<LosingDevice>();
        d->lose = r.lose;
        d->failMaps = r.failMaps;
        ASSERT_TRUE(GrDevice::MakeCurrent(d));
        FormBytes twice = form;
        twice.Append(form);   // the second geometry shows the stream stayed in step
        SharedRef stream = twice.Stream();
        DrBasicGeometry first, second;
        first.SetRefCount(int32_t(0x80000001u));
        second.SetRefCount(int32_t(0x80000001u));
        EXPECT_EQ(first.Read(stream), r.ok) << "lose " << r.lose << " fail " << r.failMaps;
        // Buffers of the second geometry behave normally, so a failure of its read would point to
        // the stream position.
        d->lose = d->failMaps = 0;
        EXPECT_TRUE(second.Read(stream)) << "lose " << r.lose << " fail " << r.failMaps;
        EXPECT_EQ(second.vertexCount, 4u);
        ASSERT_GE(d->made.size(), 1u);
        // The vertex buffer comes before the index buffer in the form, so made[0] is the first
        // geometry's vertex buffer.
        EXPECT_EQ(d->made[0]->maps, r.maps) << "lose " << r.lose;
        if (r.ok) {
            // Compares all 4 x 12 = 48 position bytes; in the row with three losses they have to
            // differ.
            EXPECT_EQ(std::memcmp(Store(first.vertexBuffer).data(), quad.positions.data(), 48) == 0, r.contentsKept)
                << "lose " << r.lose;
        }
        // Clear leaves the index buffer in place, so it is reset by hand. Both geometries let go
        // of their buffers while the device is still current.
        first.Clear();
        first.indexBuffer.Reset();
        second.Clear();
        second.indexBuffer.Reset();
        GrDevice::ReleaseCurrent();
    }
    ASSERT_TRUE(GrDevice::MakeCurrent(device));
}

TEST_F(GeometryTest, WrittenAndReadBack) {
    const GeometrySpec quad = IndexedQuad(2, 1, 3);
    SharedRef first = ReadGeometry(GeometryForm(quad));
    SharedRef out(new GrowableMemoryStream());
    first.As<DrBasicGeometry>()->Write(out);
    const GrowableMemoryStream* written = out.As<GrowableMemoryStream>();
    FormBytes expected = GeometryForm(quad);
    // An ASSERT, since the comparison below would read past the shorter block if the sizes
    // differed.
    ASSERT_EQ(written->Size(), expected.Size());
    EXPECT_EQ(std::memcmp(written->Bytes().Data(), expected.bytes.data(), expected.Size()), 0) << "the same bytes";

    // A null index buffer is one word 0; a buffer that cannot be mapped keeps kind and usage, size 0.
    DrBasicGeometry g;
    g.SetRefCount(int32_t(0x80000001u));
    g.vertexBuffer = device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw);
    // Eight bytes are allocated so that the written size 0 stands out: it comes from the failed
    // map, not from an empty buffer.
    g.vertexBuffer.As<GrBuffer>()->Allocate(8, nullptr);
    static_cast<RecordingBuffer*>(g.vertexBuffer.As<GrBuffer>())->failMaps = 1;
    SharedRef out2(new GrowableMemoryStream());
    g.Write(out2);
    FormBytes f;
    f.U32(0xD6C6E002);
    for (int i = 0; i < 3; ++i)
        f.F32(3.4028235e38f);
    for (int i = 0; i < 3; ++i)
        f.F32(-3.4028235e38f);
    // In order: primitive, 0 attributes for the null layout, buffer kind, usage and size 0, then
    // offset, vertex count and stride, the index type, 0 for the null index buffer, firstIndex and
    // indexCount.
    f.U32(0xA005).U32(0).U32(0x2002).U32(0x3001).U32(0).U32(0).U32(0).U32(0).U32(0x6006).U32(0).U32(0).U32(0);
    const GrowableMemoryStream* w2 = out2.As<GrowableMemoryStream>();
    ASSERT_EQ(w2->Size(), f.Size());
    EXPECT_EQ(std::memcmp(w2->Bytes().Data(), f.bytes.data(), f.Size()), 0);
}

TEST_F(GeometryTest, DrawCalls) {
    SharedRef indexed = ReadGeometry(GeometryForm(IndexedQuad(1, 0, 3)));
    SharedRef plain = ReadGeometry(GeometryForm(Triangle()));
    DrBasicGeometry* gi = indexed.As<DrBasicGeometry>();
    DrBasicGeometry* gp = plain.As<DrBasicGeometry>();
    SharedRef secondBuffer(device->NewBuffer(kBuffer_Vertex, kUsage_StreamDraw));
    // Two attributes of three floats at offsets 0 and 12, which gives the 24-byte stride set on
    // the third command.
    const GrVertexAttribute skinned[2] = {{0, 1, kType_Float, 3, 0, 0}, {2, 1, kType_Float, 3, 12, 0}};
    SharedRef secondLayout(device->NewLayout(skinned, 2));
    TestMaterial material;
    DrRenderQueue queue;
    queue.Reset();
    DrMeshCommand* a = queue.NewCommand144(&material, gi);
    a->header.bucket = kBucket_Opaque;
    // The tags 1, 2 and 3 fix the order after Sort, and the checks rely on it when they index the
    // log.
    a->header.sortTag = 1;
    DrMeshCommand* b = queue.NewCommand144(&material, gp);
    b->header.bucket = kBucket_Opaque;
    b->header.sortTag = 2;
    DrMeshCommand* c = queue.NewCommand144(&material, gp);
    c->header.bucket = kBucket_Opaque;
    c->header.sortTag = 3;
    // The command stores plain pointers but gives up a reference to each after execution. Without
    // these AddRef calls it would drop the references that the test itself holds.
    secondBuffer->AddRef();
    secondLayout->AddRef();
    c->streamBuffer = secondBuffer.As<GrBuffer>();
    c->streamLayout = secondLayout.As<GrLayout>();
    c->streamOffset = 16;
    c->streamStride = 24;
    // Taken once the command has its reference and before anything runs, so that the drop shows
    // afterwards.
    const int32_t bufferCount = secondBuffer->RefCount();
    queue.Sort();
    queue.Execute();
    ASSERT_EQ(device->log.size(), 3u);
    const RecordedCall& range = device->log[0];
    EXPECT_EQ(range.kind, RecordedCall::kDrawRangeElements);
    EXPECT_EQ(range.args[0], 0xA005u);
    // firstIndex is 3 and an index takes 4 bytes, hence 12.
    EXPECT_EQ(range.args[1], 12u) << "byte offset firstIndex x 4";
    EXPECT_EQ(range.args[2], 6u);
    EXPECT_EQ(range.args[3], 0u);
    EXPECT_EQ(range.args[4], 3u) << "highest vertex";
    EXPECT_EQ(range.indexBuffer, gi->indexBuffer.Get());
    EXPECT_EQ(range.layout, gi->layout.Get());
    EXPECT_EQ(range.streams[0].buffer, gi->vertexBuffer.Get());
    EXPECT_EQ(range.streams[0].stride, 12u);
    const RecordedCall& arrays = device->log[1];
    EXPECT_EQ(arrays.kind, RecordedCall::kDrawArrays);
    EXPECT_EQ(arrays.args[1], 0u) << "from vertex 0";
    EXPECT_EQ(arrays.args[2], 3u);
    const RecordedCall& stream = device->log[2];
    EXPECT_EQ(stream.kind, RecordedCall::kDrawArrays);
    EXPECT_EQ(stream.layout, secondLayout.Get()) << "the command's layout";
    EXPECT_EQ(stream.streams[1].buffer, secondBuffer.Get());
    EXPECT_EQ(stream.streams[1].offset, 16u);
    EXPECT_EQ(stream.streams[1].stride, 24u);
    // The command's buffer is added as stream 1; stream 0 stays the geometry's own, even though
    // the layout is the command's.
    EXPECT_EQ(stream.streams[0].buffer, gp->vertexBuffer.Get());
    // The command's references went; the device still holds the buffer until its state resets.
    EXPECT_EQ(c->streamBuffer, nullptr);
    EXPECT_LT(secondBuffer->RefCount(), bufferCount);
    queue.Release();
    EXPECT_EQ(secondBuffer->RefCount(), 1) << "only the test holds the second stream";

    // A geometry without vertices, or without a device, draws nothing.
    device->log.clear();
    DrBasicGeometry empty;
    empty.SetRefCount(int32_t(0x80000001u));
    empty.Draw(device, nullptr);
    gp->Draw(nullptr, nullptr);
    EXPECT_TRUE(device->log.empty());
}

TEST_F(GeometryTest, BuffersThatCannotBeMadeArePassedOver) {
    // A device that makes no buffers, and no device at all: the geometry is refused, the stream
    // stays in step for what follows.
    class NoBuffers : public RecordingDevice {
    public:
        GrBuffer* NewBuffer(uint32_t, uint32_t) override { return nullptr; }
    };
    GrDevice::ReleaseCurrent();
    SharedRef noBuffers(new NoBuffers());
    // The null entry makes nothing current, so that pass runs without a device. This works because
    // the loop body releases the first device before the second pass begins.
    for (GrDevice* current : {noBuffers.As<GrDevice>(), static_cast<GrDevice*>(nullptr)}) {
        if (current) {
            ASSERT_TRUE(GrDevice::MakeCurrent(current));
        }
        FormBytes form = GeometryForm(IndexedQuad(1, 0, 2));
        // A marker behind the geometry. It can be read back only if Read consumed the vertex and
        // index bytes even though there was no buffer to put them in.
        form.U32(0xFEEDF00D);
        SharedRef stream = form.Stream();
        DrBasicGeometry g;
        g.SetRefCount(int32_t(0x80000001u));
        EXPECT_FALSE(g.Read(stream)) << (current ? "no buffers" : "no device");
        EXPECT_TRUE(IsCleared(g));
        uint32_t next = 0;
        EXPECT_EQ(stream.As<Stream>()->Read(&next, 4, 1, true), 1u);
        EXPECT_EQ(next, 0xFEEDF00Du) << (current ? "no buffers" : "no device") << ": the stream stayed in step";
        if (current)
            GrDevice::ReleaseCurrent();
    }
    ASSERT_TRUE(GrDevice::MakeCurrent(device));
}
