// GrDevice: state words, setters, statistics, the primitive budget and the per-thread tables.
#include "graphics/GrDevice.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/EngineTeardown.h"
#include "core/HashMap.h"
#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "image/SrgbTransfer.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"

// Each label carries its own number instead of relying on its position. The numbers skip 9, 10, 16
// and 17, so "Layout changes " is the tenth row but has number 11.
const GrDeviceStatsLabel kDeviceStatsLabels[kDeviceStatsLabelCount] = {
    {"Draw ", 0},
    {"DrawIndexed ", 1},
    {"DrawRangeIndexed ", 2},
    {"Points ", 3},
    {"Lines ", 4},
    {"Triangles ", 5},
    {"IB changes ", 6},
    {"VB changes [0] ", 7},
    {"VB changes [1] ", 8},
    {"Layout changes ", 11},
    {"Texture changes [0]", 12},
    {"Texture changes [1]", 13},
    {"Texture changes [2]", 14},
    {"Texture changes [3]", 15},
    {"Raster op changes ", 18},
    {"Program changes ", 19},
};

namespace {

typedef HashMap<ThreadId, GrDevice*> DeviceTable;
typedef HashMap<ThreadId, int32_t> NestingTable;

// The two tables have separate locks, and no function here holds both at once, so there is no lock
// order to keep.
SpinLockWord sDeviceTableLock(1);
SpinLockWord sNestingTableLock(1);

// Made on first use and never destructed as statics: their nodes belong to the global pools,
// which the engine teardown empties through ReleaseDeviceContexts.
DeviceTable& Devices() {
    static DeviceTable* table = [] {
        // Both tables register the same hook because either may be made first, and
        // ReleaseDeviceContexts clears the two together.
        SetEngineTeardownHook(kTeardownHook_DeviceContexts, ReleaseDeviceContexts);
        return new DeviceTable();
    }();
    return *table;
}

NestingTable& Nestings() {
    static NestingTable* table = [] {
        SetEngineTeardownHook(kTeardownHook_DeviceContexts, ReleaseDeviceContexts);
        return new NestingTable();
    }();
    return *table;
}

// The calling thread's entries. Only the find-or-insert runs under the table's lock: a node
// never moves, and its value belongs to the calling thread alone.
GrDevice*& DeviceEntry() {
    SpinLock lock(&sDeviceTableLock);
    lock.Acquire();
    // A thread seen for the first time gets a null entry, so even a plain GetCurrent adds a node
    // to the table.
    return Devices().FindOrInsert(ThreadId(CurrentThreadId()), nullptr)->value;
}

int32_t& NestingEntry() {
    SpinLock lock(&sNestingTableLock);
    lock.Acquire();
    return Nestings().FindOrInsert(ThreadId(CurrentThreadId()), 0)->value;
}

const uint32_t kPrimitiveBudgetUnlimited = 0xFFFFFFFFu;

}  // namespace

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN becomes 0, and values beyond
// the range stick to its ends.
int32_t GrRoundToInt(float value) {
    if (std::isnan(value))
        return 0;
    float rounded = std::round(value);   // half away from zero
    // The limit is 2 to the power 31, because INT32_MAX itself has no exact float. The test must
    // come before the cast, as converting an out-of-range float to an integer is undefined.
    if (rounded >= 2147483648.0f)
        return INT32_MAX;
    if (rounded <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(rounded);
}

// Turns two corners into an origin and a size. The size is rounded from the unrounded difference:
// edges 0.4 and 10.6 give origin 0 and size 10, although the edges rounded separately would lie 11
// apart.
void GrRectToApi(const float rect[4], int32_t out[4]) {
    out[0] = GrRoundToInt(rect[0]);
    out[1] = GrRoundToInt(rect[1]);
    out[2] = GrRoundToInt(rect[2] - rect[0]);
    out[3] = GrRoundToInt(rect[3] - rect[1]);
}

GrDevice::GrDevice()
    : pixel_format{0, 24, 8, 0, 0, 0}, window(nullptr), window_rect{0, 0, 0, 0}, caps{0, 0},
      streams{{SharedRef(), 0, 0}, {SharedRef(), 0, 0}, {SharedRef(), 0, 0}, {SharedRef(), 0, 0}},
      blend_state(kBlend_Default), coverage(1.0f), raster_state(kRaster_Default), viewport{0, 0, 0, 0},
      scissor{0, 0, 0, 0}, depth_state(kDepth_Default), dirty(0xFFFFFFFFu),
      primitive_budget(kPrimitiveBudgetUnlimited), stats(), last_stats(), frame_number(0) {
    // window_rect is still all zero here, so the viewport and scissor start out empty.
    ResetState();
}

GrDevice::~GrDevice() {
    // A device destroyed while still current on some thread leaves that thread without a device,
    // never with an entry naming freed memory.
    Array<ThreadId> threads;
    {
        // The affected threads are collected under the first lock and their counts cleared under
        // the second, which keeps the two locks from being held together.
        SpinLock lock(&sDeviceTableLock);
        lock.Acquire();
        for (auto& node : Devices())
            if (node.value == this) {
                node.value = nullptr;
                threads.Append(node.key);
            }
    }
    if (threads.Count() > 0) {
        SpinLock lock(&sNestingTableLock);
        lock.Acquire();
        // A count left above 0 would make CurrentNesting report a device that the thread no longer
        // has.
        for (ThreadId thread : threads)
            if (int32_t* nesting = Nestings().FindValue(thread))
                *nesting = 0;
    }
}

StringView GrDevice::TypeName() const { return "GrDevice"; }

bool GrDevice::AttachWindow(SysWindow*, const SysPixelFormatRequest*) { return false; }
GrDevice* GrDevice::CloneShared() { return nullptr; }
void GrDevice::DetachWindow() {}
void GrDevice::UpdateContext() {}
bool GrDevice::Lock() { return false; }   // a device without an API has no context to lock
void GrDevice::Unlock() {}
void GrDevice::Present() {
    EndFrame();
    ResetState();
}
void GrDevice::SetSwapInterval(int32_t) {}
String GrDevice::GetInfo(int32_t) { return String(); }
bool GrDevice::IsAttributeFormatSupported(uint32_t, uint32_t, uint32_t) { return false; }
bool GrDevice::IsImageFormatSupported(uint32_t, uint32_t) { return false; }
void GrDevice::ReservedUpdate() { UpdateContext(); }
void GrDevice::EnterFullscreen(const SysDisplayMode*) {}
void GrDevice::LeaveFullscreen() {}
GrBuffer* GrDevice::NewBuffer(uint32_t, uint32_t) { return nullptr; }
GrLayout* GrDevice::NewLayout(const GrVertexAttribute*, uint32_t) { return nullptr; }
GrTexture* GrDevice::NewTexture(uint32_t) { return nullptr; }
GrShader* GrDevice::NewShader(uint32_t) { return nullptr; }
GrProgram* GrDevice::NewProgram() { return nullptr; }
SharedObj* GrDevice::ReservedFactory() { return nullptr; }
void GrDevice::Finish() {}
void GrDevice::ClearColor(uint32_t, const float*) {}
void GrDevice::ClearDepthStencil(float, int32_t) {}
// Nothing is drawn, yet the budget and statistics advance as they would for a real draw. The
// returned vertex count and the mode are therefore ignored.
void GrDevice::DrawArrays(uint32_t primitive, uint32_t, uint32_t count) {
    uint32_t mode;
    bool known;
    TakeFromBudget(primitive, count, &mode, &known);
    stats.draws++;
}
void GrDevice::DrawElements(uint32_t primitive, uint32_t, uint32_t count) {
    uint32_t mode;
    bool known;
    TakeFromBudget(primitive, count, &mode, &known);
    stats.indexed_draws++;
}
void GrDevice::DrawRangeElements(uint32_t primitive, uint32_t, uint32_t count, uint32_t, uint32_t) {
    uint32_t mode;
    bool known;
    TakeFromBudget(primitive, count, &mode, &known);
    stats.range_draws++;
}
void GrDevice::CopyFramebufferToTexture(GrTexture*, uint32_t, const Vec3*, const float*) {}
void GrDevice::SetUniformMat4Array(int32_t, uint32_t, const float*) {}
void GrDevice::SetUniformVec4Array(int32_t, uint32_t, const float*) {}
void GrDevice::SetUniformInt(int32_t, int32_t) {}

GrDevice* GrDevice::GetCurrent() { return DeviceEntry(); }

// The first call on a thread installs the device with nesting 1, and further calls with the same
// device only raise the count. The device must not be null.
bool GrDevice::MakeCurrent(GrDevice* device) {
    GrDevice*& current = DeviceEntry();
    if (!current) {
        // Resetting marks everything dirty, so no state cached from an earlier use is taken as
        // still set in the context.
        device->ResetState();
        current = device;
        NestingEntry() = 1;
        return true;
    }
    if (current == device) {
        NestingEntry()++;
        return true;
    }
    // Another device is current on this thread. It has to be released down to nesting 0 before
    // this one can take over.
    return false;
}

// Pairs with each successful MakeCurrent. After two of them the first release leaves nesting 1 and
// the device current, and the second clears the entry. A surplus release is clamped to 0 and has
// no further effect.
void GrDevice::ReleaseCurrent() {
    int32_t& nesting = NestingEntry();
    if (--nesting <= 0) {
        nesting = 0;
        DeviceEntry() = nullptr;
    }
}

int32_t GrDevice::CurrentNesting() { return NestingEntry(); }

// A buffer holds a reference to its device and the device holds its bound buffers, so bound
// objects form a cycle that keeps both alive until it is broken here. The dirty bits are
// untouched, so a caller that goes on using the device must set them, as ResetState does.
void GrDevice::ReleaseBoundObjects() {
    index_buffer.Reset();
    for (GrStream& stream : streams)
        stream.buffer.Reset();
    layout.Reset();
    for (SharedRef& texture : textures)
        texture.Reset();
    program.Reset();
}

void GrDevice::ResetState() {
    ReleaseBoundObjects();
    for (GrStream& stream : streams) {
        stream.offset = 0;
        stream.stride = 0;
    }
    blend_state = kBlend_Default;
    coverage = 1.0f;
    raster_state = kRaster_Default;
    // The viewport and scissor return to the whole window, so window_rect must be up to date
    // before a reset.
    std::memcpy(viewport, window_rect, sizeof viewport);
    std::memcpy(scissor, window_rect, sizeof scissor);
    depth_state = kDepth_Default;
    dirty = 0xFFFFFFFFu;
}

void GrDevice::EndFrame() {
    frame_number++;
    primitive_budget = kPrimitiveBudgetUnlimited;
    // The finished frame's counters must be saved before the next line clears them.
    last_stats = stats;
    stats = GrDeviceStats();
}

// Returns the vertex count that may still be drawn. If a draw asks for 100 primitives with 60
// left, p becomes 60, the budget drops to 0 and the result is the vertex count for 60 primitives.
// Later draws get p = 0 until EndFrame restores the budget.
uint32_t GrDevice::TakeFromBudget(uint32_t primitive, uint32_t count, uint32_t* mode, bool* known) {
    uint32_t p = PrimitiveCountFromVertices(primitive, count);
    if (p >= primitive_budget)
        p = primitive_budget;
    // The clamp above keeps this unsigned subtraction from wrapping. The unlimited value is
    // reduced like any other.
    primitive_budget -= p;
    *known = true;
    switch (primitive) {
    case kPrimitive_Points:
        stats.points_drawn += p;
        break;
    case kPrimitive_Lines: case kPrimitive_LineLoop: case kPrimitive_LineStrip:
    case kPrimitive_LinesAdjacency: case kPrimitive_LineStripAdjacency:
        stats.lines_drawn += p;
        break;
    case kPrimitive_Triangles: case kPrimitive_TriangleStrip: case kPrimitive_TriangleFan:
    case kPrimitive_TrianglesAdjacency: case kPrimitive_TriangleStripAdjacency:
        stats.triangles_drawn += p;
        break;
    default:
        *known = false;
        break;
    }
    // Two ranges are needed because OpenGL numbers these modes 0 to 6 and the adjacency modes from
    // 0xA, with the legacy quad and polygon modes in between. An unknown primitive gives mode 0,
    // which equals GL_POINTS, so callers must look at *known.
    if (primitive >= kPrimitive_Points && primitive <= kPrimitive_TriangleFan)
        *mode = primitive - kPrimitive_Points;            // GL_POINTS .. GL_TRIANGLE_FAN
    else if (primitive >= kPrimitive_LinesAdjacency && primitive <= kPrimitive_TriangleStripAdjacency)
        *mode = primitive - kPrimitive_LinesAdjacency + 0xA;   // GL_LINES_ADJACENCY ..
    else
        *mode = 0;
    return VertexCountFromPrimitives(primitive, p);
}

// Like the other setters, this only records the state and a dirty bit, and setting the same value
// again costs nothing.
void GrDevice::SetIndexBuffer(GrBuffer* buffer) {
    if (index_buffer.Get() == buffer)
        return;
    index_buffer = buffer;
    dirty |= kDirty_IndexBuffer;
}

void GrDevice::SetVertexBuffer(uint32_t stream, GrBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream >= kDeviceStreams)
        return;
    GrStream& s = streams[stream];
    if (s.buffer.Get() == buffer && s.offset == offset && s.stride == stride)
        return;
    if (s.buffer.Get() != buffer)
        s.buffer = buffer;
    s.offset = offset;
    s.stride = stride;
    // The shift needs the stream bits to be consecutive: stream 2 marks kDirty_Stream0 << 2.
    dirty |= kDirty_Stream0 << stream;
}

