// GrDeviceGl3: attaching to a 3.2 core context, reading the driver, format support and the
// application of the state in the device's order.
#include "graphics/GrDeviceGl3.h"

#include <cstdio>

#include "graphics/GlEntryPoints.h"
#include "graphics/GrBuffer.h"
#include "graphics/GrLayout.h"
#include "graphics/GrProgram.h"
#include "graphics/GrShader.h"
#include "graphics/GrTexture.h"
#include "image/GrFormat.h"
#include "platform/SysWindow.h"

namespace {

// Brings a window's OpenGL context into use and then sends it only the state that has changed.
// Attaching leads to Initialise, which rejects old contexts, loads the entry points, reads
// extensions and limits, and sets up one vertex array object. The format queries answer from
// gl_version and ext_flags, so they mean something only after that step. Later the base class's
// clears and draws call ApplyState, which walks the dirty word and lets each step clear its own
// bits. Attribute arrays and sample coverage are also compared with a record of what the context
// holds, and Initialise resets that record for each new context.
struct ExtensionName {
    const char* name;
    uint32_t flag;
};
// Names carry no GL_ prefix because they are searched for as substrings of the driver's list;
// "EXT_texture_swizzle" matches inside "GL_EXT_texture_swizzle".
const ExtensionName kExtensions[] = {
    {"ARB_internalformatquery", kGl3Ext_ARB_internalformatquery},
    {"ARB_geometry_shader4", kGl3Ext_ARB_geometry_shader4},
    {"ARB_gpu_shader_fp64", kGl3Ext_ARB_gpu_shader_fp64},
    {"ARB_texture_compression", kGl3Ext_ARB_texture_compression},
    {"ARB_texture_compression_bptc", kGl3Ext_ARB_texture_compression_bptc},
    {"ARB_texture_mirror_clamp_to_edge", kGl3Ext_ARB_texture_mirror_clamp_to_edge},
    {"ARB_texture_rgb10_a2ui", kGl3Ext_ARB_texture_rgb10_a2ui},
    {"ARB_texture_swizzle", kGl3Ext_ARB_texture_swizzle},
    {"ARB_vertex_array_bgra", kGl3Ext_ARB_vertex_array_bgra},
    {"ARB_vertex_attrib_64bit", kGl3Ext_ARB_vertex_attrib_64bit},
    {"ARB_vertex_type_2_10_10_10_rev", kGl3Ext_ARB_vertex_type_2_10_10_10_rev},
    {"ATI_texture_mirror_once", kGl3Ext_ATI_texture_mirror_once},
    {"EXT_texture_compression_latc", kGl3Ext_EXT_texture_compression_latc},
    {"EXT_texture_compression_s3tc", kGl3Ext_EXT_texture_compression_s3tc},
    {"EXT_texture_filter_anisotropic", kGl3Ext_EXT_texture_filter_anisotropic},
    {"EXT_texture_mirror_clamp", kGl3Ext_EXT_texture_mirror_clamp},
    {"EXT_texture_swizzle", kGl3Ext_EXT_texture_swizzle},
};

// A driver string, empty when the driver answers null.
String GlString(GLenum name) {
    // glGetString returns null on an error, for instance without a current context, and a String
    // must not be built from that.
    const GLubyte* text = glGetString(name);
    return String(text ? reinterpret_cast<const char*>(text) : "");
}

}  // namespace

// Searches the whole list once per table entry and ors the flags together, so a repeated extension
// changes nothing and an empty list gives 0.
uint32_t GrGl3ExtensionFlags(StringView extensions) {
    uint32_t flags = 0;
    for (const ExtensionName& e : kExtensions)
        if (extensions.Find(e.name) != kStringNotFound)
            flags |= e.flag;
    return flags;
}

// DetachWindow returns early when there is no context, so the cache is cleared here as well for a
// device that was never attached or is already detached.
GrDeviceGl3::~GrDeviceGl3() {
    DetachWindow();
    layout_cache.Clear();
}

