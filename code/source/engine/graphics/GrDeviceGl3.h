// GrDeviceGl3: the graphics device on an OpenGL 3.2 core, forward-compatible context.
#pragma once
#include <cstdint>

#include "graphics/GrGlDevice.h"

// Extension flags of the 3.2 device (the second word of ext_flags).
enum GrGl3Extension : uint32_t {
    kGl3Ext_ARB_internalformatquery = 0x1,
    kGl3Ext_ARB_geometry_shader4 = 0x2,
    kGl3Ext_ARB_gpu_shader_fp64 = 0x4,
    kGl3Ext_ARB_texture_compression = 0x8,
    kGl3Ext_ARB_texture_compression_bptc = 0x10,
    kGl3Ext_ARB_texture_mirror_clamp_to_edge = 0x20,
    kGl3Ext_ARB_texture_rgb10_a2ui = 0x40,
    kGl3Ext_ARB_texture_swizzle = 0x80,
    kGl3Ext_ARB_vertex_array_bgra = 0x100,
    kGl3Ext_ARB_vertex_attrib_64bit = 0x200,
    kGl3Ext_ARB_vertex_type_2_10_10_10_rev = 0x400,
    kGl3Ext_ATI_texture_mirror_once = 0x800,
    kGl3Ext_EXT_texture_compression_latc = 0x1000,
    kGl3Ext_EXT_texture_compression_s3tc = 0x2000,
    kGl3Ext_EXT_texture_filter_anisotropic = 0x4000,
    kGl3Ext_EXT_texture_mirror_clamp = 0x8000,
    kGl3Ext_EXT_texture_swizzle = 0x10000,
};

// The flags of every table name found in the list as a plain substring (no word boundaries:
// "ARB_texture_compression" is found inside "GL_ARB_texture_compression_rgtc").
uint32_t GrGl3ExtensionFlags(StringView extensions);

class GrDeviceGl3 : public GrGlDevice {
public:
    // An unattached device: no context, a free gate, empty strings and cache.
    GrDeviceGl3() = default;
    // Detaches (also while still current on its thread) and empties the layout cache.
    ~GrDeviceGl3() override;

    // "GrDeviceGl3".
    StringView TypeName() const override;
    // Makes a 3.2 core context on the window and initialises; a context below 3.1 is destroyed
    // and the attach fails.
    bool AttachWindow(SysWindow* window, const SysPixelFormatRequest* request) override;
    // Destroys the vertex array object and the context; bound objects stay referenced.
    void DetachWindow() override;
    bool IsAttributeFormatSupported(uint32_t slot, uint32_t type, uint32_t count) override;
    bool IsImageFormatSupported(uint32_t layout, uint32_t type) override;
    // A buffer of the 3.2 family.
    GrBuffer* NewBuffer(uint32_t kind, uint32_t usage) override;
    // An empty texture of the 3.2 family, with its texture object.
    GrTexture* NewTexture(uint32_t usage) override;
    // A shader of the stage: vertex, fragment and geometry all have an OpenGL type here.
    GrShader* NewShader(uint32_t stage) override;
    // A program that binds the fixed attribute names before linking.
    GrProgram* NewProgram() override;

protected:
    GrGlDevice* NewSibling() const override;
    bool Initialise() override;
    // Streams, textures, program, blend, coverage, raster, viewport, scissor, depth, in this order.
    void ApplyState() override;

private:
    bool HasExtension(uint32_t flag) const { return (ext_flags[1] & flag) != 0; }
    void ReadExtensions();
    void ReadCapabilities();
    void ApplyStreams();
    // Switches the attribute array on or off unless it already is.
    void SetAttributeArray(uint32_t slot, bool on);
    void ApplyBlend();

    // What this device's context holds, so that unchanged values are not sent again.
    uint32_t enabled_attributes = 0;   // bit i: attribute array i is on
    bool coverage_sent = false;        // GL_SAMPLE_COVERAGE enabled and sent_coverage given
    float sent_coverage = 0.0f;
};
