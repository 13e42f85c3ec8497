// GrDevice: the graphics device interface, its lazily applied pipeline state, per-frame statistics
// and the per-thread current device.
#pragma once
#include <cstdint>

#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "platform/SysGlContext.h"

struct SysWindow;
struct SysDisplayMode;
class GrBuffer;
class GrLayout;
class GrTexture;
class GrShader;
class GrProgram;

// Capability bits of GrDeviceCaps::flags.
const uint16_t kCaps_Shaders = 0x04;
const uint16_t kCaps_Multisample = 0x10;
const uint16_t kCaps_SrgbFramebuffer = 0x20;

struct GrDeviceCaps {
    uint16_t flags;
    uint16_t max_anisotropy;   // 0 without anisotropic filtering
};

// Counters of one frame, in this order (20 u32).
struct GrDeviceStats {
    uint32_t draws;
    uint32_t indexed_draws;
    uint32_t range_draws;
    uint32_t points_drawn;
    uint32_t lines_drawn;
    uint32_t triangles_drawn;
    uint32_t index_buffer_binds;
    uint32_t vertex_buffer_binds[4];
    uint32_t layout_binds;
    uint32_t texture_binds[6];
    uint32_t raster_applies;
    uint32_t program_binds;

    // Counter i (0-19) in the order above.
    uint32_t Counter(uint32_t i) const { return reinterpret_cast<const uint32_t*>(this)[i]; }
};
static_assert(sizeof(GrDeviceStats) == 20 * 4, "twenty counters");

// The counters the statistics overlay shows, in its order, with their labels.
struct GrDeviceStatsLabel {
    const char* label;
    uint32_t counter;          // index for GrDeviceStats::Counter
};
const uint32_t kDeviceStatsLabelCount = 16;
extern const GrDeviceStatsLabel kDeviceStatsLabels[kDeviceStatsLabelCount];

// One vertex stream: a buffer, a byte offset added to every attribute offset, the vertex stride.
struct GrStream {
    SharedRef buffer;
    uint32_t offset;
    uint32_t stride;
};

// Default state words.
const uint32_t kBlend_Default = 0x3C220110u;
const uint64_t kRaster_Default = 12;
const uint64_t kDepth_Default = 0x0000FFFF001C01C6ull;

// Dirty bits.
const uint32_t kDirty_IndexBuffer = 0x1;
const uint32_t kDirty_Stream0 = 0x2;       // << stream
const uint32_t kDirty_Streams = 0x1E;
const uint32_t kDirty_Layout = 0x20;
const uint32_t kDirty_Texture0 = 0x40;     // << unit
const uint32_t kDirty_Textures = 0xFC0;
const uint32_t kDirty_Program = 0x1000;
const uint32_t kDirty_Blend = 0x4000;
const uint32_t kDirty_Raster = 0x8000;
const uint32_t kDirty_Viewport = 0x10000;
const uint32_t kDirty_Scissor = 0x20000;
const uint32_t kDirty_Depth = 0x40000;

const uint32_t kDeviceStreams = 4;
const uint32_t kDeviceTextureUnits = 6;

// A window coordinate or extent as the API takes it: rounded half away from zero, saturated to
// the 32-bit range, NaN as 0.
int32_t GrRoundToInt(float value);
// A rectangle {x0, y0, x1, y1} as (x, y, width, height), each rounded by GrRoundToInt.
void GrRectToApi(const float rect[4], int32_t out[4]);

// The graphics device. Users set state through the setters (or by assigning a whole word and
// marking its bit); the implementation sends exactly the dirty parts before each clear, draw, copy
// or finish. A device's state is touched only by the thread that has it locked.
class GrDevice : public SharedObj {
public:
    // Default pixel format, no window, zero capabilities, unlimited budget, default state.
    GrDevice();
    // Releases the bound objects; a thread whose current device this still is has none afterwards.
    ~GrDevice() override;

    // "GrDevice"; implementations answer their own name, which picks the shader files.
    StringView TypeName() const override;