StringView GrDeviceGl3::TypeName() const { return "GrDeviceGl3"; }

GrGlDevice* GrDeviceGl3::NewSibling() const { return new GrDeviceGl3(); }

// The version argument is major * 100 + minor, so 302 asks for 3.2. The base class creates the
// context and then calls Initialise below.
bool GrDeviceGl3::AttachWindow(SysWindow* target, const SysPixelFormatRequest* request) {
    return AttachWithContextVersion(target, request, 302);
}

// Needs a context that can be made current on this thread, and on success leaves it current on
// none, so that Lock can take it later. Returning false for a version that is too old also
// destroys the context and nulls the pointer, which makes the device count as unattached.
bool GrDeviceGl3::Initialise() {
    if (!context || !SysGlMakeCurrent(context))
        return false;
    renderer = GlString(GL_RENDERER);
    vendor = GlString(GL_VENDOR);
    version = GlString(GL_VERSION);
    GLint major = 0, minor = 0;   // a legacy context does not know the queries and leaves 0
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Two decimal digits are kept for the minor number: 3.2 becomes 302 and 4.6 becomes 406, so
    // versions compare as plain integers. A failed query leaves major at 0 and gives 0, which the
    // check below rejects.
    gl_version = major > 0 && minor >= 0 ? uint32_t(major) * 100 + uint32_t(minor) : 0;
    glsl_version_number = 0;
    if (gl_version < 301) {
        SysGlDoneCurrent(context);
        SysGlDestroyContext(context);
        context = nullptr;
        return false;
    }
    // Must come before ReadExtensions, which already calls through gGl, and after the context is
    // current, since entry points may depend on it.
    LoadGlEntryPoints();
    ReadExtensions();
    // Runs after ReadExtensions because the anisotropy limit is queried only when its extension
    // flag is set.
    ReadCapabilities();
    if (caps.flags & kCaps_SrgbFramebuffer)
        glEnable(GL_FRAMEBUFFER_SRGB);
    // The array object has to exist before the clears below: they run ApplyState, which may set
    // attribute pointers, and a core context refuses those without a bound vertex array object.
    gGl.GenVertexArrays(1, &vao);
    gGl.BindVertexArray(vao);   // bound for the life of the context; every attribute array is set on it
    enabled_attributes = 0;     // a new vertex array object has every array off
    // The new context has not been given any coverage yet, so the next ApplyState enables the
    // feature and sends the value even if it equals the one from an earlier context.
    coverage_sent = false;
    const float black[4] = {0, 0, 0, 0};
    ClearColor(0, black);
    ClearDepthStencil(1.0f, 0);
    // Shows the cleared buffer, then resets the device state and applies it, so the context starts
    // from the device's defaults.
    Present();
    // Set after Present, which ends a frame, so that this set-up swap is not counted.
    frame_number = 0;
    SysGlDoneCurrent(context);
    return true;
}

// Builds one space-separated string from the indexed names, because a core context no longer
// offers the whole list through glGetString. The flags and the wrap-mode table are then derived
// from it.
void GrDeviceGl3::ReadExtensions() {
    extensions = String();
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* name = gGl.GetStringi(GL_EXTENSIONS, GLuint(i));
        if (name)
            extensions.AppendCString(reinterpret_cast<const char*>(name));
        // The space keeps neighbouring names apart; without it the end of one and the start of the
        // next could form a false match.
        extensions.AppendCString(" ");
    }
    ext_flags[1] = GrGl3ExtensionFlags(extensions);
    // HasExtension is true when at least one bit of its mask is set, so one of the three
    // extensions is enough for mirror-clamp-to-edge, while the border variant needs the EXT one.
    GrFillWrapModes(wrap_modes,
                    HasExtension(kGl3Ext_ARB_texture_mirror_clamp_to_edge | kGl3Ext_ATI_texture_mirror_once |
                                 kGl3Ext_EXT_texture_mirror_clamp),
                    HasExtension(kGl3Ext_EXT_texture_mirror_clamp));
}

