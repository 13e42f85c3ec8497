// GrDeviceGl: attaching to a legacy context, reading the driver and its extension list, format
// support and the application of the state through the fixed-function vertex arrays.
#include "graphics/GrDeviceGl.h"

#include <cstdio>

#include "graphics/GlEntryPoints.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrShader.h"
#include "graphics/GrTextureGl.h"
#include "image/GrFormat.h"
#include "platform/SysWindow.h"

namespace {

// One row of the lookup table: the extension's name without its GL_ prefix, which of the two flag
// words it belongs to (0 or 1), and its bit there.
struct ExtensionName {
    const char* name;
    uint32_t word;
    uint32_t flag;
};
// The names fall into two words because there are more than 32 of them: the first 32 rows go to
// word 0, the rest to word 1. A row's flag constant must match its word, A for 0 and B for 1, or
// HasExtensionA and HasExtensionB would test the wrong bit.
const ExtensionName kExtensions[] = {
    {"APPLE_vertex_array_object", 0, kGlExtA_APPLE_vertex_array_object},
    {"ARB_depth_buffer_float", 0, kGlExtA_ARB_depth_buffer_float},
    {"ARB_depth_texture", 0, kGlExtA_ARB_depth_texture},
    {"ARB_fragment_shader", 0, kGlExtA_ARB_fragment_shader},
    {"ARB_framebuffer_object", 0, kGlExtA_ARB_framebuffer_object},
    {"ARB_framebuffer_sRGB", 0, kGlExtA_ARB_framebuffer_sRGB},
    {"ARB_geometry_shader4", 0, kGlExtA_ARB_geometry_shader4},
    {"ARB_gpu_shader_fp64", 0, kGlExtA_ARB_gpu_shader_fp64},
    {"ARB_half_float_pixel", 0, kGlExtA_ARB_half_float_pixel},
    {"ARB_half_float_vertex", 0, kGlExtA_ARB_half_float_vertex},
    {"ARB_multisample", 0, kGlExtA_ARB_multisample},
    {"ARB_texture_compression", 0, kGlExtA_ARB_texture_compression},
    {"ARB_texture_compression_bptc", 0, kGlExtA_ARB_texture_compression_bptc},
    {"ARB_texture_compression_rgtc", 0, kGlExtA_ARB_texture_compression_rgtc},
    {"ARB_texture_cube_map", 0, kGlExtA_ARB_texture_cube_map},
    {"ARB_texture_float", 0, kGlExtA_ARB_texture_float},
    {"ARB_texture_mirror_clamp_to_edge", 0, kGlExtA_ARB_texture_mirror_clamp_to_edge},
    {"ARB_texture_rg", 0, kGlExtA_ARB_texture_rg},
    {"ARB_texture_rgb10_a2ui", 0, kGlExtA_ARB_texture_rgb10_a2ui},
    {"ARB_texture_swizzle", 0, kGlExtA_ARB_texture_swizzle},
    {"ARB_vertex_array_bgra", 0, kGlExtA_ARB_vertex_array_bgra},
    {"ARB_vertex_array_object", 0, kGlExtA_ARB_vertex_array_object},
    {"ARB_vertex_attrib_64bit", 0, kGlExtA_ARB_vertex_attrib_64bit},
    {"ARB_vertex_shader", 0, kGlExtA_ARB_vertex_shader},
    {"ARB_vertex_type_2_10_10_10_rev", 0, kGlExtA_ARB_vertex_type_2_10_10_10_rev},
    {"ATI_texture_float", 0, kGlExtA_ATI_texture_float},
    {"ATI_texture_mirror_once", 0, kGlExtA_ATI_texture_mirror_once},
    {"EXT_bgra", 0, kGlExtA_EXT_bgra},
    {"EXT_framebuffer_object", 0, kGlExtA_EXT_framebuffer_object},
    {"EXT_framebuffer_sRGB", 0, kGlExtA_EXT_framebuffer_sRGB},
    {"EXT_packed_depth_stencil", 0, kGlExtA_EXT_packed_depth_stencil},
    {"EXT_packed_float", 0, kGlExtA_EXT_packed_float},
    {"EXT_texture_compression_latc", 1, kGlExtB_EXT_texture_compression_latc},
    {"EXT_texture_compression_rgtc", 1, kGlExtB_EXT_texture_compression_rgtc},
    {"EXT_texture_compression_s3tc", 1, kGlExtB_EXT_texture_compression_s3tc},
    {"EXT_texture_integer", 1, kGlExtB_EXT_texture_integer},
    {"EXT_texture_filter_anisotropic", 1, kGlExtB_EXT_texture_filter_anisotropic},
    {"EXT_texture_lod", 1, kGlExtB_EXT_texture_lod},
    {"EXT_texture_lod_bias", 1, kGlExtB_EXT_texture_lod_bias},
    {"EXT_texture_mirror_clamp", 1, kGlExtB_EXT_texture_mirror_clamp},
    {"EXT_texture_shared_exponent", 1, kGlExtB_EXT_texture_shared_exponent},
    {"EXT_texture_snorm", 1, kGlExtB_EXT_texture_snorm},
    {"EXT_texture_sRGB", 1, kGlExtB_EXT_texture_sRGB},
    {"EXT_texture_swizzle", 1, kGlExtB_EXT_texture_swizzle},
    {"NV_half_float", 1, kGlExtB_NV_half_float},
    {"NV_light_max_exponent", 1, kGlExtB_NV_light_max_exponent},
    {"NV_packed_depth_stencil", 1, kGlExtB_NV_packed_depth_stencil},
    {"SGIS_generate_mipmap", 1, kGlExtB_SGIS_generate_mipmap},
    {"SGIS_texture_lod", 1, kGlExtB_SGIS_texture_lod},
    {"SGIX_depth_texture", 1, kGlExtB_SGIX_depth_texture},
};

// A driver string, empty when the driver answers null.
String GlString(GLenum name) {
    // glGetString answers null for a name the context does not know or when no context is current,
    // and a String must not be built from that.
    const GLubyte* text = glGetString(name);
    return String(text ? reinterpret_cast<const char*>(text) : "");
}

// While a buffer object is bound to GL_ARRAY_BUFFER, the gl*Pointer calls read their pointer
// argument as a byte offset into that buffer, so the number is passed as an address and never
// dereferenced here.
const void* StreamPointer(uint32_t offset) { return reinterpret_cast<const void*>(uintptr_t(offset)); }

}  // namespace

