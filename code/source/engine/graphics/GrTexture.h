// GrTexture: one OpenGL texture object of a device with its target, formats and per-level
// transfer settings, and GrTextureGl3, the texture of the 3.2 core device.
#pragma once
#include <cstdint>

#include "core/SharedObj.h"

class DtImagedata;
class GrDevice;

// Sources of a texture's output channels (GrTexture::SetSwizzle); any other value counts as zero.
enum GrSwizzle : uint32_t {
    kSwizzle_Zero = 0xE001,
    kSwizzle_One = 0xE002,
    kSwizzle_Red = 0xE003,
    kSwizzle_Green = 0xE004,
    kSwizzle_Blue = 0xE005,
    kSwizzle_Alpha = 0xE006,
};

// The OpenGL swizzle source of a GrSwizzle code (GL_ZERO for unknown codes).
uint32_t GlSwizzleSource(uint32_t swizzle);

// Mip levels a texture records transfer settings for; higher levels are never made.
const uint32_t kTextureMaxLevels = 16;

// A texture is empty until a create operation succeeds; creating again redefines the same object.
// Every operation that needs the texture bound binds it on unit 0 and marks the device's unit-0
// binding, so the device binds its own texture again before the next draw. Used only while its
// device is current; failures are logged at the error level, never returned.
class GrTexture : public SharedObj {
public:
    // Takes the device reference and makes the texture object (gl_name 0 when that fails).
    GrTexture(GrDevice* device, uint32_t usage);
    // Deletes the texture object and the pixel buffer of a device-made texture.
    ~GrTexture() override;
    // "GrTexture".
    StringView TypeName() const override;

    // Creates the texture from every level and face of the image (a DtImagedata), generating the
    // mip chain with the filter mode when the image brings fewer than two levels. Takes over the
    // caller's reference to the image and releases it on every path.
    virtual void CreateFromImage(SharedRef image, uint32_t mode);
    // Creates a texture of the format and size with undefined contents and up to `levels` levels
    // (0 counts as 1, at most 16). A cube map gets no storage.
    virtual void CreateFromParameters(uint32_t dimension, uint32_t layout, uint32_t type, uint32_t levels,
                                      uint32_t layers, uint32_t width, uint32_t height, uint32_t depth);
    // The texture object exists.
    bool IsValid() const { return gl_name != 0; }
    // Recomputes every level below level 0 on the GPU.
    void GenerateMipmaps();
    // Starts copying a level (below 16) into the pixel buffer; nothing while mapped.
    void ReadBack(uint32_t level);
    // Maps the pixel buffer for a level (below 16): 0x201 read, 0x202 write, 0x203 both, +0x10 new
    // storage of the level's size; null without an object, while mapped, or on failure.
    virtual void* MapLevel(uint32_t level, uint32_t access);
    // Ends the mapping; a write mapping's bytes replace the level. False when OpenGL lost them.
    bool UnmapLevel();
    // Replaces the whole of a level (below 16) with client pixels of the layout and type.
    virtual void UpdateImage(uint32_t level, uint32_t layout, uint32_t type, const void* data);
    // One GrWrapMode for all three coordinates; modes the device lacks are ignored.
    void SetWrap(uint32_t mode);
    void SetBorderColor(const float rgba[4]);
    // The GrSwizzle source of each output channel.
    virtual void SetSwizzle(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);

    uint32_t dimension;           // GrDimension; kDimension_None until created
    uint32_t pixel_layout;        // GrPixelLayout; kLayout_None until created
    uint32_t component_type;      // GrComponentType; kType_None until created
    uint32_t width = 0, height = 0, depth = 0;
    uint32_t level_count = 0;     // as passed to CreateFromParameters
    uint32_t layer_count = 0;     // as passed to CreateFromParameters; recorded only
    uint32_t usage = 0;           // GrBufferUsage given to NewTexture; recorded only
    SharedRef device;             // the creating device
    uint32_t gl_name = 0;         // 0 when the texture object could not be made
    uint32_t gl_target = 0;       // chosen when the texture is created
    uint32_t gl_internal_format = 0, gl_format = 0, gl_type = 0;
    uint32_t unpack_alignment[kTextureMaxLevels] = {};   // bytes
    uint32_t row_length[kTextureMaxLevels] = {};         // pixels; 0 = the level's width
    uint32_t image_height[kTextureMaxLevels] = {};       // rows per 3-D slice; 0 = the level's height
    uint32_t level_size[kTextureMaxLevels] = {};         // bytes of the level's data
    uint32_t pixel_buffer = 0;    // read-back and mapping buffer; 0 until first needed
    uint32_t map_access = 0;      // access code of the current mapping; 0 when not mapped
    uint32_t map_level = 0;

