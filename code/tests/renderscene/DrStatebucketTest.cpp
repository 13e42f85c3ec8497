// State buckets: appending, packing, queuing, the limits and the buffer's failures, on a recording device.
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestObjects.h"
#include "scene/render/DrStatebucket.h"

namespace {

// The primitive is part of what tells buckets apart. With key, material and stride equal, the
// lower value is packed first, as the second case of FlushCases shows: the lines start at vertex 0
// though they were appended last.
const int32_t kPoints = 0xA001, kLines = 0xA002, kTriangles = 0xA005;

// Runs the buckets without a real graphics context. The recording buffer keeps its bytes, counts
// its maps and can be told to fail a map or lose its contents, so the tests can look at the packed
// data and at each failure path.
class StatebucketTest : public RecordingDeviceTest {
protected:
    void SetUp() override {
        RecordingDeviceTest::SetUp();
        // Queued commands take their render bucket from the template, so it is set before anything
        // is flushed.
        bucket.templateCommand.bucket = kBucket_Interface;
        bucket.CreateBuffer(device);
        GrVertexAttribute attribute = {0, 0, 0x1406, 2, 0, 0};
        layout = device->NewLayout(&attribute, 1);
        queue.Reset();
    }
    RecordingBuffer* Buffer() { return bucket.buffer.As<RecordingBuffer>(); }
    // Bytes of value, n of them.
    static std::vector<uint8_t> Bytes(uint32_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }
    // The data lives in a local vector that is gone on return, so these tests depend on the bucket
    // copying the vertices at once and not at Flush. With a count of 0 the vector is empty and its
    // pointer may be null.
    void Append(int32_t key, DrMaterial* state, uint32_t stride, uint32_t count, uint8_t value, int32_t primitive) {
        std::vector<uint8_t> data = Bytes(stride * count, value);
        bucket.Append(key, state, layout, stride, count, data.data(), primitive);
    }
    // The state-bucket commands queued, in sort order after Sort.
    std::vector<DrStatebucket::Command*> Sorted() {
        queue.Sort();
        std::vector<DrStatebucket::Command*> commands;
        // The entries taken so far are counted against the end of pass 0, so entries beyond that
        // pass are left out.
        for (const DrRenderSortEntry& entry : queue.SortEntries())
            if (commands.size() < queue.Passes()[0].endEntry)
                commands.push_back(reinterpret_cast<DrStatebucket::Command*>(queue.CommandAt(uint32_t(entry.word1 >> 48) * 16)));
        return commands;
    }

    DrStatebucket bucket;
    DrRenderQueue queue;
    GrLayout* layout = nullptr;
    TestMaterial a, b;
};

}  // namespace

