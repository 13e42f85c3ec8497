// The device state without an API: defaults, setters and dirty bits, the budget, statistics, rounding
// and the per-thread current device.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <limits>
#include <thread>

#include "core/EngineTeardown.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"

namespace {

// Checks a fresh device's fields, then changes many of them to see which ones ResetState puts
// back. Some are written directly because the fields are public, which skips the setters' marking.
TEST(GrDeviceState, ConstructionAndResetGiveTheDefaults) {
    SharedRef ref(new GrDevice());
    GrDevice& d = *ref.As<GrDevice>();
    EXPECT_STREQ(d.TypeName().Chars(), "GrDevice");
    const SysPixelFormatRequest format = {0, 24, 8, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&d.pixel_format, &format, sizeof format), 0);
    EXPECT_EQ(d.window, nullptr);
    EXPECT_EQ(d.caps.flags, 0);
    EXPECT_EQ(d.blend_state, 0x3C220110u);
    EXPECT_EQ(d.coverage, 1.0f);
    EXPECT_EQ(d.raster_state, 12u);
    EXPECT_EQ(d.depth_state, 0x0000FFFF001C01C6ull);
    EXPECT_EQ(d.dirty, 0xFFFFFFFFu);
    EXPECT_EQ(d.primitive_budget, 0xFFFFFFFFu);
    EXPECT_EQ(d.frame_number, 0u);

    SharedRef buffer(new TestBuffer()), texture(new GrTexture()), program(new TestProgram());
    // ResetState takes the size of the viewport and scissor from the window rectangle, so a size
    // is given here to tell the result from zeros.
    d.window_rect[2] = 640;
    d.window_rect[3] = 480;
    d.SetIndexBuffer(buffer.As<GrBuffer>());
    d.SetVertexBuffer(2, buffer.As<GrBuffer>(), 8, 32);
    d.SetTexture(5, texture.As<GrTexture>());
    d.SetProgram(program.As<GrProgram>());
    d.SetBlendState(0x3C220629);
    d.coverage = 0.5f;
    // Set to 0 last, after the setters have left their marks, so the full mask found after the
    // reset must come from ResetState.
    d.dirty = 0;
    d.primitive_budget = 7;
    d.stats.draws = 3;
    // One reference is held by the test, one by the index buffer binding and one by stream 2. The
    // device counts each binding separately, even for the same object.
    EXPECT_EQ(buffer->RefCount(), 3);
    d.ResetState();
    EXPECT_EQ(buffer->RefCount(), 1);
    EXPECT_EQ(texture->RefCount(), 1);
    EXPECT_EQ(program->RefCount(), 1);
    EXPECT_EQ(d.streams[2].offset, 0u);
    EXPECT_EQ(d.streams[2].stride, 0u);
    EXPECT_EQ(d.blend_state, 0x3C220110u);
    EXPECT_EQ(d.coverage, 1.0f);
    const float rect[4] = {0, 0, 640, 480};
    EXPECT_EQ(std::memcmp(d.viewport, rect, sizeof rect), 0);
    EXPECT_EQ(std::memcmp(d.scissor, rect, sizeof rect), 0);
    EXPECT_EQ(d.dirty, 0xFFFFFFFFu);
    EXPECT_EQ(d.primitive_budget, 7u) << "budget, statistics and frame number stay";
    EXPECT_EQ(d.stats.draws, 3u);
}