// Both words are cleared first, so an empty list gives no flags and nothing survives from an
// earlier call. The list is searched once for each table row, and its own order does not matter.
void GrGlExtensionFlags(StringView extensions, uint32_t flags[2]) {
    flags[0] = flags[1] = 0;
    for (const ExtensionName& e : kExtensions)
        if (extensions.Find(e.name) != kStringNotFound)
            flags[e.word] |= e.flag;
}

// DetachWindow returns early when there is no context, so the cache is cleared here as well for a
// device that was never attached or whose attach was refused. Called from a destructor,
// DetachWindow runs this class's version.
GrDeviceGl::~GrDeviceGl() {
    DetachWindow();
    layout_cache.Clear();
}

StringView GrDeviceGl::TypeName() const { return "GrDeviceGl"; }

// Lets code that knows only the GrGlDevice base make another device of this same class.
GrGlDevice* GrDeviceGl::NewSibling() const { return new GrDeviceGl(); }

// Version 0 asks for no particular context version. The driver then chooses, and may even make a
// core profile, which Initialise checks for and refuses.
bool GrDeviceGl::AttachWindow(SysWindow* target, const SysPixelFormatRequest* request) {
    return AttachWithContextVersion(target, request, 0);
}

// Prepares a freshly made context. The order matters: version first, then entry points, extensions
// and capabilities, since each step relies on the ones before it. On success the context is left
// not current, so users go through Lock. A refused context is destroyed here, while a context that
// cannot be made current is left in place for the caller.
bool GrDeviceGl::Initialise() {
    // SetArrayScale skips the matrix upload when its cached diagonal matches, so the cache has to
    // describe the new context. Values kept from an earlier context would suppress an upload that
    // is needed.
    for (float* diagonal : array_scale)   // a new context's matrices are identities
        diagonal[0] = diagonal[1] = diagonal[2] = diagonal[3] = 1.0f;
    if (!context || !SysGlMakeCurrent(context))
        return false;
    renderer = GlString(GL_RENDERER);
    vendor = GlString(GL_VENDOR);
    version = GlString(GL_VERSION);
    // Major times 100 plus minor, so "2.1" with any vendor text behind it gives 201 and "4.6.0"
    // gives 406. Text that does not parse gives 0, which fails every version test and leaves the
    // decision to the extension flags alone.
    int major = 0, minor = 0;
    gl_version = std::sscanf(version.CStr(), "%d.%d", &major, &minor) == 2 && major >= 0 && minor >= 0
                     ? uint32_t(major) * 100 + uint32_t(minor) : 0;
    glsl_version_number = 0;
    // A core profile (the driver's default where it makes one for no version) has neither the
    // fixed-function arrays nor the alpha test: this device would draw nothing there.
    bool refused = false;
    // The profile mask can be queried from version 3.2 on. Below that the query would be an error,
    // and there are no profiles to tell apart.
    if (gl_version >= 302) {
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        refused = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    }
    if (!refused) {
        // Entry points are looked up while the context is current, because on Windows the
        // addresses belong to the current context.
        LoadGlEntryPoints();
        // Every vertex and index lives in a buffer object: a driver that names no buffer functions
        // (Windows' own 1.1 renderer) cannot run this device, which would call through null.
        refused = !gGl.GenBuffers || !gGl.DeleteBuffers || !gGl.BindBuffer || !gGl.BufferData ||
                  !gGl.BufferSubData;
    }
    if (refused) {
        // The context is released from the thread before it is destroyed, and the pointer is
        // cleared so that a later DetachWindow does not destroy it a second time.
        SysGlDoneCurrent(context);
        SysGlDestroyContext(context);
        context = nullptr;
        return false;
    }
    ReadExtensions();
    ReadCapabilities();
    // Conversion to sRGB on write is off by default even in an sRGB framebuffer. The flag makes
    // GammaEncodeColor leave colours linear, so the hardware has to do the encoding.
    if (caps.flags & kCaps_SrgbFramebuffer)
        glEnable(GL_FRAMEBUFFER_SRGB);
    const float black[4] = {0, 0, 0, 0};
    // The clears also send the whole default state to the new context. They come after
    // ReadCapabilities because applying the state consults caps, for example for multisampling.
    ClearColor(0, black);
    ClearDepthStencil(1.0f, 0);
    Present();
    // Present ends a frame and so counts one. Setting the number back makes the first real frame
    // number 0.
    frame_number = 0;
    SysGlDoneCurrent(context);
    return true;
}