// Each case appends its pieces, flushes once and compares the buffer's size and the sorted
// commands. Pieces that agree in key, material, stride and primitive end up in one command.
TEST_F(StatebucketTest, FlushCases) {
    struct Piece {
        int32_t key;
        int which;                 // 0 material a, 1 material b, 2 no state
        uint32_t stride, count;
        uint8_t value;
        int32_t primitive;
    };
    struct Drawn {
        // The key plus 0x8000, so that signed keys sort correctly as unsigned numbers: -1 becomes
        // 0x7FFF, 0 becomes 0x8000 and 1 becomes 0x8001.
        uint16_t orderLow;
        // The first vertex is counted in vertices of the command's own stride. A bucket therefore
        // has to start at a multiple of its stride: with stride 32 after 48 bytes the start moves
        // to 64, which is vertex 2, and the buffer ends at 64 + 32 = 96.
        uint32_t first, count, stride;
        int32_t primitive;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        // In the last case 0x1FFFE vertices of 16 bytes take 0x1FFFE0 bytes. Two more would make
        // 0x200000, above the limit, and are dropped; one more makes 0x1FFFF0 and fits.
        uint32_t bufferSize;
        std::vector<Drawn> drawn;
    } cases[] = {
        {"one key record, one command", {{0, 0, 16, 1, 1, kTriangles}, {0, 0, 16, 2, 2, kTriangles}}, 48,
         {{0x8000, 0, 3, 16, kTriangles}}},
        {"another primitive, a second command", {{0, 0, 16, 1, 1, kTriangles}, {0, 0, 16, 2, 2, kLines}}, 48,
         {{0x8000, 0, 2, 16, kLines}, {0x8000, 2, 1, 16, kTriangles}}},
        {"stride 32 after 48 bytes of stride 16 starts at 64",
         {{0, 0, 16, 3, 1, kPoints}, {0, 0, 32, 1, 2, kTriangles}}, 96,
         {{0x8000, 0, 3, 16, kPoints}, {0x8000, 2, 1, 32, kTriangles}}},
        {"key -1 before key 0", {{0, 0, 16, 1, 1, kPoints}, {-1, 1, 16, 1, 2, kPoints}}, 32,
         {{0x7FFF, 0, 1, 16, kPoints}, {0x8000, 1, 1, 16, kPoints}}},
        {"a bucket without state is neither packed nor drawn", {{0, 2, 16, 4, 9, kPoints}, {1, 0, 16, 1, 1, kPoints}}, 16,
         {{0x8001, 0, 1, 16, kPoints}}},
        {"only empty buckets: a 0-byte buffer and nothing queued", {{0, 0, 16, 0, 1, kPoints}, {3, 1, 32, 0, 1, kPoints}}, 0,
         {}},
        {"an append past 0x1FFFFF bytes is dropped whole, a smaller one still fits",
         {{0, 0, 16, 0x1FFFE, 1, kPoints}, {0, 0, 16, 2, 2, kPoints}, {0, 0, 16, 1, 3, kPoints}}, 0x1FFFF0,
         {{0x8000, 0, 0x1FFFF, 16, kPoints}}},
    };
    TestMaterial* states[3] = {&a, &b, nullptr};
    for (const Case& c : cases) {
        queue.Reset();
        // Flush keeps the empty nodes, so Reset is what stops the buckets of one case from
        // reaching the next.
        bucket.Reset();
        for (const Piece& piece : c.pieces)
            Append(piece.key, states[piece.which], piece.stride, piece.count, piece.value, piece.primitive);
        bucket.Flush(&queue);
        EXPECT_EQ(Buffer()->size, c.bufferSize) << c.name;
        std::vector<DrStatebucket::Command*> commands = Sorted();
        ASSERT_EQ(commands.size(), c.drawn.size()) << c.name;
        for (size_t i = 0; i < commands.size(); ++i) {
            const DrStatebucket::Command& command = *commands[i];
            EXPECT_EQ(command.part.bucket, kBucket_Interface) << c.name;
            EXPECT_EQ(command.part.orderLow, c.drawn[i].orderLow) << c.name << " command " << i;
            EXPECT_EQ(command.draw.firstVertex, c.drawn[i].first) << c.name << " command " << i;
            EXPECT_EQ(command.draw.vertexCount, c.drawn[i].count) << c.name << " command " << i;
            EXPECT_EQ(command.draw.stride, c.drawn[i].stride) << c.name << " command " << i;
            EXPECT_EQ(int32_t(command.draw.primitive), c.drawn[i].primitive) << c.name << " command " << i;
            // All commands share the one buffer and differ only in the range they draw from it.
            EXPECT_EQ(command.draw.buffer, Buffer()) << c.name;
            EXPECT_EQ(command.draw.layout, layout) << c.name;
            EXPECT_EQ(command.part.geometry, DrStatebucket::Geometry()) << c.name;
            // The tag is the low 16 bits of the material's address, so it can group equal
            // materials but is not a unique name for one.
            EXPECT_EQ(command.part.stateTag, uint16_t(uintptr_t(command.part.material))) << c.name;
        }
        for (auto& node : bucket.buckets)
            EXPECT_TRUE(node.value.IsEmpty()) << c.name << ": buckets are emptied, their nodes kept";
    }
}

// The first bucket ends at byte 48 and the second needs a multiple of 32, so bytes 48 to 63 belong
// to neither. They are written as zeros, which makes the whole buffer predictable.
TEST_F(StatebucketTest, GapsBetweenBucketsAreZeroed) {
    Append(0, &a, 16, 3, 0x11, kPoints);
    Append(0, &a, 32, 1, 0x22, kTriangles);
    bucket.Flush(&queue);
    const std::vector<uint8_t>& store = Buffer()->store;
    ASSERT_EQ(store.size(), 96u);
    EXPECT_EQ(std::vector<uint8_t>(store.begin(), store.begin() + 48), Bytes(48, 0x11));
    EXPECT_EQ(std::vector<uint8_t>(store.begin() + 48, store.begin() + 64), Bytes(16, 0));
    EXPECT_EQ(std::vector<uint8_t>(store.begin() + 64, store.end()), Bytes(32, 0x22));
}