// Each setter must mark its own bit and nothing else, and must do nothing when the value is
// already set. A missing mark would leave the API with stale state; an extra one costs a needless
// rebind.
TEST(GrDeviceState, SettersMarkExactlyWhatChanged) {
    SharedRef ref(new GrDevice());
    GrDevice& d = *ref.As<GrDevice>();
    SharedRef a(new TestBuffer()), b(new TestBuffer()), t(new GrTexture()), p(new TestProgram());
    const GrVertexAttribute attribute = {0, 0, kType_Float, 3, 0, 0};
    SharedRef layout(new GrLayout(&attribute, 1));
    const float rect[4] = {1, 2, 3, 4};
    struct Row {
        const char* name;
        std::function<void()> set;
        uint32_t bit;
    };
    // Streams and texture units have one bit each: 0x2 shifted by the stream, so stream 3 gives
    // 0x10, and 0x40 shifted by the unit, so unit 5 gives 0x800. A changed offset or stride marks
    // the stream even when its buffer stays null. A row's value has to differ from the device's
    // present one, or its first call would mark nothing.
    const Row rows[] = {
        {"index buffer", [&] { d.SetIndexBuffer(a.As<GrBuffer>()); }, 0x1},
        {"stream 0 buffer", [&] { d.SetVertexBuffer(0, a.As<GrBuffer>(), 0, 0); }, 0x2},
        {"stream 3 stride", [&] { d.SetVertexBuffer(3, nullptr, 0, 12); }, 0x10},
        {"stream 1 offset", [&] { d.SetVertexBuffer(1, nullptr, 4, 0); }, 0x4},
        {"layout", [&] { d.SetLayout(layout.As<GrLayout>()); }, 0x20},
        {"texture unit 0", [&] { d.SetTexture(0, t.As<GrTexture>()); }, 0x40},
        {"texture unit 5", [&] { d.SetTexture(5, t.As<GrTexture>()); }, 0x800},
        {"program", [&] { d.SetProgram(p.As<GrProgram>()); }, 0x1000},
        {"blend", [&] { d.SetBlendState(0x3C220211); }, 0x4000},
        {"raster", [&] { d.SetRasterState(4); }, 0x8000},
        {"viewport", [&] { d.SetViewport(rect); }, 0x10000},
        {"scissor", [&] { d.SetScissor(rect); }, 0x20000},
        {"depth", [&] { d.SetDepthState(0x1C01C4); }, 0x40000},
    };
    // The device is not reset between rows, so bindings pile up. At the end buffer a is held by
    // the test, the index binding and stream 0, and the texture by the test and two units; the
    // counts further down build on that.
    for (const Row& r : rows) {
        d.dirty = 0;
        r.set();
        EXPECT_EQ(d.dirty, r.bit) << r.name;
        // Taken after the first call and compared after the second, to catch a setter that adds a
        // reference for an object it already holds.
        int32_t counts[4] = {a->RefCount(), t->RefCount(), p->RefCount(), layout->RefCount()};
        d.dirty = 0;
        r.set();   // the same value again: no bit, no reference
        EXPECT_EQ(d.dirty, 0u) << r.name << " again";
        int32_t again[4] = {a->RefCount(), t->RefCount(), p->RefCount(), layout->RefCount()};
        EXPECT_EQ(std::memcmp(counts, again, sizeof counts), 0) << r.name << " again";
    }
    // Replacing an object takes the new reference and gives back the old one.
    d.SetIndexBuffer(b.As<GrBuffer>());
    EXPECT_EQ(a->RefCount(), 2) << "still in stream 0";
    EXPECT_EQ(b->RefCount(), 2);
    // Streams above 3 and units above 5 are ignored.
    d.dirty = 0;
    // Stream 4 is the first index past the end, and 0xFFFFFFFF would look like -1 to a signed
    // comparison. The unchanged counts show that no reference is taken for an ignored index.
    d.SetVertexBuffer(4, a.As<GrBuffer>(), 0, 0);
    d.SetVertexBuffer(0xFFFFFFFFu, a.As<GrBuffer>(), 0, 0);
    d.SetTexture(6, t.As<GrTexture>());
    d.SetTexture(1000, t.As<GrTexture>());
    EXPECT_EQ(d.dirty, 0u);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(t->RefCount(), 3);
}

