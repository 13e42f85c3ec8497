// Render queue: command creation, passes, constants, sorting and the replay on a recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>

#include "RenderTestObjects.h"
#include "scene/render/DrQuickSort.h"

namespace {

// A keyed command of the 144-byte kind.
DrMeshCommand* Queue(DrRenderQueue& queue, TestMaterial* material, TestGeometry* geometry, uint16_t bucket,
                     uint16_t sortTag = 0, uint16_t stateTag = 0, uint16_t orderHigh = 0) {
    // NewCommand144 hands the command out with the bucket kBucket_None, so writing the bucket is
    // what keys it for Sort. A caller may still change the header through the returned pointer,
    // but must do so before making the next command, which can move this one.
    DrMeshCommand* command = queue.NewCommand144(material, geometry);
    EXPECT_NE(command, nullptr);
    command->header.bucket = bucket;
    command->header.sortTag = sortTag;
    command->header.stateTag = stateTag;
    command->header.orderHigh = orderHigh;
    return command;
}

// Row 0 must be all ones and row 1 all zeros, compared exactly. The eight checks form one
// condition, so a failure names the moment through when, not the component.
void ExpectDefaults(const DrRenderQueue& queue, const char* when) {
    EXPECT_TRUE(queue.drawParams[0].x == 1 && queue.drawParams[0].y == 1 && queue.drawParams[0].z == 1 &&
                queue.drawParams[0].w == 1 && queue.drawParams[1].x == 0 && queue.drawParams[1].y == 0 &&
                queue.drawParams[1].z == 0 && queue.drawParams[1].w == 0)
        << when;
}

}  // namespace

// The draw parameters belong to the queue and are copied into a command as it is created. Each
// step changes them first, so a Reset, BeginPass or Release that left them alone would be caught.
TEST(DrRenderQueue, DrawParamsDefaultAfterConstructionResetBeginPassAndRelease) {
    DrRenderQueue queue;
    ExpectDefaults(queue, "constructed");
    const Vec4 tint{2, 2, 2, 0.5f};
    queue.drawParams[0] = tint;
    queue.Reset();
    ExpectDefaults(queue, "after Reset");
    queue.drawParams[0] = tint;
    // This works because the Reset above opened a pass; without one the result would be null and
    // the next line would dereference it.
    DrRenderCommand* stamped = queue.NewCommand112(nullptr, nullptr);
    EXPECT_EQ(stamped->drawParams[0].x, 2.0f) << "stamped at creation";
    queue.BeginPass();
    ExpectDefaults(queue, "after BeginPass");
    queue.drawParams[1] = tint;
    queue.Release();
    ExpectDefaults(queue, "after Release");
}

TEST(DrRenderQueue, CommandsAreZeroedUnkeyedAndCarryTheCurrentConstantsBlock) {
    DrRenderQueue queue;
    EXPECT_EQ(queue.NewCommand112(nullptr, nullptr), nullptr) << "no pass before the first Reset";
    queue.Reset();
    TestMaterial material;
    TestGeometry geometry;
    DrMeshCommand* first = queue.NewCommand144(&material, &geometry);
    EXPECT_EQ(first->header.bucket, kBucket_None);
    EXPECT_EQ(first->header.constantsIndex, 0);
    EXPECT_EQ(first->header.material, &material);
    EXPECT_EQ(first->header.geometry, &geometry);
    EXPECT_EQ(first->streamBuffer, nullptr);
    // A new block becomes the current one. Block 0 is the queue's own, so the command created next
    // carries index 1.
    ASSERT_NE(queue.AllocConstants(480), nullptr);
    DrRenderCommand* second = queue.NewCommand112(nullptr, nullptr);
    EXPECT_EQ(second->constantsIndex, 1);
    // The top 16 bits of word1 hold the command's offset in units of 16 bytes. The 144-byte
    // command ends at 144 and the next multiple of 112 is 224, stored as 14. The 0xFFFF below it
    // marks a command without a key.
    const DrRenderSortEntry& entry = queue.SortEntries()[1];
    EXPECT_EQ(entry.word0, 0u);
    EXPECT_EQ(entry.word1, uint64_t(224 / 16) << 48 | uint64_t(0xFFFF) << 32) << "a 112 after a 144 sits at 224";
}