// When the contents are lost on unmapping, the data is mapped and written again, four times at
// most: three losses still end well at the fourth map, while four or more leave the buffer without
// the data. The command is queued in the first attempt and stays queued in either case.
TEST_F(StatebucketTest, LostContentsAreWrittenAgainWithoutQueuingAgain) {
    struct Case {
        int losses;
        int maps;
        bool kept;
    } cases[] = {{0, 1, true}, {1, 2, true}, {3, 4, true}, {4, 4, false}, {6, 4, false}};
    for (const Case& c : cases) {
        queue.Reset();
        Append(0, &a, 16, 2, 0x5A, kPoints);
        Buffer()->loseContents = c.losses;
        Buffer()->maps = 0;
        bucket.Flush(&queue);
        EXPECT_EQ(Buffer()->maps, c.maps) << c.losses << " losses";
        EXPECT_EQ(queue.SortEntries().Count(), 1u) << c.losses << " losses: queued on the first attempt only";
        EXPECT_EQ(Buffer()->store == Bytes(32, 0x5A), c.kept) << c.losses << " losses";
        Buffer()->loseContents = 0;
    }
}

// After a failed map the vertices are dropped, not kept for a later try, so the second Flush has
// nothing to queue even though mapping would work again. The bucket's node itself remains.
TEST_F(StatebucketTest, AFailingMapQueuesNothingAndEmptiesTheBuckets) {
    Append(0, &a, 16, 2, 1, kPoints);
    Buffer()->failMaps = 1;
    bucket.Flush(&queue);
    EXPECT_EQ(queue.SortEntries().Count(), 0u);
    EXPECT_EQ(bucket.BucketCount(), 1u);
    EXPECT_TRUE(bucket.buckets.begin()->value.IsEmpty());
    bucket.Flush(&queue);
    EXPECT_EQ(queue.SortEntries().Count(), 0u) << "nothing left to draw afterwards";
}

// The missing buffer does not hold the data back: Flush empties the buckets here as well, so they
// cannot grow from frame to frame.
TEST_F(StatebucketTest, WithoutABufferNothingIsQueued) {
    bucket.ReleaseBuffer();
    Append(0, &a, 16, 2, 1, kPoints);
    bucket.Flush(&queue);
    EXPECT_EQ(queue.SortEntries().Count(), 0u);
    EXPECT_TRUE(bucket.buckets.begin()->value.IsEmpty());
}

TEST_F(StatebucketTest, SizesThatWouldWrapAreRefused) {
    uint8_t byte = 7;
    // Only one byte stands behind the pointer. A size worked out in 32 bits would look small
    // enough to accept, and copying 65,536 bytes in the second call would read far past it.
    bucket.Append(0, &a, layout, 0x10000, 0x10000, &byte, kPoints);   // 2^32 bytes: 0 in 32 bits
    bucket.Append(0, &a, layout, 0x10000, 0x10001, &byte, kPoints);   // 65,536 in 32 bits
    EXPECT_EQ(bucket.BucketCount(), 1u);
    EXPECT_TRUE(bucket.buckets.begin()->value.IsEmpty());
    // The other material would need a bucket of its own, so an unchanged count shows that the
    // stride is checked before a bucket is made. The oversized appends above did leave an empty
    // one.
    bucket.Append(0, &b, layout, 0, 5, &byte, kPoints);
    EXPECT_EQ(bucket.BucketCount(), 1u) << "stride 0 is ignored";

    // Nine full buckets pack past 16 MiB: a 0-byte buffer and nothing queued.
    std::vector<uint8_t> full(0x1FFFF0, 1);
    // Each bucket holds 0x1FFFF x 16 = 2,097,136 bytes. Eight of them come to 16,777,088, just
    // under 16 MiB (16,777,216); the ninth brings the total to 18,874,224.
    for (int32_t key = 0; key < 9; ++key)
        bucket.Append(key, &a, layout, 16, 0x1FFFF, full.data(), kPoints);
    bucket.Flush(&queue);
    EXPECT_EQ(Buffer()->size, 0u);
    EXPECT_EQ(queue.SortEntries().Count(), 0u);
}