// Each draw adds one to its call counter and adds its primitives to a second set of counters,
// limited by what is left of the budget. Present closes the frame.
TEST(GrDeviceState, BudgetAndStatisticsOfTheDraws) {
    SharedRef ref(new GrDevice());
    GrDevice& d = *ref.As<GrDevice>();
    d.primitive_budget = 10;
    // 36 vertices make 12 triangles, but the budget of 10 cuts the number counted and is then used
    // up.
    d.DrawArrays(kPrimitive_Triangles, 0, 36);
    EXPECT_EQ(d.stats.triangles_drawn, 10u);
    EXPECT_EQ(d.primitive_budget, 0u);
    // With the budget at 0 the calls themselves are still counted, each kind in its own counter,
    // while their points and lines are not.
    d.DrawElements(kPrimitive_Points, 0, 5);
    d.DrawRangeElements(kPrimitive_Lines, 0, 4, 0, 3);
    EXPECT_EQ(d.stats.draws, 1u);
    EXPECT_EQ(d.stats.indexed_draws, 1u);
    EXPECT_EQ(d.stats.range_draws, 1u);
    EXPECT_EQ(d.stats.points_drawn, 0u) << "the budget is spent";
    EXPECT_EQ(d.stats.lines_drawn, 0u);

    d.primitive_budget = 0xFFFFFFFFu;
    struct Row { uint32_t primitive, vertices, points, lines, triangles; };
    // Incomplete primitives are dropped: 5 vertices give 2 separate lines. A loop has as many
    // lines as vertices and a strip one fewer; a fan of 5 gives 3 triangles. With adjacency a line
    // takes 4 vertices and a triangle 6, a line strip gives n - 3, so 5 becomes 2, and a triangle
    // strip (n - 4) / 2, so 8 becomes 2. Too few vertices give 0 and must not wrap below it. An
    // unknown primitive counts as a draw with nothing drawn.
    const Row rows[] = {
        {kPrimitive_Points, 4, 4, 0, 0},
        {kPrimitive_Lines, 5, 0, 2, 0},
        {kPrimitive_LineLoop, 3, 0, 3, 0},
        {kPrimitive_LineStrip, 1, 0, 0, 0},
        {kPrimitive_LineStrip, 4, 0, 3, 0},
        {kPrimitive_TriangleStrip, 2, 0, 0, 0},
        {kPrimitive_TriangleFan, 5, 0, 0, 3},
        {kPrimitive_LinesAdjacency, 8, 0, 2, 0},
        {kPrimitive_LineStripAdjacency, 5, 0, 2, 0},
        {kPrimitive_TrianglesAdjacency, 12, 0, 0, 2},
        {kPrimitive_TriangleStripAdjacency, 8, 0, 0, 2},
        {0xA00C, 9, 0, 0, 0},
    };
    for (const Row& r : rows) {
        // The counters keep growing from row to row, so each row is judged by its difference from
        // this copy.
        GrDeviceStats before = d.stats;
        d.DrawArrays(r.primitive, 0, r.vertices);
        EXPECT_EQ(d.stats.points_drawn - before.points_drawn, r.points) << std::hex << r.primitive;
        EXPECT_EQ(d.stats.lines_drawn - before.lines_drawn, r.lines) << std::hex << r.primitive;
        EXPECT_EQ(d.stats.triangles_drawn - before.triangles_drawn, r.triangles) << std::hex << r.primitive;
        EXPECT_EQ(d.stats.draws, before.draws + 1) << std::hex << r.primitive;
    }

    GrDeviceStats frame = d.stats;
    // A low value, so that the full budget seen after Present proves it was refilled there.
    d.primitive_budget = 3;
    // Present moves the finished frame's counters into last_stats, starts the new frame from zero
    // and advances the frame number.
    d.Present();
    EXPECT_EQ(std::memcmp(&d.last_stats, &frame, sizeof frame), 0);
    EXPECT_EQ(d.stats.draws, 0u);
    EXPECT_EQ(d.frame_number, 1u);
    EXPECT_EQ(d.primitive_budget, 0xFFFFFFFFu);

    // The overlay's sixteen counters.
    d.last_stats.vertex_buffer_binds[1] = 77;
    d.last_stats.texture_binds[3] = 88;
    d.last_stats.program_binds = 99;
    EXPECT_STREQ(kDeviceStatsLabels[8].label, "VB changes [1] ");
    // The table stores a counter index and not a pointer, and Counter resolves it. Moving a field
    // within the statistics would therefore silently shift what a label shows.
    EXPECT_EQ(d.last_stats.Counter(kDeviceStatsLabels[8].counter), 77u);
    EXPECT_STREQ(kDeviceStatsLabels[13].label, "Texture changes [3]");
    EXPECT_EQ(d.last_stats.Counter(kDeviceStatsLabels[13].counter), 88u);
    EXPECT_STREQ(kDeviceStatsLabels[15].label, "Program changes ");
    EXPECT_EQ(d.last_stats.Counter(kDeviceStatsLabels[15].counter), 99u);
    EXPECT_STREQ(kDeviceStatsLabels[14].label, "Raster op changes ");
    EXPECT_EQ(kDeviceStatsLabels[14].counter, 18u);
}