void GrDeviceGl::ReadExtensions() {
    extensions = GlString(GL_EXTENSIONS);   // null (as on a core profile) reads as an empty list
    GrGlExtensionFlags(extensions, ext_flags);
    // The EXT extension satisfies both conditions, while the ARB and ATI ones count towards the
    // first alone.
    GrFillWrapModes(wrap_modes,
                    HasExtensionA(kGlExtA_ARB_texture_mirror_clamp_to_edge | kGlExtA_ATI_texture_mirror_once) ||
                        HasExtensionB(kGlExtB_EXT_texture_mirror_clamp),
                    HasExtensionB(kGlExtB_EXT_texture_mirror_clamp));
}

// Needs the context current, the version parsed and the extension flags filled. Everything is
// reset first, so a device attached again keeps no capability of its previous context.
void GrDeviceGl::ReadCapabilities() {
    caps = GrDeviceCaps{0, 0};
    if (gl_version >= 103 || HasExtensionA(kGlExtA_ARB_multisample)) {
        // The answer describes the current framebuffer, not what the driver could do, so the flag
        // is set only when the window itself got sample buffers. The variable starts at 0, so a
        // failed query reads as none.
        GLint sampleBuffers = 0;
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        if (sampleBuffers > 0)
            caps.flags |= kCaps_Multisample;
    }
    if (HasExtensionB(kGlExtB_EXT_texture_filter_anisotropic)) {
        GLfloat anisotropy = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        // The range test keeps the conversion to 16 bits defined: a driver limit of 16.0 becomes
        // 16, while a NaN, a value below 1 or one too large becomes 0, which means no anisotropic
        // filtering.
        caps.max_anisotropy = anisotropy >= 1.0f && anisotropy < 65535.0f ? uint16_t(anisotropy) : 0;
    }
    glsl_version = String();
    // Shaders are core from 2.0. Before that both stages are needed, so one of the two extensions
    // alone is not enough.
    if (gl_version >= 200 ||
        (HasExtensionA(kGlExtA_ARB_vertex_shader) && HasExtensionA(kGlExtA_ARB_fragment_shader))) {
        caps.flags |= kCaps_Shaders;
        glsl_version = GlString(GL_SHADING_LANGUAGE_VERSION);
        unsigned first = 0, second = 0;
        // Same encoding as gl_version, but the minor part has two digits: "1.20" gives 120 and
        // "4.60" gives 460. Without a match the number stays at the 0 set in Initialise.
        if (std::sscanf(glsl_version.CStr(), "%u.%u", &first, &second) == 2)
            glsl_version_number = first * 100 + second;
    }
    // Takes both a request for an sRGB pixel format and a driver able to encode on write. If
    // either is missing, the flag stays clear and GammaEncodeColor does the encoding in software.
    if ((pixel_format.flags & kPixelFormat_Srgb) &&
        (gl_version >= 300 || HasExtensionA(kGlExtA_ARB_framebuffer_sRGB | kGlExtA_EXT_framebuffer_sRGB)))
        caps.flags |= kCaps_SrgbFramebuffer;
}