// The limit is tested before the bucket is looked up, so at 65,535 buckets an append to one that
// exists is refused like an append that needs a new one. Reset is the way back to an empty set.
TEST_F(StatebucketTest, At65535BucketsEvenAnExistingBucketRefusesData) {
    uint8_t vertex[16] = {};
    // A count of 0 still makes a bucket, which fills the table without storing any vertices.
    for (int32_t key = 0; key < 65535; ++key)
        bucket.Append(key, &a, layout, 16, 0, vertex, kPoints);
    EXPECT_EQ(bucket.BucketCount(), 65535u);
    bucket.Append(65535, &a, layout, 16, 1, vertex, kPoints);
    bucket.Append(0, &a, layout, 16, 1, vertex, kPoints);
    EXPECT_EQ(bucket.BucketCount(), 65535u);
    bucket.Flush(&queue);
    EXPECT_EQ(queue.SortEntries().Count(), 0u);
    bucket.Reset();
    EXPECT_EQ(bucket.BucketCount(), 0u);
}

// Goes on to Execute and looks at the recorded draws. Key -1 is appended second but drawn first,
// so its two vertices lie at the start and the triangles follow at vertex 2, both with stride 16.
TEST_F(StatebucketTest, CommandsDrawTheirRangeFromStreamZeroWithTheirLayout) {
    TestMaterial blending(0x220111);
    Append(1, &blending, 16, 3, 1, kTriangles);
    Append(-1, &a, 16, 2, 2, kLines);
    bucket.Flush(&queue);
    queue.Sort();
    queue.Execute();
    std::vector<const RecordedCall*> draws = device->CallsOf(RecordedCall::kDrawArrays);
    ASSERT_EQ(draws.size(), 2u);
    struct Row {
        // The blend value comes from the material bound for the draw: the one given to the
        // constructor for blending, and the default for a.
        uint32_t primitive, first, count, blend;
    } rows[] = {{uint32_t(kLines), 0, 2, kBlend_Default}, {uint32_t(kTriangles), 2, 3, 0x220111}};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(draws[i]->args[0], rows[i].primitive) << "draw " << i;
        EXPECT_EQ(draws[i]->args[1], rows[i].first) << "draw " << i;
        EXPECT_EQ(draws[i]->args[2], rows[i].count) << "draw " << i;
        EXPECT_EQ(draws[i]->blend, rows[i].blend) << "draw " << i;
        EXPECT_EQ(draws[i]->streams[0].buffer, Buffer()) << "draw " << i;
        EXPECT_EQ(draws[i]->streams[0].stride, 16u) << "draw " << i;
        EXPECT_EQ(draws[i]->layout, layout) << "draw " << i;
    }
}