TEST(GrDeviceState, CoordinatesRoundHalfAwayFromZeroAndSaturate) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Row { float value; int32_t expected; };
    // Between 2^30 and 2^31 floats lie 128 apart, so 2147483520 is the largest below 2^31 and must
    // come through unchanged, while 2^31 itself no longer fits and is clamped. -2^31 fits exactly.
    // NaN gives 0, since a plain cast of it, or of a value out of range, is undefined in C++.
    const Row rows[] = {
        {0.5f, 1}, {-0.5f, -1}, {1.49f, 1}, {2.5f, 3}, {-2.5f, -3}, {-0.4f, 0},
        {3.4028235e38f, INT32_MAX}, {-3.4028235e38f, INT32_MIN}, {inf, INT32_MAX}, {-inf, INT32_MIN},
        {std::nanf(""), 0}, {2147483520.0f, 2147483520}, {2147483648.0f, INT32_MAX}, {-2147483648.0f, INT32_MIN},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GrRoundToInt(r.value), r.expected) << r.value;
    const float whole[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    int32_t out[4];
    // The input holds two corners and the output a corner with width and height. The width here is
    // -3.4e38 - 3.4e38, which overflows to minus infinity and is then clamped.
    GrRectToApi(whole, out);
    EXPECT_EQ(out[0], INT32_MAX);
    EXPECT_EQ(out[2], INT32_MIN) << "the width overflows to minus infinity";
    const float rect[4] = {0.5f, 1.5f, 10.4f, 3.0f};
    // The size is rounded from the unrounded difference: 10.4 - 0.5 = 9.9 gives 10 and 3.0 - 1.5 =
    // 1.5 gives 2. Subtracting the rounded edges would give 9 and 1.
    GrRectToApi(rect, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 10);
    EXPECT_EQ(out[3], 2);
}

// The current device is kept per thread with a nesting count. The same device may be entered
// again, while a different one is refused until the count is back to 0.
TEST(GrDeviceCurrent, MakeCurrentNestsAndRefusesAnother) {
    SharedRef a(new GrDevice()), b(new GrDevice());
    GrDevice* da = a.As<GrDevice>();
    GrDevice* db = b.As<GrDevice>();
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    // A fresh device has every bit set already, so the mask is cleared to make the reset on first
    // entry visible.
    da->dirty = 0;
    ASSERT_TRUE(GrDevice::MakeCurrent(da));
    EXPECT_EQ(da->dirty, 0xFFFFFFFFu) << "the first entry resets the state";
    da->dirty = 0;
    ASSERT_TRUE(GrDevice::MakeCurrent(da));
    EXPECT_EQ(da->dirty, 0u) << "nesting resets nothing";
    EXPECT_EQ(GrDevice::CurrentNesting(), 2);
    // The refusal must leave the existing entry and its count as they were, so the caller owes no
    // release for a failed call.
    EXPECT_FALSE(GrDevice::MakeCurrent(db));
    EXPECT_EQ(GrDevice::GetCurrent(), da);
    EXPECT_EQ(GrDevice::CurrentNesting(), 2);

    // Another thread has its own entry.
    GrDevice* seen = da;
    std::thread other([&] {
        seen = GrDevice::GetCurrent();
        if (GrDevice::MakeCurrent(db))
            GrDevice::ReleaseCurrent();
    });
    other.join();
    EXPECT_EQ(seen, nullptr);

    // Two successful entries need two releases; after the first one the device is still current.
    GrDevice::ReleaseCurrent();
    EXPECT_EQ(GrDevice::GetCurrent(), da);
    GrDevice::ReleaseCurrent();
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    EXPECT_EQ(GrDevice::CurrentNesting(), 0);
    EXPECT_FALSE(da->Lock()) << "a device without an API has no context to lock";
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
}