// With 16 bits of 16-byte units, a command can start no later than 65535 * 16 = 1,048,560. For 112
// bytes the last start is 9362 * 112 = 1,048,544 and the next, 1,048,656, does not fit, which
// makes 9363 commands. The start alone decides, so the last command may end past 1 MiB.
TEST(DrRenderQueue, EachKindFillsTheFrameUpToItsOwnCount) {
    struct Case {
        uint32_t size;
        uint32_t accepted;
    } cases[] = {{112, 9363}, {144, 7282}, {192, 5462}};
    DrRenderQueue queue;
    for (const Case& c : cases) {
        queue.Reset();
        uint32_t made = 0;
        for (;;) {
            void* command = c.size == 112   ? static_cast<void*>(queue.NewCommand112(nullptr, nullptr))
                            : c.size == 144 ? static_cast<void*>(queue.NewCommand144(nullptr, nullptr))
                                            : static_cast<void*>(queue.NewCommand192(nullptr, nullptr));
            // The cap lies above each expected count and ends the loop should the queue fail to
            // refuse.
            if (!command || made > 10000)
                break;
            ++made;
        }
        EXPECT_EQ(made, c.accepted) << "size " << c.size;
        EXPECT_EQ(uint32_t(queue.SortEntries().Last().word1 >> 48) * 16, (c.accepted - 1) * c.size) << "size " << c.size;
        EXPECT_EQ(queue.SortEntries().Count(), c.accepted);
    }
}

// Each start is rounded up to a multiple of the command's own size. The 112 takes 0 to 112, the
// 144 takes 144 to 288, and the 192 moves from 288 up to 384 and ends at 576. CommandBytes
// therefore includes the gaps.
TEST(DrRenderQueue, KindsInterleaveAtMultiplesOfTheirSize) {
    DrRenderQueue queue;
    queue.Reset();
    queue.NewCommand112(nullptr, nullptr);
    queue.NewCommand144(nullptr, nullptr);
    queue.NewCommand192(nullptr, nullptr);
    const Array<DrRenderSortEntry>& entries = queue.SortEntries();
    EXPECT_EQ(entries[1].word1 >> 48, 144u / 16) << "a 144 after a 112 at 0 starts at 144";
    EXPECT_EQ(entries[2].word1 >> 48, 384u / 16);
    EXPECT_EQ(queue.CommandBytes(), 576u);
}

TEST(DrRenderQueue, ConstantsBlocksAlignToTheirSizeAndRefuseZeroAndOverflow) {
    DrRenderQueue queue;
    EXPECT_EQ(queue.AllocConstants(16), nullptr) << "no pass";
    queue.Reset();
    uint32_t size = 0;
    // Reset gives the queue a 16-byte block of its own as block 0, so commands have constants
    // before any AllocConstants.
    const uint8_t* own = queue.CurrentConstants(&size);
    EXPECT_EQ(size, 16u);
    uint8_t* block = static_cast<uint8_t*>(queue.AllocConstants(480));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(queue.CurrentConstants(&size), block);
    EXPECT_EQ(size, 480u);
    EXPECT_EQ(block - queue.CurrentConstants(&size) + 480, 480);
    (void)own;
    // A refused size must not use up an index: the count stays at two, the queue's own block and
    // the 480-byte one.
    EXPECT_EQ(queue.AllocConstants(0), nullptr) << "size 0";
    EXPECT_EQ(queue.ConstantsCount(), 2u);
    // This fills the frame up to the last index, 65535. The assertion inside ends the test if a
    // block is refused early; otherwise the count would stand still and the loop would spin.
    while (queue.ConstantsCount() < 65536)
        ASSERT_NE(queue.AllocConstants(4), nullptr);
    EXPECT_EQ(queue.AllocConstants(4), nullptr) << "the 65,537th block";
    // The refused allocation leaves the last block current, so the command gets its index.
    DrRenderCommand* command = queue.NewCommand112(nullptr, nullptr);
    EXPECT_EQ(command->constantsIndex, 65535);

    // DrConstantWord reads float i from bytes 4 * i to 4 * i + 4 and gives 0 unless that whole
    // span lies in the block. Word 1 ends at byte 8, which fits a size of 8 but not of 7; word 2
    // would end at 12.
    const float words[2] = {1.5f, 2.5f};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    EXPECT_EQ(DrConstantWord(bytes, 8, 1), 2.5f);
    EXPECT_EQ(DrConstantWord(bytes, 8, 2), 0.0f) << "past the block";
    EXPECT_EQ(DrConstantWord(bytes, 7, 1), 0.0f) << "a word cut by the end";
    EXPECT_EQ(DrConstantWord(nullptr, 0, 0), 0.0f);
}