    // Test fixtures wrap texture objects of their own: no device, nothing deleted.
    GrTexture();

    // The OpenGL formats of a layout and type on this texture's device.
    struct Formats {
        uint32_t internal = 0, format = 0, type = 0;
        int32_t bpp = 0;              // bytes a pixel; -1 for block-compressed types
        bool swizzled = false;        // a layout swizzle is needed
        uint32_t swizzle[4] = {0, 0, 0, 0};
        bool supported = false;
    };
    // Resolves the layout and type against the device's tables, capabilities and extensions
    // (nothing is supported without an OpenGL device).
    virtual Formats Resolve(uint32_t layout, uint32_t type) const;

protected:
    // What the two OpenGL texture classes do differently; the create and update bodies are shared.
    // The class name that begins the messages.
    virtual const char* ClassName() const { return "GrTexture"; }
    // The target for an image of the dimension and face count; 0 (after logging) when none.
    virtual uint32_t ImageTarget(uint32_t dimension, uint32_t faces);
    // Pixel-transfer format and type of client data in the device's tables.
    virtual uint32_t DataFormat(uint32_t layout, uint32_t type) const;
    virtual uint32_t DataType(uint32_t layout, uint32_t type) const;
    // The shared bodies of CreateFromImage, CreateFromParameters (logging `unsupported` after the
    // class name for an unsupported format) and UpdateImage.
    void CreateFromImageShared(SharedRef image, uint32_t mode);
    void CreateFromParametersShared(uint32_t dimension, uint32_t layout, uint32_t type, uint32_t levels,
                                    uint32_t layers, uint32_t width, uint32_t height, uint32_t depth,
                                    const char* unsupported);
    void UpdateImageShared(uint32_t level, uint32_t layout, uint32_t type, const void* data);
    // MapLevel with the pixel buffer bound to the given target while it is mapped.
    void* MapLevelOn(uint32_t level, uint32_t access, uint32_t target);
    // Logs the class name, ": " and the text.
    void FailWith(const char* text) const;
    // Filters and level range for m levels, with a layout swizzle first.
    void SetUpSampling(const Formats& formats, uint32_t m, bool anisotropy);
    // Unpack row length, alignment and image height of an uncompressed level from the image's
    // pitches, recorded for the level; a pitch no row length and alignment express is logged.
    void SetUpUnpack(const DtImagedata& image, uint32_t level, uint32_t type, uint32_t bpp, uint32_t rows);

    // Binds the texture on unit 0 and marks the device's unit-0 binding.
    void BindForWork();
    // Pixel-store state of the level's records for 1-D, 2-D and 3-D transfers (pack or unpack);
    // RestoreTransferDefaults puts OpenGL's defaults back so no later transfer inherits them.
    void SetTransferState(bool pack, uint32_t level) const;
    static void RestoreTransferDefaults(bool pack);
    // Logs the message at the error level.
    static void Fail(const char* message);
};

// The texture of the 3.2 core device: 1-D and 2-D arrays and cube-map arrays, and alpha,
// luminance and intensity images in red or red-green textures read through a swizzle.
class GrTextureGl3 : public GrTexture {
public:
    GrTextureGl3(GrDevice* device, uint32_t usage) : GrTexture(device, usage) {}

    void CreateFromImage(SharedRef image, uint32_t mode) override;
    void CreateFromParameters(uint32_t dimension, uint32_t layout, uint32_t type, uint32_t levels,
                              uint32_t layers, uint32_t width, uint32_t height, uint32_t depth) override;
    void UpdateImage(uint32_t level, uint32_t layout, uint32_t type, const void* data) override;
    // Composes the requested sources with the layout swizzle of a red or red-green texture.
    void SetSwizzle(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) override;

    Formats Resolve(uint32_t layout, uint32_t type) const override;

protected:
    const char* ClassName() const override { return "GrTextureGl3"; }
    uint32_t ImageTarget(uint32_t dimension, uint32_t faces) override;
    uint32_t DataFormat(uint32_t layout, uint32_t type) const override;
    uint32_t DataType(uint32_t layout, uint32_t type) const override;
};