// A device destroyed while current must vanish from the entries of every thread, or GetCurrent
// would hand out a dangling pointer. A second thread holds an entry during the destruction and
// looks again afterwards.
TEST(GrDeviceCurrent, DestroyingTheCurrentDeviceClearsItsEntries) {
    SharedRef a(new GrDevice());
    GrDevice* da = a.As<GrDevice>();
    // Both flags are guarded by the mutex. ready says the other thread has made its entry, done
    // says the device is gone; together they force the order enter, destroy, look.
    bool ready = false, done = false;
    std::mutex m;
    std::condition_variable cv;
    GrDevice* seenAfter = da;
    std::thread other([&] {
        GrDevice::MakeCurrent(da);
        std::unique_lock<std::mutex> lock(m);
        ready = true;
        cv.notify_all();
        // Waiting gives up the mutex, so the main thread can go on, and the condition keeps a
        // spurious wake-up from looking too early.
        cv.wait(lock, [&] { return done; });
        seenAfter = GrDevice::GetCurrent();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready; });
    }
    ASSERT_TRUE(GrDevice::MakeCurrent(da));
    // This was the only counted reference: being current does not keep a device alive. From here
    // on da dangles and must not be followed.
    a.Reset();   // destroyed while current on two threads
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    EXPECT_EQ(GrDevice::CurrentNesting(), 0);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    }
    // The join also makes the thread's write to seenAfter visible here before it is read.
    other.join();
    EXPECT_EQ(seenAfter, nullptr);

    // The teardown's hook frees both tables; they work again afterwards.
    SharedRef b(new GrDevice());
    ASSERT_TRUE(GrDevice::MakeCurrent(b.As<GrDevice>()));
    // Called while b is still current, to show that the entry goes even without a matching
    // ReleaseCurrent. The device itself lives on through its reference and can be entered again.
    ReleaseDeviceContexts();
    EXPECT_EQ(GrDevice::GetCurrent(), nullptr);
    EXPECT_EQ(GrDevice::CurrentNesting(), 0);
    ASSERT_TRUE(GrDevice::MakeCurrent(b.As<GrDevice>()));
    GrDevice::ReleaseCurrent();
}

// The constructor copies the attributes and works out one binding for each slot. The list mixes
// good entries with a repeated slot, a slot and a stream out of range, and one entry too many.
TEST(GrLayoutBuild, AttributesBecomeSlotBindings) {
    GrVertexAttribute list[9];
    // The ninth entry names slot 0 again with offset 32; it lies past the limit of eight and is
    // cut off.
    for (uint16_t i = 0; i < 9; ++i)
        list[i] = {uint16_t(i % 8), uint16_t(i % 4), kType_Float, 2, uint16_t(4 * i), 0};
    list[3] = {1, 2, kType_Unorm8, uint16_t(kLayout_BGRA), 12, 0};   // slot 1 again: replaces the first
    list[4] = {9, 0, kType_Float, 3, 0, 0};                          // no such slot: kept, binds nothing
    list[5] = {5, 7, kType_Float, 3, 0, 0};                          // no such stream: kept, binds nothing
    GrLayout layout(list, 9);
    EXPECT_EQ(layout.attribute_count, 8u);
    // An entry with a bad slot stays in the stored list, so indices into attributes still match
    // the list that was passed.
    EXPECT_EQ(layout.attributes[4].slot, 9);
    EXPECT_TRUE(layout.bindings[1].enabled);
    // For BGRA colours OpenGL takes the constant GL_BGRA in place of a component count and
    // requires normalized unsigned bytes in this case.
    EXPECT_EQ(layout.bindings[1].size, 0x80E1) << "GL_BGRA";
    EXPECT_TRUE(layout.bindings[1].normalized);
    EXPECT_EQ(layout.bindings[1].gl_type, 0x1401u) << "GL_UNSIGNED_BYTE";
    EXPECT_EQ(layout.bindings[1].stream, 2u);
    EXPECT_EQ(layout.bindings[1].offset, 12u);
    // Slot 4 stays off because its entry was redirected to slot 9, and slot 5 because stream 7
    // does not exist.
    EXPECT_FALSE(layout.bindings[4].enabled);
    EXPECT_FALSE(layout.bindings[5].enabled);
    EXPECT_TRUE(layout.bindings[0].enabled);
    EXPECT_FALSE(layout.bindings[0].normalized);
    EXPECT_EQ(layout.bindings[0].gl_type, 0x1406u) << "GL_FLOAT";
    EXPECT_EQ(layout.bindings[0].size, 2);
}

}  // namespace