// Clearing the pointer makes a second call do nothing, so the destructor can call this after an
// explicit detach. The layout cache is emptied while the context still exists.
void GrDeviceGl::DetachWindow() {
    if (!context)
        return;
    layout_cache.Clear();
    SysGlDestroyContext(context);
    context = nullptr;
}

GrBuffer* GrDeviceGl::NewBuffer(uint32_t kind, uint32_t usage) { return new GrBufferGl(this, kind, usage); }

GrTexture* GrDeviceGl::NewTexture(uint32_t usage) { return new GrTextureGl(this, usage); }

GrShader* GrDeviceGl::NewShader(uint32_t stage) {
    // A stage that is neither vertex nor fragment is passed on as API stage 0, which is no valid
    // shader type.
    uint32_t glStage = stage == kStage_Vertex ? GL_VERTEX_SHADER : stage == kStage_Fragment ? GL_FRAGMENT_SHADER : 0;
    return new GrShader(this, stage, glStage);
}

GrProgram* GrDeviceGl::NewProgram() { return new GrProgram(); }

void GrDeviceGl::CopyTextureBound(uint32_t target) { glDisable(target); }

// Depth layouts are decided first, each with its own short list of types. For colour, layout and
// type are judged separately and both must pass: RG with Half on version 2.1 needs ARB_texture_rg
// for the layout, and for the type a float texture extension together with a half-float one.
bool GrDeviceGl::IsImageFormatSupported(uint32_t pixelLayout, uint32_t type) {
    const bool v300 = gl_version >= 300;
    if (pixelLayout == kLayout_Depth) {
        if (type == kType_Float)
            return v300 || HasExtensionA(kGlExtA_ARB_depth_buffer_float);
        if (type == kType_Unorm16 || type == kType_Unorm24 || type == kType_Unorm32)
            return gl_version >= 104 || HasExtensionA(kGlExtA_ARB_depth_texture) ||
                   HasExtensionB(kGlExtB_SGIX_depth_texture);
        return false;
    }
    if (pixelLayout == kLayout_DepthStencil) {
        if (type == kType_PackedDepth24Stencil8)
            return v300 || HasExtensionA(kGlExtA_EXT_packed_depth_stencil) ||
                   HasExtensionB(kGlExtB_NV_packed_depth_stencil);
        if (type == kType_PackedDepth32FStencil8)
            return v300 || HasExtensionA(kGlExtA_ARB_depth_buffer_float);
        return false;
    }
    // The two Rgtc types change what a layout depends on: L and LA then need the latc extension, R
    // and RG the rgtc one or version 3.0, instead of the conditions for plain texels.
    const bool rgtc = type == kType_Rgtc || type == kType_RgtcSigned;
    bool layoutUsable;
    switch (pixelLayout) {
    case kLayout_L: case kLayout_LA:
        layoutUsable = !rgtc || HasExtensionB(kGlExtB_EXT_texture_compression_latc);
        break;
    case kLayout_R: case kLayout_RG:
        layoutUsable = rgtc ? v300 || HasExtensionA(kGlExtA_ARB_texture_compression_rgtc) ||
                                  HasExtensionB(kGlExtB_EXT_texture_compression_rgtc)
                            : v300 || HasExtensionA(kGlExtA_ARB_texture_rg);
        break;
    case kLayout_RGB: case kLayout_RGBA:
        layoutUsable = true;
        break;
    case kLayout_BGR: case kLayout_BGRA:
        layoutUsable = gl_version >= 102 || HasExtensionA(kGlExtA_EXT_bgra);
        break;
    default:
        layoutUsable = false;
        break;
    }
    const bool floats = HasExtensionA(kGlExtA_ARB_texture_float | kGlExtA_ATI_texture_float);
    bool typeUsable;
    switch (type) {
    case kType_Int8: case kType_Int16: case kType_Int32: case kType_Uint8: case kType_Uint16: case kType_Uint32:
        typeUsable = v300 || HasExtensionB(kGlExtB_EXT_texture_integer);
        break;
    case kType_Half:
        typeUsable = v300 || (floats && (HasExtensionA(kGlExtA_ARB_half_float_pixel) ||
                                         HasExtensionB(kGlExtB_NV_half_float)));
        break;
    case kType_Float:
        typeUsable = v300 || floats;
        break;
    case kType_Snorm8: case kType_Snorm16:
        // Unlike the integer and float types, no version number stands in for the extension here,
        // so even a 3.x context must list it.
        typeUsable = HasExtensionB(kGlExtB_EXT_texture_snorm);
        break;
    case kType_Unorm8: case kType_Unorm16: case kType_Rgtc: case kType_RgtcSigned:
        typeUsable = true;
        break;
    case kType_Unorm8Srgb: case kType_Packed5551Srgb: case kType_Packed565Srgb: case kType_Packed8888Srgb:
        typeUsable = gl_version >= 201 || HasExtensionB(kGlExtB_EXT_texture_sRGB);
        break;
    case kType_Packed332: case kType_Packed4444: case kType_Packed5551: case kType_Packed565:
    case kType_Packed8888: case kType_Packed1010102Unorm:
        typeUsable = gl_version >= 102;
        break;
    case kType_Packed1010102Uint:
        typeUsable = HasExtensionA(kGlExtA_ARB_texture_rgb10_a2ui);
        break;
    case kType_PackedFloat111110:
        typeUsable = v300 || HasExtensionA(kGlExtA_EXT_packed_float);
        break;
    case kType_PackedSharedExp9995:
        typeUsable = v300 || HasExtensionB(kGlExtB_EXT_texture_shared_exponent);
        break;
    case kType_Dxt1: case kType_Dxt3: case kType_Dxt5:
        typeUsable = HasExtensionB(kGlExtB_EXT_texture_compression_s3tc);
        break;
    case kType_Dxt1Srgb: case kType_Dxt3Srgb: case kType_Dxt5Srgb:
        // Two separate needs: the extension for the block compression itself, and 2.1 or the sRGB
        // extension for the colour space.
        typeUsable = HasExtensionB(kGlExtB_EXT_texture_compression_s3tc) &&
                     (gl_version >= 201 || HasExtensionB(kGlExtB_EXT_texture_sRGB));
        break;
    case kType_Bptc: case kType_BptcSrgb: case kType_BptcFloatSigned: case kType_BptcFloat:
        typeUsable = HasExtensionA(kGlExtA_ARB_texture_compression_bptc);
        break;
    default:
        typeUsable = false;
        break;
    }
    return layoutUsable && typeUsable;
}