// The particle command carries a second stream buffer next to the packed vertices, and each queued
// copy of the template has to count its own reference to it.
TEST_F(StatebucketTest, TheParticleVariantQueues192ByteCommandsWithCountedStreams) {
    DrParticleStatebucket particles;
    EXPECT_EQ(particles.templateCommand.header.bucket, kBucket_None);
    particles.templateCommand.header.bucket = kBucket_Blended;
    particles.CreateBuffer(device);
    SharedRef second(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    // The field is a plain pointer, so assigning it counts nothing; the reference for the template
    // is added by hand on the next line.
    particles.templateCommand.streamBuffer = second.As<GrBuffer>();
    second.Get()->AddRef();   // the template's own reference
    uint8_t vertex[32] = {};
    particles.Append(0, &a, layout, 32, 1, vertex, kPoints);
    particles.Append(0, &b, layout, 32, 1, vertex, kPoints);
    particles.Flush(&queue);
    // One reference from second, one from the template and one for each of the two commands, which
    // exist because a and b fall into different buckets.
    EXPECT_EQ(second.Get()->RefCount(), 4) << "each command holds its copy";
    // Two commands of 192 bytes.
    EXPECT_EQ(queue.CommandBytes(), 384u);
    queue.Sort();
    const DrParticleStatebucket::Command* command =
        reinterpret_cast<const DrParticleStatebucket::Command*>(queue.CommandAt(uint32_t(queue.SortEntries()[0].word1 >> 48) * 16));
    EXPECT_EQ(command->part.header.bucket, kBucket_Blended);
    EXPECT_EQ(command->part.header.geometry, DrParticleStatebucket::Geometry());
    // Both sides are cast to the common base so that the addresses can be compared. The two kinds
    // of bucket must not share a geometry object, since their commands are laid out differently.
    EXPECT_NE(static_cast<DrGeometry*>(DrParticleStatebucket::Geometry()), static_cast<DrGeometry*>(DrStatebucket::Geometry()));
    EXPECT_EQ(command->draw.vertexCount, 1u);
    queue.Execute();
    EXPECT_EQ(device->CallsOf(RecordedCall::kDrawArrays).size(), 2u);
    // The commands keep their references through Execute; Reset gives them back, which leaves
    // second and the template.
    queue.Reset();
    EXPECT_EQ(second.Get()->RefCount(), 2) << "the frame's copies released by Reset";
}

TEST(DrStatebucket, TypeNames) {
    DrStatebucket* bucket = new DrStatebucket();
    // The reference takes over the new object, so the plain pointer stays good until the end of
    // the test.
    SharedRef ref(bucket);
    EXPECT_STREQ(bucket->TypeName().Chars(), "DrStatebucket");
    EXPECT_STREQ(DrStatebucket::Geometry()->TypeName().Chars(), "DrStatebucketTemplate::PrivateGeometryType");
    // Both geometries report the same type name, so the name cannot tell them apart; their
    // addresses can.
    EXPECT_STREQ(DrParticleStatebucket::Geometry()->TypeName().Chars(), "DrStatebucketTemplate::PrivateGeometryType");
}

// Checks the recording device itself, since other tests lean on its answers. Locations are given
// in the order in which the linked shaders declare their uniforms: tint appears in both and counts
// once, and its array of two still takes one location, so tex0 gets 2.
TEST_F(RecordingDeviceTest, RecordingProgramsAnswerTheUniformsTheirTextDeclares) {
    EXPECT_STREQ(device->TypeName().Chars(), "GrDeviceGl3");
    EXPECT_EQ(device->caps.flags, kCaps_Shaders);
    SharedRef vertex(device->NewShader(kStage_Vertex));
    SharedRef fragment(device->NewShader(kStage_Fragment));
    vertex.As<GrShader>()->Compile("uniform mat4 transform;\nuniform vec4 tint[2];\nvoid main() {}", "", "140");
    // The comment at the end holds a word that merely begins with "uniform". It must not be taken
    // for a declaration, which the lookup of "uniformity" below confirms.
    fragment.As<GrShader>()->Compile("uniform vec4 tint[2];\nuniform sampler2D tex0; // a uniformity\n", "", "140");
    SharedRef program(device->NewProgram());
    GrProgram* linked = program.As<GrProgram>();
    linked->Attach(vertex.As<GrShader>());
    linked->Attach(fragment.As<GrShader>());
    linked->Link();
    EXPECT_TRUE(linked->IsLinked());
    struct Row {
        const char* name;
        int32_t location;
    } rows[] = {{"transform", 0}, {"tint", 1}, {"tex0", 2}, {"uniformity", -1}, {"main", -1}};
    for (const Row& row : rows)
        EXPECT_EQ(linked->UniformLocation(row.name), row.location) << row.name;
    // The program is set first because the uniform calls name only a location; the log entry then
    // records which program received the values.
    device->SetProgram(linked);
    const float values[4] = {1, 2, 3, 4};
    device->SetUniformVec4Array(1, 1, values);
    device->SetUniformInt(-1, 5);
    // A single entry also shows that compiling, linking and setting the program leave nothing in
    // the log.
    ASSERT_EQ(device->log.size(), 1u) << "location -1 is ignored";
    EXPECT_EQ(device->log[0].program, linked);
    EXPECT_EQ(device->log[0].data, std::vector<float>(values, values + 4));
}