void GrDeviceGl3::ReadCapabilities() {
    caps = GrDeviceCaps{0, 0};
    // GL_SAMPLE_BUFFERS describes the bound framebuffer, so the window's own is bound before
    // asking.
    gGl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint sampleBuffers = 0;
    glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (sampleBuffers > 0)
        caps.flags |= kCaps_Multisample;
    if (HasExtension(kGl3Ext_EXT_texture_filter_anisotropic)) {
        GLfloat anisotropy = 0;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        // Fractions are cut off, so 16.0 is stored as 16. Values below 1, from 65535 up, or NaN
        // give 0, which keeps the conversion to 16 bits in range.
        caps.max_anisotropy = anisotropy >= 1.0f && anisotropy < 65535.0f ? uint16_t(anisotropy) : 0;
    }
    caps.flags |= kCaps_Shaders;
    glsl_version = GlString(GL_SHADING_LANGUAGE_VERSION);
    unsigned major = 0, minor = 0;
    // Only the leading number is read and any text after it is ignored. "1.50" gives 1 * 100 + 50
    // = 150; the GLSL minor part already has two digits, unlike that of gl_version. If the text
    // does not parse, the number stays 0 as Initialise left it.
    if (std::sscanf(glsl_version.CStr(), "%u.%u", &major, &minor) == 2)
        glsl_version_number = major * 100 + minor;
    // Taken from the pixel format, not from an extension; Initialise turns on sRGB conversion from
    // this flag.
    if (pixel_format.flags & kPixelFormat_Srgb)
        caps.flags |= kCaps_SrgbFramebuffer;
}

// May be called repeatedly, since without a context it does nothing. The vertex array object must
// be deleted while its context still exists, and vao is zeroed so that a later attach starts
// afresh.
void GrDeviceGl3::DetachWindow() {
    if (!context)
        return;
    SysGlMakeCurrent(context);   // fails harmlessly when the context is already current here
    layout_cache.Clear();
    if (vao && gGl.DeleteVertexArrays)
        gGl.DeleteVertexArrays(1, &vao);
    vao = 0;
    SysGlDestroyContext(context);
    context = nullptr;
}

GrBuffer* GrDeviceGl3::NewBuffer(uint32_t kind, uint32_t usage) { return new GrBufferGl3(this, kind, usage); }

GrTexture* GrDeviceGl3::NewTexture(uint32_t usage) { return new GrTextureGl3(this, usage); }

GrShader* GrDeviceGl3::NewShader(uint32_t stage) {
    // A stage outside these three gets type 0, which is no OpenGL shader type.
    uint32_t glStage = stage == kStage_Vertex ? GL_VERTEX_SHADER
                     : stage == kStage_Fragment ? GL_FRAGMENT_SHADER
                     : stage == kStage_Geometry ? GL_GEOMETRY_SHADER : 0;
    return new GrShader(this, stage, glStage);
}

GrProgram* GrDeviceGl3::NewProgram() { return new GrProgramGl3(); }