    // Makes a context on the window and prepares the device; false when already attached or the
    // context cannot be made or used.
    virtual bool AttachWindow(SysWindow* window, const SysPixelFormatRequest* request);
    // A device of the same class on a context sharing objects with this one; null without a context.
    virtual GrDevice* CloneShared();
    // Destroys the context and empties the layout cache; nothing when not attached.
    virtual void DetachWindow();
    // Adapts the context after a resize (nothing on this platform).
    virtual void UpdateContext();
    // Makes this the calling thread's current device with its context current; nests.
    virtual bool Lock();
    // Undoes one Lock of the calling thread; the outermost one releases the bound objects.
    virtual void Unlock();
    // Shows the frame, ends its statistics and resets the state.
    virtual void Present();
    // 0 turns vertical synchronisation off, anything else on.
    virtual void SetSwapInterval(int32_t interval);
    // 0 renderer, 1 vendor, 2 version, 3 shading-language version; empty for anything else.
    virtual String GetInfo(int32_t what);
    // Whether a vertex attribute of the type and count (1-4 or kLayout_BGRA) can be drawn.
    virtual bool IsAttributeFormatSupported(uint32_t slot, uint32_t type, uint32_t count);
    // Whether a texture of the layout and type can be made.
    virtual bool IsImageFormatSupported(uint32_t layout, uint32_t type);
    // Reserved slot: behaves as UpdateContext.
    virtual void ReservedUpdate();
    // Switches display and window to the mode; nothing when not attached.
    virtual void EnterFullscreen(const SysDisplayMode* mode);
    // Restores display and window; nothing when not attached.
    virtual void LeaveFullscreen();
    // Factories: a new object with count 0 (the layout: the cached one), or null.
    virtual GrBuffer* NewBuffer(uint32_t kind, uint32_t usage);
    virtual GrLayout* NewLayout(const struct GrVertexAttribute* attributes, uint32_t count);
    virtual GrTexture* NewTexture(uint32_t usage);
    virtual GrShader* NewShader(uint32_t stage);
    virtual GrProgram* NewProgram();
    // Reserved slot: null.
    virtual SharedObj* ReservedFactory();
    // Applies the state, then waits for the API to finish.
    virtual void Finish();
    // Applies the state; index 0 clears the colour buffer to rgba, other indexes nothing.
    virtual void ClearColor(uint32_t index, const float rgba[4]);
    // Applies the state and clears depth and stencil together.
    virtual void ClearDepthStencil(float depth, int32_t stencil);
    // Draws count vertices from first, within the primitive budget.
    virtual void DrawArrays(uint32_t primitive, uint32_t first, uint32_t count);
    // Draws count 16-bit indices from the byte offset of index_buffer.
    virtual void DrawElements(uint32_t primitive, uint32_t byteOffset, uint32_t count);
    // Draws count 32-bit indices from the byte offset, all within start..end.
    virtual void DrawRangeElements(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t start,
                                   uint32_t end);
    // Copies the framebuffer rectangle into the texture level at the destination offset.
    virtual void CopyFramebufferToTexture(GrTexture* texture, uint32_t level, const Vec3* destination,
                                          const float rect[4]);
    // Uniform uploads into the current program: count column-major 4x4 matrices, count vectors, one int.
    virtual void SetUniformMat4Array(int32_t location, uint32_t count, const float* data);
    virtual void SetUniformVec4Array(int32_t location, uint32_t count, const float* data);
    virtual void SetUniformInt(int32_t location, int32_t value);

    // The calling thread's current device, or null; no reference for the caller.
    static GrDevice* GetCurrent();
    // Makes the device the thread's current one (resetting its state) or nests it; false, with
    // nothing changed, when another device is current on the thread.
    static bool MakeCurrent(GrDevice* device);
    // Balances one successful MakeCurrent; at nesting 0 the thread has no device.
    static void ReleaseCurrent();
    // The calling thread's nesting count (0 without a device).
    static int32_t CurrentNesting();

    // Releases every bound object and restores the default state words with everything dirty;
    // viewport and scissor become window_rect. Budget, statistics and frame number stay.
    void ResetState();
    // Ends a frame: one more frame, unlimited budget, stats moved to last_stats.
    void EndFrame();

    // Setters: an equal value changes nothing; a different one is stored (the new reference taken
    // before the old is released) and marks its bit. Streams and units out of range are ignored.
    void SetIndexBuffer(GrBuffer* buffer);
    void SetVertexBuffer(uint32_t stream, GrBuffer* buffer, uint32_t offset, uint32_t stride);
    void SetLayout(GrLayout* layout);
    void SetTexture(uint32_t unit, GrTexture* texture);
    void SetProgram(GrProgram* program);
    void SetBlendState(uint32_t word);
    void SetRasterState(uint64_t word);
    void SetDepthState(uint64_t word);
    void SetViewport(const float rect[4]);
    void SetScissor(const float rect[4]);
    // The scissor rectangle in window pixels (SetScissor under the name the UI uses).
    void SetScissorRect(const float rect[4]) { SetScissor(rect); }

    // r, g and b raised to 1/2.2 with the engine's fast power unless the device outputs sRGB
    // (kCaps_SrgbFramebuffer); a null device encodes. Alpha unchanged; a
    // negative or NaN channel gives 0.
    static Vec4 GammaEncodeColor(const GrDevice* device, const Vec4& color);
    // The device the renderer made at start-up (registered by the presentation), or null.
    static GrDevice* GetMain();
    // Registers the main device (null unregisters); no reference is kept.
    static void SetMain(GrDevice* device);

    SysPixelFormatRequest pixel_format;
    SysWindow* window;
    float window_rect[4];
    GrDeviceCaps caps;
    SharedRef index_buffer;
    GrStream streams[kDeviceStreams];
    SharedRef layout;
    SharedRef textures[kDeviceTextureUnits];
    SharedRef program;
    uint32_t blend_state;
    float coverage;
    uint64_t raster_state;
    float viewport[4];
    float scissor[4];
    uint64_t depth_state;
    uint32_t dirty;
    uint32_t primitive_budget;
    GrDeviceStats stats;
    GrDeviceStats last_stats;
    uint64_t frame_number;

protected:
    // Releases index buffer, stream buffers, layout, textures and program; words stay.
    void ReleaseBoundObjects();
    // Draw steps 2-4 before the API call: takes the primitives from the budget, counts them and
    // answers the vertex count to draw; *mode receives the API mode (false for an unknown kind).
    uint32_t TakeFromBudget(uint32_t primitive, uint32_t count, uint32_t* mode, bool* known);
};

// Frees the per-thread device and nesting tables (the engine teardown's device hook).
void ReleaseDeviceContexts();
