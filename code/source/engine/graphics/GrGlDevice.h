// GrGlDevice: the record both OpenGL devices keep (context, gate, driver strings, versions,
// extension flags, layout cache, wrap table) and the operations they perform alike.
#pragma once
#include <cstdint>

#include "core/HashMap.h"
#include "core/SpinLock.h"
#include "graphics/GrDevice.h"
#include "graphics/GrLayout.h"

// Texture wrap modes (GrTexture::SetWrap); the device's table holds the OpenGL value of each.
enum GrWrapMode : uint32_t {
    kWrap_None = 0xE000,
    kWrap_Repeat = 0xE001,
    kWrap_ClampToEdge = 0xE002,
    kWrap_ClampToBorder = 0xE003,
    kWrap_MirroredRepeat = 0xE004,
    kWrap_MirrorClampToEdge = 0xE005,
    kWrap_MirrorClampToBorder = 0xE006,
};
const uint32_t kWrapModeCount = 7;

// The wrap table: the four core modes always, the two mirror-clamp modes only when offered.
void GrFillWrapModes(uint32_t table[kWrapModeCount], bool mirrorClampToEdge, bool mirrorClampToBorder);

class GrGlDevice : public GrDevice {
public:
    // Destroys the context when still attached and gives back a held gate permit.
    ~GrGlDevice() override;

    // A device of the same class on a shared context, initialised; null without a context.
    GrDevice* CloneShared() override;
    // Nothing on this platform: a context follows its window's size by itself.
    void UpdateContext() override;
    bool Lock() override;
    void Unlock() override;
    // Swaps when attached, ends the frame, resets the state and applies it at once.
    void Present() override;
    void SetSwapInterval(int32_t interval) override;
    String GetInfo(int32_t what) override;
    void EnterFullscreen(const SysDisplayMode* mode) override;
    void LeaveFullscreen() override;
    void Finish() override;
    void ClearColor(uint32_t index, const float rgba[4]) override;
    void ClearDepthStencil(float depth, int32_t stencil) override;
    void DrawArrays(uint32_t primitive, uint32_t first, uint32_t count) override;
    void DrawElements(uint32_t primitive, uint32_t byteOffset, uint32_t count) override;
    void DrawRangeElements(uint32_t primitive, uint32_t byteOffset, uint32_t count, uint32_t start,
                           uint32_t end) override;
    void CopyFramebufferToTexture(GrTexture* texture, uint32_t level, const Vec3* destination,
                                  const float rect[4]) override;
    void SetUniformMat4Array(int32_t location, uint32_t count, const float* data) override;
    void SetUniformVec4Array(int32_t location, uint32_t count, const float* data) override;
    void SetUniformInt(int32_t location, int32_t value) override;
    // The cached layout of an equal attribute list (by a 64-bit FNV-1a hash of the identifying
    // fields), made and cached on a miss; the cache keeps its reference.
    GrLayout* NewLayout(const GrVertexAttribute* attributes, uint32_t count) override;

    // The cache key of an attribute list: FNV-1a 64 over slot, stream, type, count and offset of
    // every attribute, each field entering as one number.
    static uint64_t LayoutHash(const GrVertexAttribute* attributes, uint32_t count);

    SysGlContext* context = nullptr;
    SpinLockWord gateWord{1};          // one permit: one locking thread at a time
    SpinLock gate{&gateWord};          // counts the permit this device holds
    String renderer;
    String vendor;
    String version;
    String extensions;
    String glsl_version;
    uint32_t gl_version = 0;           // major x 100 + minor
    uint32_t glsl_version_number = 0;  // major x 100 + minor; 0 when unknown
    uint32_t ext_flags[2] = {0, 0};
    HashMap<uint64_t, SharedRef> layout_cache;
    uint32_t current_program = 0;      // the program last passed to glUseProgram
    uint32_t vao = 0;                  // the 3.2 device's one vertex array object
    uint32_t wrap_modes[kWrapModeCount] = {0, 0, 0, 0, 0, 0, 0};

protected:
    // A new, unattached device of the implementation's class.
    virtual GrGlDevice* NewSibling() const = 0;
    // Reads the driver and prepares a context that this device already holds; false when the
    // context cannot be used.
    virtual bool Initialise() = 0;
    // Sends the dirty parts of the state to the API.
    virtual void ApplyState() = 0;
    // Takes the window's size as the window rectangle, makes a context of the asked version
    // (0: the driver's default) with the request, or the kept format, and initialises on it;
    // false when already attached or when the context cannot be made or used.
    bool AttachWithContextVersion(SysWindow* target, const SysPixelFormatRequest* request,
                                  uint32_t contextVersion);
    // Called by CopyFramebufferToTexture once the texture is bound on unit 0.
    virtual void CopyTextureBound(uint32_t) {}
    // Blend equations, factors and colour mask of the blend word (no alpha-to-coverage).
    void ApplyBlendWord();
    // The program step of the state application, shared by both devices and the uniform uploads.
    void ApplyProgram();
    // The texture step of the state application, shared by both devices.
    void ApplyTextures();
    // The raster, viewport, scissor and depth steps, shared by both devices.
    void ApplyRaster();
    void ApplyViewport();
    void ApplyScissor();
    void ApplyDepth();
};
