// GrDeviceGl: the graphics device on a legacy OpenGL context (fixed-function vertex arrays, GLSL
// 1.10 programs when the driver has them, the alpha test where alpha-to-coverage is missing).
#pragma once
#include <cstdint>

#include "graphics/GrGlDevice.h"

// Extension flags of the 2.x device, first word of ext_flags.
enum GrGlExtensionA : uint32_t {
    kGlExtA_APPLE_vertex_array_object = 0x1,
    kGlExtA_ARB_depth_buffer_float = 0x2,
    kGlExtA_ARB_depth_texture = 0x4,
    kGlExtA_ARB_fragment_shader = 0x8,
    kGlExtA_ARB_framebuffer_object = 0x10,
    kGlExtA_ARB_framebuffer_sRGB = 0x20,
    kGlExtA_ARB_geometry_shader4 = 0x40,
    kGlExtA_ARB_gpu_shader_fp64 = 0x80,
    kGlExtA_ARB_half_float_pixel = 0x100,
    kGlExtA_ARB_half_float_vertex = 0x200,
    kGlExtA_ARB_multisample = 0x400,
    kGlExtA_ARB_texture_compression = 0x800,
    kGlExtA_ARB_texture_compression_bptc = 0x1000,
    kGlExtA_ARB_texture_compression_rgtc = 0x2000,
    kGlExtA_ARB_texture_cube_map = 0x4000,
    kGlExtA_ARB_texture_float = 0x8000,
    kGlExtA_ARB_texture_mirror_clamp_to_edge = 0x10000,
    kGlExtA_ARB_texture_rg = 0x20000,
    kGlExtA_ARB_texture_rgb10_a2ui = 0x40000,
    kGlExtA_ARB_texture_swizzle = 0x80000,
    kGlExtA_ARB_vertex_array_bgra = 0x100000,
    kGlExtA_ARB_vertex_array_object = 0x200000,
    kGlExtA_ARB_vertex_attrib_64bit = 0x400000,
    kGlExtA_ARB_vertex_shader = 0x800000,
    kGlExtA_ARB_vertex_type_2_10_10_10_rev = 0x1000000,
    kGlExtA_ATI_texture_float = 0x2000000,
    kGlExtA_ATI_texture_mirror_once = 0x4000000,
    kGlExtA_EXT_bgra = 0x8000000,
    kGlExtA_EXT_framebuffer_object = 0x10000000,
    kGlExtA_EXT_framebuffer_sRGB = 0x20000000,
    kGlExtA_EXT_packed_depth_stencil = 0x40000000,
    kGlExtA_EXT_packed_float = 0x80000000,
};

// Second word. The integer-texture and anisotropy flags sit at 0x8 and 0x10, out of alphabetical
// order; every reader uses these values.
enum GrGlExtensionB : uint32_t {
    kGlExtB_EXT_texture_compression_latc = 0x1,
    kGlExtB_EXT_texture_compression_rgtc = 0x2,
    kGlExtB_EXT_texture_compression_s3tc = 0x4,
    kGlExtB_EXT_texture_integer = 0x8,
    kGlExtB_EXT_texture_filter_anisotropic = 0x10,
    kGlExtB_EXT_texture_lod = 0x20,
    kGlExtB_EXT_texture_lod_bias = 0x40,
    kGlExtB_EXT_texture_mirror_clamp = 0x80,
    kGlExtB_EXT_texture_shared_exponent = 0x100,
    kGlExtB_EXT_texture_snorm = 0x200,
    kGlExtB_EXT_texture_sRGB = 0x400,
    kGlExtB_EXT_texture_swizzle = 0x800,
    kGlExtB_NV_half_float = 0x1000,
    kGlExtB_NV_light_max_exponent = 0x2000,
    kGlExtB_NV_packed_depth_stencil = 0x4000,
    kGlExtB_SGIS_generate_mipmap = 0x8000,
    kGlExtB_SGIS_texture_lod = 0x10000,
    kGlExtB_SGIX_depth_texture = 0x20000,
};

// Both flag words of every table name found in the list as a plain substring (no word boundaries:
// "ARB_texture_rg" is found inside "GL_ARB_texture_rgb10_a2ui").
void GrGlExtensionFlags(StringView extensions, uint32_t flags[2]);

class GrDeviceGl : public GrGlDevice {
public:
    // An unattached device: no context, a free gate, empty strings and cache.
    GrDeviceGl() = default;
    // Detaches (also while still current on its thread) and empties the layout cache.
    ~GrDeviceGl() override;

    // "GrDeviceGl".
    StringView TypeName() const override;
    // Makes a context without version attributes on the window and initialises; a core-profile
    // context, which has no fixed-function arrays, is destroyed and the attach fails.
    bool AttachWindow(SysWindow* window, const SysPixelFormatRequest* request) override;
    // Destroys the context; bound objects stay referenced.
    void DetachWindow() override;
    // Positions (slot 0) and texture coordinates (1) of 2-4 / 1-4 components, normals (2) of 3,
    // colours (3) of 3-4 or BGRA; nothing on slots 4-7.
    bool IsAttributeFormatSupported(uint32_t slot, uint32_t type, uint32_t count) override;
    bool IsImageFormatSupported(uint32_t layout, uint32_t type) override;
    // A buffer of the 2.x family: only index buffers disturb a device binding.
    GrBuffer* NewBuffer(uint32_t kind, uint32_t usage) override;
    // An empty GrTextureGl with its texture object.
    GrTexture* NewTexture(uint32_t usage) override;
    // A shader of the stage: vertex and fragment only; a geometry shader never compiles here.
    GrShader* NewShader(uint32_t stage) override;
    // A program linking without attribute bindings (shaders read the fixed-function inputs).
    GrProgram* NewProgram() override;

    bool HasExtensionA(uint32_t flag) const { return (ext_flags[0] & flag) != 0; }
    bool HasExtensionB(uint32_t flag) const { return (ext_flags[1] & flag) != 0; }

protected:
    GrGlDevice* NewSibling() const override;
    bool Initialise() override;
    // Streams (fixed-function arrays), textures, program, blend and raster with the alpha cut-out,
    // viewport, scissor, depth, in this order.
    void ApplyState() override;
    // A copy's texture is bound on unit 0: fixed-function texturing of its target is switched off.
    void CopyTextureBound(uint32_t target) override;

private:
    void ReadExtensions();
    void ReadCapabilities();
    void ApplyStreams();
    // Loads the matrix that scales array 0 (positions) or 1 (texture coordinates) by the binding's
    // normalisation, when it differs from the one loaded.
    void SetArrayScale(uint32_t array, const struct GrAttributeBinding& binding);
    void ApplyBlendAndRaster();

    // The diagonals of the modelview and unit 0's texture matrix as this device's context has them.
    float array_scale[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
};