// Depth layouts are decided on their own, each with its short list of types. For colour, layout
// and type are judged separately and both must pass: on a 3.2 context without a swizzle extension,
// kLayout_L with kType_Unorm8 fails on the layout although the type is fine.
bool GrDeviceGl3::IsImageFormatSupported(uint32_t pixelLayout, uint32_t type) {
    if (pixelLayout == kLayout_Depth)
        return type == kType_Float || type == kType_Unorm16 || type == kType_Unorm24 || type == kType_Unorm32;
    if (pixelLayout == kLayout_DepthStencil)
        return type == kType_PackedDepth24Stencil8 || type == kType_PackedDepth32FStencil8;
    // Texture swizzle is core from 3.3; below that, either extension provides it.
    bool swizzle = gl_version >= 303 || HasExtension(kGl3Ext_ARB_texture_swizzle | kGl3Ext_EXT_texture_swizzle);
    bool layoutUsable;
    switch (pixelLayout) {
    case kLayout_R: case kLayout_RG: case kLayout_RGB: case kLayout_BGR: case kLayout_RGBA: case kLayout_BGRA:
        layoutUsable = true;
        break;
    case kLayout_A: case kLayout_L: case kLayout_LA: case kLayout_I:
        layoutUsable = swizzle;   // stored as red or red-green and read through a swizzle
        break;
    default:
        layoutUsable = false;
        break;
    }
    bool typeUsable;
    switch (type) {
    case kType_Int8: case kType_Int16: case kType_Int32: case kType_Uint8: case kType_Uint16: case kType_Uint32:
    case kType_Half: case kType_Float: case kType_Snorm8: case kType_Snorm16: case kType_Unorm8:
    case kType_Unorm8Srgb: case kType_Unorm16: case kType_Packed332: case kType_Packed4444: case kType_Packed5551:
    case kType_Packed5551Srgb: case kType_Packed565: case kType_Packed565Srgb: case kType_Packed8888:
    case kType_Packed8888Srgb: case kType_Packed1010102Unorm: case kType_PackedFloat111110:
    case kType_PackedSharedExp9995: case kType_Rgtc: case kType_RgtcSigned:
        typeUsable = true;
        break;
    case kType_Packed1010102Uint:
        // Core from 3.3, otherwise the extension is needed.
        typeUsable = gl_version >= 303 || HasExtension(kGl3Ext_ARB_texture_rgb10_a2ui);
        break;
    case kType_Dxt1: case kType_Dxt1Srgb: case kType_Dxt3: case kType_Dxt3Srgb: case kType_Dxt5: case kType_Dxt5Srgb:
        typeUsable = HasExtension(kGl3Ext_EXT_texture_compression_s3tc);
        break;
    case kType_Bptc: case kType_BptcSrgb: case kType_BptcFloatSigned: case kType_BptcFloat:
        // BPTC is core from 4.2, so a 4.1 context passes only with the extension.
        typeUsable = gl_version >= 402 || HasExtension(kGl3Ext_ARB_texture_compression_bptc);
        break;
    default:
        typeUsable = false;
        break;
    }
    return layoutUsable && typeUsable;
}

// The slot is ignored because generic attributes have no fixed roles. count is either a number of
// components or the layout code kLayout_BGRA, which is therefore tested first.
bool GrDeviceGl3::IsAttributeFormatSupported(uint32_t, uint32_t type, uint32_t count) {
    if (count == kLayout_BGRA) {
        if (type == kType_Unorm8)
            return gl_version >= 303 || HasExtension(kGl3Ext_ARB_vertex_array_bgra);
        if (type == kType_Packed1010102Snorm || type == kType_Packed1010102Unorm)
            return gl_version >= 303;
        return false;
    }
    // These range tests rely on the numeric order of the type constants; inserting or reordering
    // types changes what is accepted.
    if ((type >= kType_Int8 && type <= kType_Unorm8) || type == kType_Unorm16 || type == kType_Unorm32)
        return count >= 1 && count <= 4;
    if (type >= kType_Packed1010102Int && type <= kType_Packed1010102Unorm)
        return count == 4 && (gl_version >= 303 || HasExtension(kGl3Ext_ARB_vertex_type_2_10_10_10_rev));
    return false;
}