void GrDevice::SetLayout(GrLayout* newLayout) {
    if (layout.Get() == newLayout)
        return;
    layout = newLayout;
    dirty |= kDirty_Layout;
}

void GrDevice::SetTexture(uint32_t unit, GrTexture* texture) {
    // The unit is checked first, so the array is not read with an index out of range.
    if (unit >= kDeviceTextureUnits || textures[unit].Get() == texture)
        return;
    textures[unit] = texture;
    dirty |= kDirty_Texture0 << unit;
}

void GrDevice::SetProgram(GrProgram* newProgram) {
    if (program.Get() == newProgram)
        return;
    program = newProgram;
    dirty |= kDirty_Program;
}

void GrDevice::SetBlendState(uint32_t word) {
    if (blend_state == word)
        return;
    blend_state = word;
    dirty |= kDirty_Blend;
}

void GrDevice::SetRasterState(uint64_t word) {
    if (raster_state == word)
        return;
    raster_state = word;
    dirty |= kDirty_Raster;
}

void GrDevice::SetDepthState(uint64_t word) {
    if (depth_state == word)
        return;
    depth_state = word;
    dirty |= kDirty_Depth;
}

void GrDevice::SetViewport(const float rect[4]) {
    // The comparison is bitwise, so 0.0 and -0.0 count as different; that only causes a redundant
    // update.
    if (std::memcmp(viewport, rect, sizeof viewport) == 0)
        return;
    std::memcpy(viewport, rect, sizeof viewport);
    dirty |= kDirty_Viewport;
}