// Slots 0 to 3 are the inputs of the fixed-function arrays: position, texture coordinate, normal
// and colour, as ApplyStreams maps them. Higher slots are refused because no array would feed
// them.
bool GrDeviceGl::IsAttributeFormatSupported(uint32_t slot, uint32_t type, uint32_t count) {
    const bool halfFloats = gl_version >= 300 || HasExtensionA(kGlExtA_ARB_half_float_vertex) ||
                            HasExtensionB(kGlExtB_NV_half_float);
    const bool packed = gl_version >= 303 || HasExtensionA(kGlExtA_ARB_vertex_type_2_10_10_10_rev);
    // A range test, so it depends on the packed 10-10-10-2 types being numbered consecutively from
    // Packed1010102Int to Packed1010102Unorm.
    const bool isPacked = type >= kType_Packed1010102Int && type <= kType_Packed1010102Unorm;
    // The BGRA layout constant stands in place of a component count and asks for swapped colour
    // order. Only the colour array accepts that, hence slot 3 alone.
    if (count == kLayout_BGRA) {
        if (slot != 3)
            return false;
        if (type == kType_Unorm8)
            return gl_version >= 303 || HasExtensionA(kGlExtA_ARB_vertex_array_bgra);
        if (type == kType_Packed1010102Snorm || type == kType_Packed1010102Unorm)
            return gl_version >= 303;
        return false;
    }
    // Types every slot's list shares: half floats and the packed 10-10-10-2 types by their conditions.
    if (slot <= 3) {
        if (type == kType_Half && !halfFloats)
            return false;
        if (isPacked && !packed)
            return false;
    }
    switch (slot) {
    case 0:
    case 1: {
        // The limits are those of the API calls: glVertexPointer takes 2 to 4 components,
        // glTexCoordPointer 1 to 4.
        const bool counts = slot == 0 ? count >= 2 && count <= 4 : count >= 1 && count <= 4;
        return counts && (type == kType_Int16 || type == kType_Int32 || type == kType_Float || type == kType_Double ||
                          type == kType_Half || isPacked);
    }
    case 2:
        // glNormalPointer has no size argument and reads three components, so no other count can
        // be drawn.
        return count == 3 && (type == kType_Float || type == kType_Double || type == kType_Snorm8 ||
                              type == kType_Snorm16 || type == kType_Half || isPacked);
    case 3:
        return count >= 3 && count <= 4 &&
               (type == kType_Float || type == kType_Double || type == kType_Snorm8 || type == kType_Snorm16 ||
                type == kType_Unorm8 || type == kType_Unorm16 || type == kType_Unorm32 || type == kType_Half ||
                isPacked);
    default:
        return false;
    }
}