// Called before clears, draws and copies. Each step clears its own dirty bits, so a second call
// with nothing changed sends nothing, apart from a NaN coverage.
void GrDeviceGl3::ApplyState() {
    // The low six bits are the ones ApplyStreams handles, for index buffer, layout and vertex
    // streams, and it clears them together.
    if (dirty & 0x3F)
        ApplyStreams();
    if (dirty & kDirty_Textures)
        ApplyTextures();
    if (dirty & kDirty_Program)
        ApplyProgram();
    if (dirty & kDirty_Blend)
        ApplyBlend();
    // Coverage has no dirty bit: it is compared with what this context was last given (only this
    // device sets it), so a steady value costs nothing and a new one (or NaN) is always sent.
    if (!coverage_sent || !(coverage == sent_coverage)) {
        if (!coverage_sent)
            glEnable(GL_SAMPLE_COVERAGE);
        gGl.SampleCoverage(coverage, GL_FALSE);
        sent_coverage = coverage;
        coverage_sent = true;
    }
    if (dirty & kDirty_Raster)
        ApplyRaster();
    if (dirty & kDirty_Viewport)
        ApplyViewport();
    if (dirty & kDirty_Scissor)
        ApplyScissor();
    if (dirty & kDirty_Depth)
        ApplyDepth();
}

// Walks all attribute slots and re-sends a pointer only where the layout or the slot's stream has
// changed. Slots that the layout does not use are switched off, so no array from an earlier layout
// stays on.
void GrDeviceGl3::ApplyStreams() {
    if (dirty & kDirty_IndexBuffer) {
        GrBuffer* indices = index_buffer.As<GrBuffer>();
        gGl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->gl_name : 0);
        stats.index_buffer_binds++;
    }
    const GrLayout* bound = layout.As<GrLayout>();
    for (uint32_t slot = 0; slot < kLayoutMaxAttributes; ++slot) {
        const GrAttributeBinding* binding = bound ? &bound->bindings[slot] : nullptr;
        if (!binding || !binding->enabled || binding->stream >= kDeviceStreams) {
            SetAttributeArray(slot, false);
            continue;
        }
        uint32_t s = binding->stream;
        uint32_t streamBit = kDirty_Stream0 << s;
        // The pointer recorded in the vertex array object is still right if neither the stream nor
        // the layout changed.
        if (!(dirty & (streamBit | kDirty_Layout)))
            continue;
        const GrStream& stream = streams[s];
        if (GrBuffer* buffer = stream.buffer.As<GrBuffer>()) {
            // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at that
            // moment, so the bind has to come first. The pointer argument is then a byte offset:
            // stream offset 256 plus attribute offset 12 gives 268.
            gGl.BindBuffer(GL_ARRAY_BUFFER, buffer->gl_name);
            gGl.VertexAttribPointer(slot, binding->size, binding->gl_type, binding->normalized ? GL_TRUE : GL_FALSE,
                                    GLsizei(stream.stride),
                                    reinterpret_cast<const void*>(uintptr_t(stream.offset + binding->offset)));
            SetAttributeArray(slot, true);
        } else {
            // A core context has no client-memory arrays, so a stream without a buffer has nothing
            // to read from.
            SetAttributeArray(slot, false);
        }
        // Counted per attribute: three attributes reading one changed stream add 3.
        if (dirty & streamBit)
            stats.vertex_buffer_binds[s]++;
    }
    if (dirty & kDirty_Layout)
        stats.layout_binds++;
    // This also drops the bit of a changed stream that no attribute reads. Nothing is lost, as a
    // later kDirty_Layout re-sends every slot in use.
    dirty &= ~uint32_t(0x3F);
}

void GrDeviceGl3::SetAttributeArray(uint32_t slot, bool on) {
    // The arrays live in this device's own vertex array object, which nothing else binds or changes.
    const uint32_t bit = 1u << slot;
    if (((enabled_attributes & bit) != 0) == on)
        return;
    if (on)
        gGl.EnableVertexAttribArray(slot);
    else
        gGl.DisableVertexAttribArray(slot);
    // The early return has shown that the bit differs from the wanted value, so flipping it is
    // enough to record the change.
    enabled_attributes ^= bit;
}

// Bit 30, alpha to coverage, lies above the bits that the shared ApplyBlendWord reads, and that
// method leaves the dirty bit for its caller to clear.
void GrDeviceGl3::ApplyBlend() {
    ApplyBlendWord();
    if (blend_state & (1u << 30))
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    dirty &= ~kDirty_Blend;
}
