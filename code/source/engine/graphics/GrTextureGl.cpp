// GrTextureGl: format resolution, targets and swizzles of the 2.x device's textures; the create
// and transfer bodies are GrTexture's.
#include "graphics/GrTextureGl.h"

#include <utility>

#include "graphics/GlEntryPoints.h"
#include "graphics/GlFormatTables.h"
#include "graphics/GrDeviceGl.h"
#include "image/GrFormat.h"

// Translates layout, type and dimension codes into OpenGL enums and hands creation, mapping and
// updates to the shared bodies of the base class. Resolve gathers the internal format, the
// transfer format and type and the pixel size into one result and marks whether the combination
// can be used. ImageTarget picks the bind target and reports failure as 0. SetSwizzle calls GL
// itself, and both it and Resolve first look up the owning device, ending early when there is
// none.
GrTexture::Formats GrTextureGl::Resolve(uint32_t layout, uint32_t type) const {
    Formats f;
    const GrGlDevice* owner = device.As<GrGlDevice>();
    if (!owner)
        return f;
    const bool srgb = (owner->caps.flags & kCaps_SrgbFramebuffer) != 0;
    // Without sRGB framebuffers only the stored format falls back to the linear twin; the transfer
    // enums below still follow the requested type.
    f.internal = GrDeviceGlFormats::GlInternalFormat(layout, srgb ? type : uint32_t(LinearType(type)));
    f.format = GrDeviceGlFormats::GlPixelFormat(layout, type);
    f.type = GrDeviceGlFormats::GlPixelType(layout, type);
    f.bpp = PixelByteSize(layout, type);
    // A pixel size of -1 needs just an internal format; any other size must be positive and come
    // with both transfer enums.
    f.supported = f.internal != 0 && (f.bpp == -1 || (f.format != 0 && f.type != 0 && f.bpp > 0));
    // On a little-endian host the packed type describes the same B, G, R, A byte order. DataType
    // does not make this substitution.
    if (f.format == GL_BGRA && f.type == GL_UNSIGNED_BYTE)
        f.type = GL_UNSIGNED_INT_8_8_8_8_REV;
    return f;
}

uint32_t GrTextureGl::ImageTarget(uint32_t dim, uint32_t faces) {
    switch (dim) {
    case kDimension_1D: return GL_TEXTURE_1D;
    case kDimension_2D: return GL_TEXTURE_2D;
    case kDimension_3D: return GL_TEXTURE_3D;
    case kDimension_Cube:
        if (faces < 6) {
            FailWith("Number of chains is not at least 6.");
            return 0;
        }
        return GL_TEXTURE_CUBE_MAP;
    default:
        FailWith("Invalid texture target.");
        return 0;
    }
}

uint32_t GrTextureGl::DataFormat(uint32_t layout, uint32_t type) const {
    return GrDeviceGlFormats::GlPixelFormat(layout, type);
}

uint32_t GrTextureGl::DataType(uint32_t layout, uint32_t type) const {
    return GrDeviceGlFormats::GlPixelType(layout, type);
}

void GrTextureGl::CreateFromImage(SharedRef image, uint32_t mode) { CreateFromImageShared(std::move(image), mode); }

void GrTextureGl::CreateFromParameters(uint32_t dim, uint32_t layout, uint32_t type, uint32_t levels,
                                       uint32_t layers, uint32_t w, uint32_t h, uint32_t d) {
    CreateFromParametersShared(dim, layout, type, levels, layers, w, h, d, "Invalid texture type or format.");
}

void* GrTextureGl::MapLevel(uint32_t level, uint32_t access) {
    return MapLevelOn(level, access, GL_PIXEL_UNPACK_BUFFER);
}

void GrTextureGl::UpdateImage(uint32_t level, uint32_t layout, uint32_t type, const void* data) {
    UpdateImageShared(level, layout, type, data);
}

void GrTextureGl::SetSwizzle(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    const GrDeviceGl* owner = device.As<GrDeviceGl>();
    // Versions compare as major * 100 + minor, so 3.3 is 303.
    if (!owner || !(owner->gl_version >= 303 || owner->HasExtensionA(kGlExtA_ARB_texture_swizzle) ||
                    owner->HasExtensionB(kGlExtB_EXT_texture_swizzle)))
        return;
    // glTexParameteriv changes whichever texture is bound to the target, so the bind has to come
    // first.
    BindForWork();
    const GLint sources[4] = {GLint(GlSwizzleSource(red)), GLint(GlSwizzleSource(green)),
                              GLint(GlSwizzleSource(blue)), GLint(GlSwizzleSource(alpha))};
    glTexParameteriv(gl_target, GL_TEXTURE_SWIZZLE_RGBA, sources);
}