// Sends just the parts whose bits are set, so a draw that changed nothing costs a few tests. The
// mask 0x3F joins the index buffer (0x1), the four streams (0x1E) and the layout (0x20), which
// ApplyStreams handles together because an array's pointer depends on both its layout and its
// stream.
void GrDeviceGl::ApplyState() {
    if (dirty & 0x3F)
        ApplyStreams();
    if (dirty & kDirty_Textures)
        ApplyTextures();
    if (dirty & kDirty_Program)
        ApplyProgram();
    // Either bit leads here because the alpha cut-out at the end is chosen from the blend word and
    // the raster word together.
    if (dirty & (kDirty_Blend | kDirty_Raster))
        ApplyBlendAndRaster();
    if (dirty & kDirty_Viewport)
        ApplyViewport();
    if (dirty & kDirty_Scissor)
        ApplyScissor();
    if (dirty & kDirty_Depth)
        ApplyDepth();
}

void GrDeviceGl::ApplyStreams() {
    // A null index buffer binds name 0, which unbinds, and is counted as a bind too.
    if (dirty & kDirty_IndexBuffer) {
        GrBuffer* indices = index_buffer.As<GrBuffer>();
        gGl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->gl_name : 0);
        stats.index_buffer_binds++;
    }
    // The four fixed-function arrays in the device's order, each fed by one attribute slot.
    enum Array { kPosition, kNormal, kColour, kTexCoord };
    // Normal reads slot 2 and texture coordinates slot 1, so the array order is not the slot
    // order.
    static const struct { Array array; uint32_t slot; GLenum clientState; } kArrays[4] = {
        {kPosition, 0, GL_VERTEX_ARRAY},
        {kNormal, 2, GL_NORMAL_ARRAY},
        {kColour, 3, GL_COLOR_ARRAY},
        {kTexCoord, 1, GL_TEXTURE_COORD_ARRAY},
    };
    const GrLayout* bound = layout.As<GrLayout>();
    for (const auto& a : kArrays) {
        const GrAttributeBinding* binding = bound ? &bound->bindings[a.slot] : nullptr;
        // With no layout, a slot the layout leaves out, or a stream out of range, the array is
        // switched off. Left enabled, it would go on reading from the buffer of an earlier layout.
        if (!binding || !binding->enabled || binding->stream >= kDeviceStreams) {
            glDisableClientState(a.clientState);
            continue;
        }
        const uint32_t s = binding->stream;
        const uint32_t streamBit = kDirty_Stream0 << s;
        // An array is pointed again when its own stream or the layout changed. With only stream 1
        // dirty (0x4), arrays fed by stream 0 keep their pointers.
        if (!(dirty & (streamBit | kDirty_Layout)))
            continue;
        const GrStream& stream = streams[s];
        if (GrBuffer* buffer = stream.buffer.As<GrBuffer>()) {
            // The bind must come before the pointer call, which records whichever buffer is bound
            // at that moment. Binding afterwards would leave the array on the previous buffer.
            gGl.BindBuffer(GL_ARRAY_BUFFER, buffer->gl_name);
            const GLsizei stride = GLsizei(stream.stride);
            // The stream offset shifts all its attributes alike: a stream starting at byte 64 with
            // an attribute at 12 reads from byte 76, then steps by the stride.
            const void* pointer = StreamPointer(stream.offset + binding->offset);
            switch (a.array) {
            case kPosition:
                glVertexPointer(binding->size, binding->gl_type, stride, pointer);
                SetArrayScale(0, *binding);
                break;
            // Normals and colours need no SetArrayScale, as the fixed-function pipeline itself
            // maps integer components of these two arrays to the normalised range.
            case kNormal: glNormalPointer(binding->gl_type, stride, pointer); break;
            case kColour: glColorPointer(binding->size, binding->gl_type, stride, pointer); break;
            case kTexCoord:
                glTexCoordPointer(binding->size, binding->gl_type, stride, pointer);
                SetArrayScale(1, *binding);
                break;
            }
            glEnableClientState(a.clientState);
        } else {
            glDisableClientState(a.clientState);
        }
        // Counted once per array rather than once per buffer: a dirty stream feeding position,
        // normal and colour adds 3. A pure layout change points the arrays again without counting
        // here.
        if (dirty & streamBit)
            stats.vertex_buffer_binds[s]++;
    }
    if (dirty & kDirty_Layout)
        stats.layout_binds++;
    // All six bits are cleared together, including those of streams that no array uses, which
    // would otherwise bring every later draw back here.
    dirty &= ~uint32_t(0x3F);
}