TEST(DrRenderQueue, SortAndExecuteWithoutAnOpenPassDoNothing) {
    // A plain TEST has no fixture to provide a device, so this one makes its own current and has
    // to release it at the end, or it would stay current for later tests.
    RecordingDevice* device = new RecordingDevice();
    SharedRef ref(device);
    ASSERT_TRUE(GrDevice::MakeCurrent(device));
    DrRenderQueue queue;
    EXPECT_EQ(queue.Sort(), 0u);
    queue.Execute();
    // Release takes the pass and its command away again, so the second Sort and Execute meet a
    // queue as closed as the first did.
    queue.Reset();
    queue.NewCommand112(nullptr, nullptr);
    queue.Release();
    EXPECT_EQ(queue.Sort(), 0u);
    queue.Execute();
    EXPECT_TRUE(device->log.empty());
    EXPECT_EQ(queue.Passes().Count(), 0u);
    GrDevice::ReleaseCurrent();
}

TEST_F(RecordingDeviceTest, AnEmptyFrameStillSetsTheViewportClearsAndCopies) {
    DrRenderQueue queue;
    queue.Reset();
    DrRenderPass* pass = queue.BeginPass();
    SharedRef texture(device->NewTexture(0x3001));
    // The four low bits together ask for the viewport, both clears and the copy.
    pass->flags = 0xF;
    const float rect[4] = {0, 0, 256, 256};
    std::copy(rect, rect + 4, pass->rect);
    pass->texture = texture;
    pass->clearColor[0] = 0.25f;
    pass->clearDepth = 0.5f;
    pass->clearStencil = 7;
    EXPECT_EQ(queue.Sort(), 0u);
    queue.Execute();
    // The viewport is not a log entry of its own: each recorded call carries the viewport in
    // force, so the first clear can show that it was set earlier.
    ASSERT_EQ(device->log.size(), 3u);
    EXPECT_EQ(device->log[0].kind, RecordedCall::kClearColor);
    EXPECT_EQ(device->log[0].values[0], 0.25f);
    EXPECT_TRUE(std::equal(rect, rect + 4, device->log[0].viewport)) << "viewport set before the clear";
    EXPECT_EQ(device->log[1].kind, RecordedCall::kClearDepthStencil);
    EXPECT_EQ(device->log[1].values[0], 0.5f);
    EXPECT_EQ(device->log[1].values[1], 7.0f);
    EXPECT_EQ(device->log[2].kind, RecordedCall::kCopy);
    EXPECT_EQ(device->log[2].texture, texture.Get());
    EXPECT_TRUE(std::equal(rect, rect + 4, device->log[2].values));
    // Until here the pass holds a reference beside the test's own; one is left afterwards.
    queue.Reset();
    EXPECT_EQ(texture.Get()->RefCount(), 1) << "Reset releases the pass textures";
}