void GrDevice::SetScissor(const float rect[4]) {
    if (std::memcmp(scissor, rect, sizeof scissor) == 0)
        return;
    std::memcpy(scissor, rect, sizeof scissor);
    dirty |= kDirty_Scissor;
}

// Computes x to the power 1/2.2 through base-2 logarithms. For 0.5 the logarithm is -1, divided by
// 2.2 about -0.455, and the result is about 0.73. Values above 1 are not clamped.
static float GammaEncodeChannel(float x) {
    if (!(x > 0.0f))
        return 0.0f;   // negative, zero and NaN
    return FastExp2(FastLog2(x) / 2.2f);
}

Vec4 GrDevice::GammaEncodeColor(const GrDevice* device, const Vec4& color) {
    // A framebuffer that does its own sRGB encoding gets the linear colour, as it would otherwise
    // be encoded twice. A null device counts as lacking that ability. Alpha is never encoded.
    if (device && (device->caps.flags & kCaps_SrgbFramebuffer))
        return color;
    return {GammaEncodeChannel(color.x), GammaEncodeChannel(color.y), GammaEncodeChannel(color.z), color.w};
}

static std::atomic<GrDevice*> sMainDevice{nullptr};

// The acquire load pairs with the release store in SetMain, so a thread that sees the pointer also
// sees the setup done before it was published. No reference is taken, so the device's owner must
// keep it alive.
GrDevice* GrDevice::GetMain() { return sMainDevice.load(std::memory_order_acquire); }

void GrDevice::SetMain(GrDevice* device) { sMainDevice.store(device, std::memory_order_release); }

// Drops only the table entries; the devices are held as plain pointers and are not destroyed.
// References from DeviceEntry or NestingEntry must not be used across this call.
void ReleaseDeviceContexts() {
    {
        SpinLock lock(&sDeviceTableLock);
        lock.Acquire();
        Devices().Clear();
    }
    SpinLock lock(&sNestingTableLock);
    lock.Acquire();
    Nestings().Clear();
}