namespace {

// The factor that maps a normalised integer component onto [0, 1] or [-1, 1]; 1 for anything else.
float NormalisedScale(const GrAttributeBinding& binding) {
    if (!binding.normalized)
        return 1.0f;
    switch (binding.gl_type) {
    case GL_BYTE: return 1.0f / 127.0f;
    case GL_UNSIGNED_BYTE: return 1.0f / 255.0f;
    case GL_SHORT: return 1.0f / 32767.0f;
    case GL_UNSIGNED_SHORT: return 1.0f / 65535.0f;
    // The division is done in double because a float cannot hold 2147483647 or 4294967295 exactly.
    // Only the quotient is rounded to float.
    case GL_INT: return float(1.0 / 2147483647.0);
    case GL_UNSIGNED_INT: return float(1.0 / 4294967295.0);
    default: return 1.0f;
    }
}

}  // namespace

// Array 0 is the position, 1 the texture coordinate, matching the index into array_scale. Data
// that is not normalised gives a diagonal of ones, which puts the identity back after a scaled
// array.
void GrDeviceGl::SetArrayScale(uint32_t array, const GrAttributeBinding& binding) {
    // The position and texture-coordinate arrays take integers as they are; normalised ones are
    // scaled by the modelview matrix (positions) and unit 0's texture matrix (coordinates), which
    // the fixed-function pipeline applies and this device's programs read the inputs through.
    float diagonal[4];
    const float scale = NormalisedScale(binding);
    // Only components present in the data are scaled. Those the API fills in, such as w = 1, must
    // stay as they are: two normalised shorts give {1/32767, 1/32767, 1, 1}, so 32767 arrives as
    // 1.0 and w remains 1.
    for (int32_t i = 0; i < 4; ++i)
        diagonal[i] = i < binding.size ? scale : 1.0f;
    float* current = array_scale[array];
    // Exact comparison is enough, since equal bindings compute identical values, and it saves a
    // matrix upload on most stream changes.
    if (current[0] == diagonal[0] && current[1] == diagonal[1] && current[2] == diagonal[2] &&
        current[3] == diagonal[3])
        return;
    // A diagonal matrix is its own transpose, so the column-major order glLoadMatrixf expects
    // makes no difference.
    const float matrix[16] = {diagonal[0], 0, 0, 0, 0, diagonal[1], 0, 0, 0, 0, diagonal[2], 0, 0, 0, 0, diagonal[3]};
    if (array == 1) {
        gGl.ActiveTexture(GL_TEXTURE0);   // the texture matrix is the active unit's
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(matrix);
        // The matrix mode is put back to modelview. Texture unit 0 stays the active one on return.
        glMatrixMode(GL_MODELVIEW);
    } else {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(matrix);
    }
    for (int32_t i = 0; i < 4; ++i)
        current[i] = diagonal[i];
}

void GrDeviceGl::ApplyBlendAndRaster() {
    if (dirty & kDirty_Blend) {
        ApplyBlendWord();
        dirty &= ~kDirty_Blend;
    }
    if (dirty & kDirty_Raster)
        ApplyRaster();
    // Worked out from both stored words even when only one was dirty, as a change in either can
    // switch between the methods below.
    const bool multisample = (caps.flags & kCaps_Multisample) != 0;
    if (blend_state & (1u << 30)) {   // alpha cut-out
        // Raster bit 0x40 picks alpha to coverage, which turns alpha into a share of covered
        // samples and softens the edges. The alpha test must be off then, or it would discard the
        // faint fragments outright.
        if (multisample && (raster_state & 0x40)) {
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            glDisable(GL_ALPHA_TEST);
        } else {
            glEnable(GL_ALPHA_TEST);
            // Without multisampling the cut is hard: a fragment passes only above 0.5, and exactly
            // 0.5 is dropped.
            glAlphaFunc(GL_GREATER, 0.5f);
        }
    } else {
        // Both methods are switched off, whichever was active before. The coverage switch is
        // touched only with the multisample capability, since older contexts do not know it.
        if (multisample)
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDisable(GL_ALPHA_TEST);
    }
}