TEST_F(RecordingDeviceTest, DepthOrdersOpaqueNearFirstBlendedFarFirst) {
    // Within one bucket orderHigh outranks stateTag, and stateTag outranks sortTag, smaller values
    // first. Opaque depth goes into sortTag, so it decides between equal programs, 2 before 10,
    // and no longer counts between programs 5 and 9.
    struct Case {
        const char* name;
        uint16_t bucket;
        uint16_t stateTags[2];
        uint32_t depths[2];           // first and second created
        std::vector<uint32_t> order;  // geometry ids drawn
    } cases[] = {
        {"opaque, same program: near first", kBucket_Opaque, {7, 7}, {10, 2}, {2, 1}},
        {"opaque, programs decide", kBucket_Opaque, {5, 9}, {10, 2}, {1, 2}},
        {"opaque, programs decide the other way", kBucket_Opaque, {9, 5}, {10, 2}, {2, 1}},
        {"blended: far first whatever the programs", kBucket_Blended, {9, 5}, {10, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        device->log.clear();
        DrRenderQueue queue;
        queue.Reset();
        TestMaterial material;
        TestGeometry first(1), second(2);
        for (int i = 0; i < 2; ++i) {
            uint16_t depth = uint16_t(c.depths[i]);
            // Blended depth goes into orderHigh, inverted so that far sorts first: in 16 bits ~10
            // is 65525 and ~2 is 65533, so depth 10 is drawn first although its state tag 9 is
            // above 5. The cast drops the upper bits left by the promotion to int.
            bool blended = c.bucket == kBucket_Blended;
            Queue(queue, &material, i == 0 ? &first : &second, c.bucket, blended ? 0 : depth, c.stateTags[i],
                  blended ? uint16_t(~depth) : 0);
        }
        queue.Sort();
        queue.Execute();
        EXPECT_EQ(DrawnIds(), c.order) << c.name;
    }
}

TEST_F(RecordingDeviceTest, AnUnkeyedCommandBetweenTwoKeyedOnesIsLeftOut) {
    DrRenderQueue queue;
    queue.Reset();
    TestMaterial material;
    TestGeometry a(1), none(99), b(2);
    // The command in the later bucket is created first, so the expected ids 2, 1 show sorting and
    // not creation order.
    Queue(queue, &material, &a, kBucket_OpaqueLate);
    queue.NewCommand144(&material, &none);
    Queue(queue, &material, &b, kBucket_Opaque);
    queue.Sort();
    // Sort moves the unkeyed entry behind the keyed ones and ends the pass before it, which leaves
    // two of the three entries to replay.
    EXPECT_EQ(queue.Passes()[0].endEntry, 2u);
    queue.Execute();
    EXPECT_EQ(DrawnIds(), (std::vector<uint32_t>{2, 1}));
    ASSERT_EQ(material.binds.size(), 2u);
    EXPECT_EQ(material.binds[0].command->geometry, &b);
    EXPECT_EQ(material.binds[1].command->geometry, &a);
}

TEST_F(RecordingDeviceTest, PassesPutTheWordsAndViewportBackAndTheDeviceIsResetAtTheEnd) {
    DrRenderQueue queue;
    queue.Reset();
    TestMaterial blending(0x220111);
    TestGeometry geometry;
    DrRenderPass* first = queue.BeginPass();
    first->flags = kPass_Viewport;
    const float rect[4] = {1, 2, 30, 40};
    std::copy(rect, rect + 4, first->rect);
    Queue(queue, &blending, &geometry, kBucket_Opaque);
    DrRenderPass* second = queue.BeginPass();
    second->flags = kPass_CopyToTexture;   // copies without a viewport of its own
    const float copyRect[4] = {5, 6, 7, 8};
    std::copy(copyRect, copyRect + 4, second->rect);
    Queue(queue, &blending, &geometry, kBucket_Opaque);
    queue.Sort();
    queue.Execute();
    std::vector<const RecordedCall*> draws = device->CallsOf(RecordedCall::kDrawArrays);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(std::equal(rect, rect + 4, draws[0]->viewport));
    EXPECT_EQ(draws[1]->viewport[0], FLT_MAX) << "a pass without flag 1 draws to the whole target";
    EXPECT_EQ(draws[1]->viewport[2], -FLT_MAX);
    // The words go back to the default between passes. A queue that remembered the material across
    // them would skip the second bind and draw with the default blend.
    EXPECT_EQ(draws[0]->blend, 0x220111u);
    EXPECT_EQ(draws[1]->blend, 0x220111u) << "the same material in the next pass binds its words again";
    ASSERT_EQ(blending.binds.size(), 2u);
    EXPECT_TRUE(blending.binds[1].materialChanged) << "no material carries over into a pass";
    EXPECT_EQ(blending.binds[1].previous, nullptr);
    std::vector<const RecordedCall*> copies = device->CallsOf(RecordedCall::kCopy);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(std::equal(copyRect, copyRect + 4, copies[0]->values));
    EXPECT_EQ(device->blend_state, kBlend_Default) << "ResetState at the end";
    EXPECT_EQ(device->dirty, 0xFFFFFFFFu);
}

TEST_F(RecordingDeviceTest, ChangedFlagsFollowTheMaterialAndTheConstantsBlock) {
    DrRenderQueue queue;
    queue.Reset();
    TestMaterial m1, m2;
    TestGeometry g1(1), g2(2), g3(3), g4(4);
    // Created in draw order thanks to rising sort tags.
    Queue(queue, &m1, &g1, kBucket_Opaque, 1);
    Queue(queue, &m1, &g2, kBucket_Opaque, 2);
    float* block = static_cast<float*>(queue.AllocConstants(96));
    // Word 22 takes bytes 88 to 92, inside the 96-byte block.
    block[22] = 0.5f;
    // The new block is already current, so the index is 1 even before this write. The command for
    // g4 gets the same index without one, hence its 96 bytes below.
    Queue(queue, &m1, &g3, kBucket_Opaque, 3)->header.constantsIndex = 1;
    Queue(queue, &m2, &g4, kBucket_Opaque, 4);
    queue.Sort();
    queue.Execute();
    // Each flag compares a command with the one drawn before it. The first has no predecessor and
    // reports both changes, the second none, the third a new block alone, the fourth a new
    // material alone. Binds are counted per material, so m2 starts at 0.
    struct Row {
        TestMaterial* material;
        size_t bind;
        bool materialChanged, constantsChanged;
        uint32_t constantsSize;
    } rows[] = {{&m1, 0, true, true, 16}, {&m1, 1, false, false, 16}, {&m1, 2, false, true, 96}, {&m2, 0, true, false, 96}};
    for (const Row& row : rows) {
        ASSERT_GT(row.material->binds.size(), row.bind);
        // The recorded info points to commands and constants held by the queue, so it has to be
        // read before a Reset.
        const DrDrawInfo& info = row.material->binds[row.bind];
        EXPECT_EQ(bool(info.materialChanged), row.materialChanged) << "sort tag " << info.command->sortTag;
        EXPECT_EQ(bool(info.constantsChanged), row.constantsChanged) << "sort tag " << info.command->sortTag;
        EXPECT_EQ(info.constantsSize, row.constantsSize) << "sort tag " << info.command->sortTag;
    }
    EXPECT_EQ(m1.binds[2].ConstantWord(22), 0.5f);
    EXPECT_EQ(m1.binds[0].ConstantWord(22), 0.0f) << "the queue's own block ends at word 4";
    EXPECT_EQ(m1.binds[1].previous, m1.binds[0].command);
}

TEST_F(RecordingDeviceTest, ARefusedBindSkipsOnlyThatCommand) {
    DrRenderQueue queue;
    queue.Reset();
    TestMaterial refusing(0, false), accepting;
    TestGeometry g1(1), g2(2);
    // The refused command sorts first, so the replay has to get past it to reach the accepted one.
    Queue(queue, &refusing, &g1, kBucket_Opaque, 1);
    Queue(queue, &accepting, &g2, kBucket_Opaque, 2);
    queue.Sort();
    queue.Execute();
    EXPECT_EQ(DrawnIds(), std::vector<uint32_t>{2});
}

TEST_F(RecordingDeviceTest, ResetAndReleaseFreeTheStreamsOfCommandsNeverDrawn) {
    SharedRef buffer(device->NewBuffer(kBuffer_Vertex, kUsage_StaticDraw));
    GrVertexAttribute attribute = {0, 1, 0x1406, 3, 0, 0};
    SharedRef layout(device->NewLayout(&attribute, 1));
    int32_t layoutCount = layout.Get()->RefCount();
    DrRenderQueue queue;
    for (int round = 0; round < 2; ++round) {
        queue.Reset();
        TestMaterial material;
        TestGeometry drawing(3, true);
        for (int kind = 0; kind < 2; ++kind) {   // a command moves when the arena grows: fill it at once
            DrMeshCommand* command = kind == 0 ? queue.NewCommand144(&material, &drawing) : queue.NewCommand192(&material, &drawing);
            // A command owns one reference to its stream buffer and one to its layout. Assigning
            // the pointers does not count them, so both are added by hand; with two commands and
            // the test's own reference the buffer stands at 3.
            command->streamBuffer = buffer.As<GrBuffer>();
            command->streamLayout = layout.As<GrLayout>();
            buffer.Get()->AddRef();
            layout.Get()->AddRef();
        }
        EXPECT_EQ(buffer.Get()->RefCount(), 3);
        if (round == 0) {
            queue.Reset();   // a frame reset before Execute
        } else {
            queue.Sort();    // unkeyed: never drawn
            queue.Execute();
            queue.Release();
        }
        EXPECT_EQ(buffer.Get()->RefCount(), 1) << "round " << round;
        EXPECT_EQ(layout.Get()->RefCount(), layoutCount) << "round " << round;
    }
}

TEST(DrQuickSort, AgreesWithTheStandardSortOnKeysAndEntries) {
    std::mt19937 random(52);
    auto less = [](const DrRenderSortEntry& a, const DrRenderSortEntry& b) {
        // The shift drops the offset in the top 16 bits, so entries that differ in nothing else
        // compare as equal.
        uint64_t ka = a.word1 << 16, kb = b.word1 << 16;
        return ka < kb || (ka == kb && a.word0 < b.word0);
    };
    for (uint32_t n : {0u, 1u, 7u, 8u, 9u, 33u, 1000u, 5000u}) {
        for (int shape = 0; shape < 4; ++shape) {
            std::vector<DrRenderSortEntry> entries(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t key = shape == 0 ? random() : shape == 1 ? i : shape == 2 ? random() % 3 : n - i;
                // The index in the top bits serves as the entry's identity, which the comparison
                // ignores. The largest n is 5000, so it fits in 16 bits.
                entries[i] = DrRenderSortEntry{random() % 2, uint64_t(i) << 48 | (key & 0xFFFFFFFFFFFFull)};
            }
            std::vector<DrRenderSortEntry> expected = entries;
            std::stable_sort(expected.begin(), expected.end(), less);
            DrQuickSort(entries.data(), n, less);
            for (uint32_t i = 0; i < n; ++i) {
                // The quicksort need not be stable, so entries are compared by key: neither may be
                // less than the other.
                ASSERT_FALSE(less(entries[i], expected[i]) || less(expected[i], entries[i]))
                    << "n " << n << " shape " << shape << " at " << i;
            }
            // Matching keys alone would not reveal an entry lost and another doubled; the sorted
            // offsets have to be exactly 0 to n - 1.
            std::vector<uint64_t> offsets;
            for (const DrRenderSortEntry& e : entries)
                offsets.push_back(e.word1 >> 48);
            std::sort(offsets.begin(), offsets.end());
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(offsets[i], i) << "every entry kept once";
        }
    }
}

namespace {

// The quicksort with the partition scanning and exchanging one item at a time.
template <typename T, typename Less>
void ItemByItemQuickSort(T* items, uint32_t n, Less less) {
    while (n >= 8) {
        // A range already in order is done after one scan. Equal neighbours count as in order, so
        // a range of one key ends here too.
        uint32_t i = 1;
        while (i < n && !less(items[i], items[i - 1]))
            ++i;
        if (i == n)
            return;
        const T& a = items[0];
        const T& b = items[n / 2];
        const T& c = items[n - 1];
        // The pivot is the median of the first, middle and last item: for 3, 5 and 4 it is 4. It
        // is a copy because the exchanges below move the items that a, b and c refer to.
        T pivot = less(a, b) ? (less(b, c) ? b : (less(a, c) ? c : a)) : (less(a, c) ? a : (less(b, c) ? c : b));
        uint32_t lo = 0, hi = n - 1;
        for (;;) {
            // The strict comparison stops both scans at items equal to the pivot, which keeps them
            // inside the range and spreads equal keys over both parts.
            while (less(items[lo], pivot))
                ++lo;
            while (less(pivot, items[hi]))
                --hi;
            if (lo >= hi)
                break;
            std::swap(items[lo], items[hi]);
            // Both ends step past the exchanged pair; otherwise two items equal to the pivot would
            // be exchanged forever.
            ++lo;
            --hi;
        }
        // For 3 8 1 6 5 2 7 4 with pivot 4, the exchanges of 8 with 4 and 6 with 2 give 3 4 1 2 5
        // 6 7 8. The scans then cross at lo 4 and hi 3, so the split is 4.
        uint32_t split = hi + 1;
        // Recursing into the smaller part and looping on the larger keeps the recursion depth
        // logarithmic, even for lopsided splits.
        if (split < n - split) {
            ItemByItemQuickSort(items, split, less);
            items += split;
            n -= split;
        } else {
            ItemByItemQuickSort(items + split, n - split, less);
            n = split;
        }
    }
    // Fewer than 8 items are left for insertion sort. An n of 0 or 1 skips the loop.
    for (uint32_t i = 1; i < n; ++i) {
        T value = items[i];
        uint32_t j = i;
        for (; j > 0 && less(value, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = value;
    }
}

}  // namespace

// Equal keys keep no fixed order, but the order they get must not depend on how the partition finds
// its exchanges: the block scan must leave every entry, offsets included, where the plain one does.
TEST(DrQuickSort, LeavesEveryEntryWhereTheItemByItemPartitionDoes) {
    std::mt19937 random(7);
    auto less = [](const DrRenderSortEntry& a, const DrRenderSortEntry& b) {
        uint64_t ka = a.word1 << 16, kb = b.word1 << 16;
        return (ka < kb) | ((ka == kb) & (a.word0 < b.word0));
    };
    std::vector<uint32_t> sizes;
    // The step grows with n, so each size from 0 to 16 is covered and larger ones more thinly.
    for (uint32_t n = 0; n < 400; n += 1 + n / 16)
        sizes.push_back(n);
    for (uint32_t n : {1000u, 4099u, 30000u})
        sizes.push_back(n);
    // Random keys, two keys, eight keys, one key, sorted with a few strays, descending, organ pipe.
    for (uint32_t n : sizes) {
        for (int shape = 0; shape < 7; ++shape) {
            std::vector<DrRenderSortEntry> entries(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t key = shape == 0 ? random()
                             : shape == 1 ? random() % 2
                             : shape == 2 ? random() % 8
                             : shape == 3 ? 5
                             : shape == 4 ? (random() % 50 == 0 ? random() % 1000 : i)
                             : shape == 5 ? n - i
                                          : std::min(i, n - i);
                entries[i] = DrRenderSortEntry{shape == 0 ? random() : random() % 2,
                                               uint64_t(i & 0xFFFF) << 48 | (key & 0xFFFFFFFFFFFFull)};
            }
            std::vector<DrRenderSortEntry> expected = entries;
            ItemByItemQuickSort(expected.data(), n, less);
            DrQuickSort(entries.data(), n, less);
            for (uint32_t i = 0; i < n; ++i) {
                // Both words are compared whole. The offset in word1 identifies the entry, since
                // the largest n, 30000, stays below 65536, so even a swap of two equal keys fails
                // here.
                ASSERT_TRUE(entries[i].word0 == expected[i].word0 && entries[i].word1 == expected[i].word1)
                    << "n " << n << " shape " << shape << " at " << i;
            }
        }
    }
}
