// GrTexture: construction, format resolution and the two create operations of device textures.
#include "graphics/GrTexture.h"

#include <algorithm>
#include <utility>

#include "core/Log.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GlFormatTables.h"
#include "graphics/GrDeviceGl3.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "image/MipmapGenerator.h"

namespace {

uint32_t AtLeastOne(uint32_t v) { return v ? v : 1; }

// Halves the extent once per level and stops at 1: extent 5 gives 5, 2, 1, 1. Shifting a 32-bit
// value by 32 or more is undefined, hence the test on level.
uint32_t LevelExtent(uint32_t extent, uint32_t level) { return AtLeastOne(level < 32 ? extent >> level : 0); }

// The largest of 8, 4, 2 and 1 that divides the value.
uint32_t AlignmentOf(uint64_t value) {
    // These four are the alignments OpenGL accepts: 12 gives 4, 6 gives 2, 3 gives 1, and 0 gives
    // 8.
    return value % 8 == 0 ? 8 : value % 4 == 0 ? 4 : value % 2 == 0 ? 2 : 1;
}

// Back to OpenGL's unpack defaults, so no later transfer inherits this texture's rows.
void RestoreUnpackDefaults() {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

}  // namespace

GrTexture::GrTexture()
    : dimension(kDimension_None), pixel_layout(kLayout_None), component_type(kType_None) {}

// Needs the device's context to be current. gl_name stays 0 when OpenGL makes no name, and the
// create, read-back and map operations then return early.
GrTexture::GrTexture(GrDevice* owner, uint32_t textureUsage)
    : dimension(kDimension_None), pixel_layout(kLayout_None), component_type(kType_None), usage(textureUsage),
      device(owner) {
    glGenTextures(1, &gl_name);
}

GrTexture::~GrTexture() {
    if (!device)
        return;   // a fixture's wrapper: the fixture deletes its own objects
    if (gl_name != 0)
        glDeleteTextures(1, &gl_name);
    // DeleteBuffers is an entry point loaded at run time, so the pointer is tested before the
    // call.
    if (pixel_buffer != 0 && gGl.DeleteBuffers)
        gGl.DeleteBuffers(1, &pixel_buffer);
}

StringView GrTexture::TypeName() const { return "GrTexture"; }

// The base class creates nothing; GrTextureGl3 overrides this and forwards to
// CreateFromImageShared, which calls back into the virtual Resolve and ImageTarget.
void GrTexture::CreateFromImage(SharedRef, uint32_t) {}

void GrTexture::CreateFromParameters(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                     uint32_t) {}

// gl_target must already be set, so a create operation has to come first. The parameter and
// transfer calls that follow act on whatever is bound to unit 0, which is why they come after
// this.
void GrTexture::BindForWork() {
    gGl.ActiveTexture(GL_TEXTURE0);
    glBindTexture(gl_target, gl_name);
    if (GrDevice* owner = device.As<GrDevice>())
        owner->dirty |= kDirty_Texture0;
}

uint32_t GlSwizzleSource(uint32_t swizzle) {
    switch (swizzle) {
    case kSwizzle_One: return GL_ONE;
    case kSwizzle_Red: return GL_RED;
    case kSwizzle_Green: return GL_GREEN;
    case kSwizzle_Blue: return GL_BLUE;
    case kSwizzle_Alpha: return GL_ALPHA;
    default: return GL_ZERO;
    }
}

// Reads back what SetUpUnpack or CreateFromParametersShared recorded. A level that was never
// recorded holds alignment 0, which OpenGL rejects, so it is raised to 1.
void GrTexture::SetTransferState(bool pack, uint32_t level) const {
    glPixelStorei(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, GLint(AtLeastOne(unpack_alignment[level])));
    glPixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, GLint(row_length[level]));
    glPixelStorei(pack ? GL_PACK_IMAGE_HEIGHT : GL_UNPACK_IMAGE_HEIGHT,
                  gl_target == GL_TEXTURE_3D ? GLint(image_height[level]) : 0);
}

void GrTexture::RestoreTransferDefaults(bool pack) {
    glPixelStorei(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(pack ? GL_PACK_IMAGE_HEIGHT : GL_UNPACK_IMAGE_HEIGHT, 0);
}

void GrTexture::GenerateMipmaps() {
    if (gl_name == 0)
        return;
    BindForWork();
    gGl.GenerateMipmap(gl_target);
}

// The level goes into pixel_buffer, not to the caller; a later MapLevel with 0x201 gives access to
// the bytes. The buffer gets the size recorded at creation.
void GrTexture::ReadBack(uint32_t level) {
    if (gl_name == 0 || map_access != 0 || level >= kTextureMaxLevels)
        return;
    if (pixel_buffer == 0)
        gGl.GenBuffers(1, &pixel_buffer);
    if (pixel_buffer == 0)
        return;
    gGl.BindBuffer(GL_PIXEL_PACK_BUFFER, pixel_buffer);
    gGl.BufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(level_size[level]), nullptr, GL_STREAM_READ);
    // Every target packs with the level's own rows; OpenGL refuses a read that would pass the
    // buffer's end instead of writing beyond it.
    const bool compressed = PixelByteSize(pixel_layout, component_type) == -1;
    if (!compressed)
        SetTransferState(true, level);
    BindForWork();
    // With a pack buffer bound, the null pointer means offset 0 in that buffer. The buffer must
    // therefore be bound and have its storage before this call.
    glGetTexImage(gl_target, GLint(level), gl_format, gl_type, nullptr);
    if (!compressed)
        RestoreTransferDefaults(true);
    // Left bound, the buffer would turn the client pointers of later reads into offsets.
    gGl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void* GrTexture::MapLevel(uint32_t level, uint32_t access) { return MapLevelOn(level, access, GL_PIXEL_PACK_BUFFER); }

void* GrTexture::MapLevelOn(uint32_t level, uint32_t access, uint32_t target) {
    if (gl_name == 0 || map_access != 0 || level >= kTextureMaxLevels)
        return nullptr;
    if (pixel_buffer == 0)
        gGl.GenBuffers(1, &pixel_buffer);
    if (pixel_buffer == 0)
        return nullptr;
    GLenum mode;
    // The 0x200 bit is required along with 1, 2 or both: 0x212 masks to 0x202 and maps for
    // writing, while 0x12 masks to 0x02 and returns null.
    switch (access & 0x203) {
    case 0x201: mode = GL_READ_ONLY; break;
    case 0x202: mode = GL_WRITE_ONLY; break;
    case 0x203: mode = GL_READ_WRITE; break;
    default: return nullptr;
    }
    gGl.BindBuffer(target, pixel_buffer);
    // New storage drops the old contents, so the map need not wait for transfers still using them.
    // Without 0x10 the buffer keeps what an earlier ReadBack or mapping left in it.
    if ((access & 0x200) && (access & 0x10))
        gGl.BufferData(target, GLsizeiptr(level_size[level]), nullptr, GL_STREAM_DRAW);
    void* pointer = gGl.MapBuffer(target, mode);
    // Unbinding does not end the mapping, which belongs to the buffer object; the pointer stays
    // good until UnmapLevel.
    gGl.BindBuffer(target, 0);
    // A nonzero map_access is what marks the texture as mapped and blocks ReadBack and further
    // maps. A failed map leaves it 0, so the caller may try again.
    if (pointer) {
        map_access = access;
        map_level = level;
    }
    return pointer;
}

bool GrTexture::UnmapLevel() {
    if (map_access == 0)
        return true;
    // The unpack target serves here whichever target the map used, because the upload below reads
    // from this binding with null as offset 0.
    gGl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_buffer);
    // OpenGL returns false when the buffer's contents were lost while mapped; the level is then
    // left as it was.
    const bool ok = gGl.UnmapBuffer(GL_PIXEL_UNPACK_BUFFER) != GL_FALSE;
    // Both bits of 0x202 must be set, so 0x202 and 0x203 upload and 0x201 does not.
    if (ok && (map_access & 0x202) == 0x202 && PixelByteSize(pixel_layout, component_type) != -1) {
        BindForWork();
        const uint32_t l = map_level;
        const GLsizei w = GLsizei(LevelExtent(width, l)), h = GLsizei(LevelExtent(height, l)),
                      d = GLsizei(LevelExtent(depth, l));
        // The mapped bytes must follow the row length and alignment recorded for this level, the
        // same layout ReadBack packs with.
        SetTransferState(false, l);
        switch (gl_target) {
        case GL_TEXTURE_1D: glTexSubImage1D(GL_TEXTURE_1D, GLint(l), 0, w, gl_format, gl_type, nullptr); break;
        case GL_TEXTURE_2D: glTexSubImage2D(GL_TEXTURE_2D, GLint(l), 0, 0, w, h, gl_format, gl_type, nullptr); break;
        case GL_TEXTURE_3D:
            gGl.TexSubImage3D(GL_TEXTURE_3D, GLint(l), 0, 0, 0, w, h, d, gl_format, gl_type, nullptr);
            break;
        default: break;
        }
        RestoreTransferDefaults(false);
    } else if (ok && (map_access & 0x202) == 0x202) {
        BindForWork();   // compressed levels upload nothing, but the texture was bound
    }
    gGl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Cleared even when the unmap failed, so the texture can be mapped again.
    map_access = 0;
    return ok;
}

void GrTexture::UpdateImage(uint32_t, uint32_t, uint32_t, const void*) {}

void GrTexture::SetWrap(uint32_t mode) {
    const GrGlDevice* owner = device.As<GrGlDevice>();
    // The range test must come before the subtraction, which would wrap for a smaller mode and
    // index outside wrap_modes. A zero entry in that table marks a mode the device lacks.
    if (!owner || mode < kWrap_None || mode > kWrap_MirrorClampToBorder)
        return;
    const uint32_t glMode = owner->wrap_modes[mode - kWrap_None];
    if (glMode == 0)
        return;
    BindForWork();
    glTexParameteri(gl_target, GL_TEXTURE_WRAP_R, GLint(glMode));
    glTexParameteri(gl_target, GL_TEXTURE_WRAP_S, GLint(glMode));
    glTexParameteri(gl_target, GL_TEXTURE_WRAP_T, GLint(glMode));
}

void GrTexture::SetBorderColor(const float rgba[4]) {
    BindForWork();
    glTexParameterfv(gl_target, GL_TEXTURE_BORDER_COLOR, rgba);
}

void GrTexture::SetSwizzle(uint32_t, uint32_t, uint32_t, uint32_t) {}

void GrTexture::Fail(const char* message) { LogMessage(kLogError, String(message)); }

// ClassName is virtual, so a message from shared code begins with the name of the derived class.
void GrTexture::FailWith(const char* text) const {
    String message(ClassName());
    message.AppendCString(": ");
    message.AppendCString(text);
    LogMessage(kLogError, message);
}

// The default Formats has supported false, so the shared create bodies stop before they make a
// level.
GrTexture::Formats GrTexture::Resolve(uint32_t, uint32_t) const { return Formats(); }

uint32_t GrTexture::ImageTarget(uint32_t, uint32_t) { return 0; }

uint32_t GrTexture::DataFormat(uint32_t, uint32_t) const { return 0; }

uint32_t GrTexture::DataType(uint32_t, uint32_t) const { return 0; }

// Gathers table entries for the layout and type, then decides support. Without an OpenGL device
// the result stays unsupported.
GrTexture::Formats GrTextureGl3::Resolve(uint32_t layout, uint32_t type) const {
    Formats f;
    const GrGlDevice* owner = device.As<GrGlDevice>();
    if (!owner)
        return f;
    const bool srgb = (owner->caps.flags & kCaps_SrgbFramebuffer) != 0;
    // Without sRGB framebuffers the storage takes the linear counterpart of the type. The transfer
    // format and type below still follow the type as given.
    f.internal = GrDeviceGl3Formats::GlInternalFormat(layout, srgb ? type : uint32_t(LinearType(type)));
    f.format = GrDeviceGl3Formats::GlPixelFormat(layout, type);
    f.type = GrDeviceGl3Formats::GlPixelType(layout, type);
    f.bpp = PixelByteSize(layout, type);
    f.swizzled = GlLayoutSwizzle(layout, type, f.swizzle);
    // Texture swizzles are core from OpenGL 3.3; an older context needs one of the two extensions.
    const bool swizzles = owner->gl_version >= 303 ||
                          (owner->ext_flags[1] & (kGl3Ext_ARB_texture_swizzle | kGl3Ext_EXT_texture_swizzle)) != 0;
    // Block-compressed data has no transfer format, so an internal format is enough for it.
    // Uncompressed data also needs a format, a type and a positive pixel size, and a layout that
    // needs a swizzle needs swizzle support.
    f.supported = f.internal != 0 && (f.bpp == -1 || (f.format != 0 && f.type != 0 && f.bpp > 0)) &&
                  (!f.swizzled || swizzles);
    // On a little-endian machine this names the same byte order as GL_UNSIGNED_BYTE.
    // UpdateImageShared makes the same replacement.
    if (f.format == GL_BGRA && f.type == GL_UNSIGNED_BYTE)
        f.type = GL_UNSIGNED_INT_8_8_8_8_REV;
    return f;
}

// Sets parameters on the bound texture, so BindForWork must come first and gl_target must be
// final.
void GrTexture::SetUpSampling(const Formats& formats, uint32_t m, bool anisotropy) {
    if (formats.swizzled) {
        const GLint s[4] = {GLint(formats.swizzle[0]), GLint(formats.swizzle[1]), GLint(formats.swizzle[2]),
                            GLint(formats.swizzle[3])};
        glTexParameteriv(gl_target, GL_TEXTURE_SWIZZLE_RGBA, s);
    }
    if (m >= 2) {
        glTexParameteri(gl_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // OpenGL would otherwise expect the chain to run down to 1x1 and treat a shorter one as
        // incomplete. Four levels give a maximum level of 3.
        glTexParameteri(gl_target, GL_TEXTURE_MAX_LEVEL, GLint(m - 1));
    } else {
        // The default minifying filter needs mipmaps, and a single-level texture would be
        // incomplete with it.
        glTexParameteri(gl_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glTexParameteri(gl_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GrDevice* owner = device.As<GrDevice>();
    // The degree is capped at 4: a device maximum of 16 gives 4, a maximum of 2 gives 2, and 0
    // leaves the parameter alone.
    if (anisotropy && owner && owner->caps.max_anisotropy != 0)
        glTexParameterf(gl_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::min<uint32_t>(owner->caps.max_anisotropy, 4)));
}

uint32_t GrTextureGl3::ImageTarget(uint32_t dim, uint32_t faces) {
    switch (dim) {
    case kDimension_1D: return faces > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
    case kDimension_2D: return faces > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    case kDimension_3D: return GL_TEXTURE_3D;
    case kDimension_Cube:
        // Six faces make a plain cube map and 12 an array of two cubes; 7 is refused. The 0
        // returned tells the caller to stop before it changes gl_target.
        if (faces % 6 != 0) {
            FailWith("Number of subimages in cube map is not a multiple of 6.");
            return 0;
        }
        return faces > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
    default:
        FailWith("Invalid texture target.");
        return 0;
    }
}

uint32_t GrTextureGl3::DataFormat(uint32_t layout, uint32_t type) const {
    return GrDeviceGl3Formats::GlPixelFormat(layout, type);
}

uint32_t GrTextureGl3::DataType(uint32_t layout, uint32_t type) const {
    return GrDeviceGl3Formats::GlPixelType(layout, type);
}

void GrTextureGl3::CreateFromImage(SharedRef image, uint32_t mode) { CreateFromImageShared(std::move(image), mode); }

// Works in a fixed order: target, mip chain, formats, bind and sampling, then one upload per
// level. The size and format fields are written last, so a refused image leaves them as they were.
void GrTexture::CreateFromImageShared(SharedRef imageRef, uint32_t mode) {
    DtImagedata* image = imageRef.As<DtImagedata>();
    if (gl_name == 0 || !image || !image->IsLoaded())
        return;
    const bool hasData = image->LevelCount() >= 1;
    const uint32_t w = hasData ? AtLeastOne(image->Width()) : 0;
    const uint32_t h = hasData ? AtLeastOne(image->Height()) : 0;
    const uint32_t d = hasData ? AtLeastOne(image->Depth()) : 0;
    const uint32_t faces = hasData ? image->FaceCount() : 0;
    const uint32_t target = ImageTarget(image->Dimension(), faces);
    if (target == 0)
        return;
    gl_target = target;
    uint32_t e;
    switch (image->Dimension()) {
    case kDimension_1D: e = w; break;
    case kDimension_3D: e = std::max({w, h, d}); break;
    default: e = std::max(w, h); break;
    }
    // Length of the full chain down to 1: a 256x64 image has e = 256 and n = 9.
    const uint32_t n = FloorLog2(e) + 1;
    if (!hasData || image->LevelCount() < 2)
        image->GenerateMipmaps(int32_t(mode), n);
    // The count is read again because GenerateMipmaps may have added levels.
    const uint32_t imageLevels = image->LevelCount() < 2 ? 1 : image->LevelCount();
    // The limit of 16 keeps i inside the per-level arrays. An image without data has e = 0 and
    // gets no levels.
    const uint32_t m = e == 0 ? 0 : std::min({imageLevels, n, kTextureMaxLevels});

    const Formats f = Resolve(image->Layout(), image->ComponentType());
    if (!f.supported) {
        FailWith("Unsupported texture type or format.");
        return;
    }
    BindForWork();
    SetUpSampling(f, m, true);
    const bool compressed = f.bpp == -1;
    for (uint32_t i = 0; i < m; ++i) {
        const GLsizei wi = GLsizei(LevelExtent(w, i)), hi = GLsizei(LevelExtent(h, i)), di = GLsizei(LevelExtent(d, i));
        const bool present = i < image->LevelCount();
        const uint32_t size = present ? image->LevelByteSize(i) : 0;
        const uint8_t* data = present ? image->LevelData(i, 0) : nullptr;
        // Recorded for ReadBack and MapLevel, which size the pixel buffer from it.
        level_size[i] = size;
        // Must run before the upload of each level, since the row pitch can differ between levels.
        // A plain 1-D level is a single row, and block-compressed data has no pixel rows.
        if (!compressed && gl_target != GL_TEXTURE_1D)
            SetUpUnpack(*image, i, image->ComponentType(), uint32_t(f.bpp), uint32_t(hi));
        const GLint internal = GLint(f.internal);
        switch (gl_target) {
        case GL_TEXTURE_1D:
            if (compressed)
                gGl.CompressedTexImage1D(gl_target, GLint(i), f.internal, wi, 0, GLsizei(size), data);
            else
                glTexImage1D(gl_target, GLint(i), internal, wi, 0, f.format, f.type, data);
            break;
        // The layers take the place of the height, so that argument is the face count and does not
        // shrink with the level.
        case GL_TEXTURE_1D_ARRAY:
            if (compressed)
                gGl.CompressedTexImage2D(gl_target, GLint(i), f.internal, wi, GLsizei(faces), 0, GLsizei(size), data);
            else
                glTexImage2D(gl_target, GLint(i), internal, wi, GLsizei(faces), 0, f.format, f.type, data);
            break;
        case GL_TEXTURE_2D:
            if (compressed)
                gGl.CompressedTexImage2D(gl_target, GLint(i), f.internal, wi, hi, 0, GLsizei(size), data);
            else
                glTexImage2D(gl_target, GLint(i), internal, wi, hi, 0, f.format, f.type, data);
            break;
        // For a cube-map array the depth argument counts faces, not cubes: two cubes pass 12.
        case GL_TEXTURE_2D_ARRAY:
        case GL_TEXTURE_CUBE_MAP_ARRAY:
            if (compressed)
                gGl.CompressedTexImage3D(gl_target, GLint(i), f.internal, wi, hi, GLsizei(faces), 0, GLsizei(size), data);
            else
                gGl.TexImage3D(gl_target, GLint(i), internal, wi, hi, GLsizei(faces), 0, f.format, f.type, data);
            break;
        case GL_TEXTURE_3D:
            if (compressed)
                gGl.CompressedTexImage3D(gl_target, GLint(i), f.internal, wi, hi, di, 0, GLsizei(size), data);
            else
                gGl.TexImage3D(gl_target, GLint(i), internal, wi, hi, di, 0, f.format, f.type, data);
            break;
        case GL_TEXTURE_CUBE_MAP:
            for (uint32_t j = 0; j < 6; ++j) {
                const uint8_t* face = image->LevelData(i, j);
                // The six face targets have consecutive values in the order +X, -X, +Y, -Y, +Z,
                // -Z, so the image's faces must come in that order.
                const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + j;
                if (compressed)
                    gGl.CompressedTexImage2D(target, GLint(i), f.internal, wi, hi, 0,
                                             GLsizei(present ? image->levelFaceSize[i] : 0), face);
                else
                    glTexImage2D(target, GLint(i), internal, wi, hi, 0, f.format, f.type, face);
            }
            break;
        default:
            break;
        }
    }
    if (!compressed)
        RestoreUnpackDefaults();
    width = w;
    // Height and depth are set just for targets that have them; LevelExtent reads a 0 as 1.
    if (gl_target != GL_TEXTURE_1D && gl_target != GL_TEXTURE_1D_ARRAY)
        height = h;
    if (gl_target == GL_TEXTURE_3D)
        depth = d;
    dimension = image->Dimension();
    pixel_layout = image->Layout();
    component_type = image->ComponentType();
    // UnmapLevel and ReadBack transfer with these formats later, so they must match the ones used
    // for the upload.
    gl_internal_format = f.internal;
    gl_format = f.format;
    gl_type = f.type;
}

// Finds a row length in pixels and an alignment that together reproduce the pitch. With 3-byte
// pixels and a pitch of 16, pixels is 5 and whole is 15; the alignment of 16 is 8, and 15 rounded
// up to 8 is 16, so the pair 5 and 8 fits.
void GrTexture::SetUpUnpack(const DtImagedata& image, uint32_t level, uint32_t type, uint32_t bpp,
                               uint32_t rows) {
    // Rows of a 1-D array are its layers; every other target steps rows by the row pitch and
    // layers (faces, slices) by the face size, which the image height gives in rows.
    const bool layersAreRows = gl_target == GL_TEXTURE_1D_ARRAY;
    const uint32_t faceSize = image.levelFaceSize[level];
    const uint32_t pitch = layersAreRows ? faceSize : image.LevelRowPitch(level);
    const uint32_t pixels = pitch / bpp;
    const uint64_t whole = uint64_t(pixels) * bpp;
    uint32_t a = 1;
    // An exact pitch needs no padding and keeps alignment 1. Packed types keep 1 as well, so a
    // pitch that is not a whole number of pixels fails the test below.
    if (whole != pitch && !IsPackedType(type))
        a = AlignmentOf(pitch);
    // With 12-byte pixels and a pitch of 32, whole is 24, already a multiple of 8, so it never
    // reaches 32. Such a level is logged and its rows are read as tightly packed.
    if ((whole + a - 1) / a * a == pitch && pitch != 0) {
        row_length[level] = pixels;
        unpack_alignment[level] = a;
    } else {
        row_length[level] = 0;
        unpack_alignment[level] = 1;
        FailWith("Image row pitch is not supported.");
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(row_length[level]));
    glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(unpack_alignment[level]));
    uint32_t sliceRows = 0;
    if (gl_target == GL_TEXTURE_3D || gl_target == GL_TEXTURE_2D_ARRAY || gl_target == GL_TEXTURE_CUBE_MAP_ARRAY) {
        // Padding rows between slices are skipped this way: a face of 2048 bytes with a pitch of
        // 64 has 32 rows, even when the level is 30 high. A face size that gives no whole or
        // sufficient row count falls back to the level's rows.
        sliceRows = pitch != 0 && faceSize % pitch == 0 && faceSize / pitch >= rows ? faceSize / pitch : rows;
        // Recorded for 3-D textures alone, the one target for which SetTransferState uses it.
        if (gl_target == GL_TEXTURE_3D)
            image_height[level] = sliceRows;
    }
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(sliceRows));
}

void GrTextureGl3::CreateFromParameters(uint32_t dim, uint32_t layout, uint32_t type, uint32_t levels,
                                        uint32_t layers, uint32_t w, uint32_t h, uint32_t d) {
    CreateFromParametersShared(dim, layout, type, levels, layers, w, h, d, "Unsupported texture type or format.");
}

// Allocates levels by passing null data, which leaves their contents undefined. No unpack buffer
// may be bound here, or null would mean offset 0 in it; UnmapLevel unbinds its own for this
// reason.
void GrTexture::CreateFromParametersShared(uint32_t dim, uint32_t layout, uint32_t type, uint32_t levels,
                                           uint32_t layers, uint32_t w, uint32_t h, uint32_t d,
                                           const char* unsupported) {
    if (gl_name == 0)
        return;
    switch (dim) {
    case kDimension_1D: gl_target = GL_TEXTURE_1D; break;
    case kDimension_2D: gl_target = GL_TEXTURE_2D; break;
    case kDimension_3D: gl_target = GL_TEXTURE_3D; break;
    case kDimension_Cube: gl_target = GL_TEXTURE_CUBE_MAP; break;
    default:
        FailWith("Invalid texture target.");
        return;
    }
    const Formats f = Resolve(layout, type);
    if (f.bpp == -1) {
        FailWith("Compressed textures only available with image data.");
        return;
    }
    // Level 0 is the largest; a level OpenGL could not address with 32-bit sizes is not made.
    const uint64_t bytes0 = uint64_t(w) * (dim == kDimension_1D ? 1 : AtLeastOne(h)) *
                            (dim == kDimension_3D ? AtLeastOne(d) : 1) * uint64_t(f.bpp > 0 ? f.bpp : 0);
    if (!f.supported || bytes0 > 0xFFFFFFFFull) {
        FailWith(unsupported);
        return;
    }
    uint32_t e = w;
    if ((dim == kDimension_2D || dim == kDimension_Cube) && h >= w)
        e = h;
    if (dim == kDimension_3D && d >= w)
        e = d;
    // A request for 20 levels at width 256 gives min(20, 9, 16) = 9. Zero levels count as 1, and a
    // zero extent makes none.
    const uint32_t m = e == 0 ? 0 : std::min({std::max(levels, 1u), FloorLog2(e) + 1, kTextureMaxLevels});
    BindForWork();
    SetUpSampling(f, m, false);
    const uint32_t bpp = uint32_t(f.bpp);
    // A row is a whole number of pixels, so an alignment that divides the pixel size adds no
    // padding: 12 bytes give 4, 3 bytes give 1.
    const uint32_t a = AlignmentOf(bpp);
    const GLint internal = GLint(f.internal);
    if (dim != kDimension_Cube) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(a));
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    }
    for (uint32_t i = 0; i < m; ++i) {
        const uint64_t wi = LevelExtent(w, i), hi = LevelExtent(h, i), di = LevelExtent(d, i);
        uint64_t bytes = wi * bpp;
        if (dim != kDimension_1D)
            bytes *= hi;
        if (dim == kDimension_3D)
            bytes *= di;
        // Later updates, read-backs and mappings use these records, so they must describe the
        // tight rows assumed here. A 5x3 level with 3-byte pixels has alignment 1 and size 45.
        unpack_alignment[i] = a;
        level_size[i] = uint32_t((bytes + a - 1) / a * a);
        if (dim == kDimension_3D)
            image_height[i] = uint32_t(hi);
        switch (dim) {
        case kDimension_1D:
            glTexImage1D(gl_target, GLint(i), internal, GLsizei(wi), 0, f.format, f.type, nullptr);
            break;
        case kDimension_2D:
            glTexImage2D(gl_target, GLint(i), internal, GLsizei(wi), GLsizei(hi), 0, f.format, f.type, nullptr);
            break;
        case kDimension_3D:
            gGl.TexImage3D(gl_target, GLint(i), internal, GLsizei(wi), GLsizei(hi), GLsizei(di), 0, f.format,
                           f.type, nullptr);
            break;
        default:   // a cube map gets no storage here
            break;
        }
    }
    if (dim != kDimension_Cube)
        RestoreUnpackDefaults();
    dimension = dim;
    pixel_layout = layout;
    component_type = type;
    width = w;
    height = h;
    depth = d;
    // Holds the requested count, which can be larger than the number of levels made above.
    level_count = levels;
    layer_count = layers;
    gl_internal_format = f.internal;
    gl_format = f.format;
    gl_type = f.type;
}

void GrTextureGl3::UpdateImage(uint32_t level, uint32_t layout, uint32_t type, const void* data) {
    UpdateImageShared(level, layout, type, data);
}

// The layout and type describe the caller's pixels and may differ from the texture's own; OpenGL
// converts them on upload.
void GrTexture::UpdateImageShared(uint32_t level, uint32_t layout, uint32_t type, const void* data) {
    if (gl_name == 0 || level >= kTextureMaxLevels)
        return;
    const uint32_t format = DataFormat(layout, type);
    uint32_t gltype = DataType(layout, type);
    const int32_t bpp = PixelByteSize(layout, type);
    // Tested before the general check, where -1 would also fail but with the less exact message.
    if (bpp == -1) {
        String message(ClassName());
        message.AppendCString("::UpdateImage is currently not supported on compressed formats.");
        LogMessage(kLogError, message);
        return;
    }
    if (format == 0 || gltype == 0 || bpp <= 0) {
        String message(ClassName());
        message.AppendCString("::UpdateImage: Invalid data type or format.");
        LogMessage(kLogError, message);
        return;
    }
    if (format == GL_BGRA && gltype == GL_UNSIGNED_BYTE)
        gltype = GL_UNSIGNED_INT_8_8_8_8_REV;
    BindForWork();
    const GLsizei w = GLsizei(LevelExtent(width, level)), h = GLsizei(LevelExtent(height, level)),
                  d = GLsizei(LevelExtent(depth, level));
    // The data must have the row length and alignment recorded for this level, not simply tight
    // rows. A row length of 0 means the level's width.
    SetTransferState(false, level);
    switch (gl_target) {
    case GL_TEXTURE_1D: glTexSubImage1D(GL_TEXTURE_1D, GLint(level), 0, w, format, gltype, data); break;
    case GL_TEXTURE_2D: glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, w, h, format, gltype, data); break;
    case GL_TEXTURE_3D:
        gGl.TexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, w, h, d, format, gltype, data);
        break;
    default: break;   // arrays and cube maps: nothing
    }
    RestoreTransferDefaults(false);
}

// The layout swizzle tells where each logical channel is stored, so requested sources are looked
// up through it. If it is (ZERO, ZERO, ZERO, RED), a requested alpha reads RED and a requested red
// reads ZERO. The layout is known only after creation.
void GrTextureGl3::SetSwizzle(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    BindForWork();
    GLint sources[4] = {GLint(GlSwizzleSource(red)), GLint(GlSwizzleSource(green)), GLint(GlSwizzleSource(blue)),
                        GLint(GlSwizzleSource(alpha))};
    uint32_t layoutSwizzle[4];
    if (GlLayoutSwizzle(pixel_layout, component_type, layoutSwizzle)) {
        // Each entry is replaced once, from its requested value. GL_ONE is a constant and passes
        // through unchanged; GL_ZERO takes the default case and stays zero.
        for (GLint& source : sources) {
            switch (source) {
            case GL_ONE: break;
            case GL_RED: source = GLint(layoutSwizzle[0]); break;
            case GL_GREEN: source = GLint(layoutSwizzle[1]); break;
            case GL_BLUE: source = GLint(layoutSwizzle[2]); break;
            case GL_ALPHA: source = GLint(layoutSwizzle[3]); break;
            default: source = GL_ZERO; break;
            }
        }
    }
    glTexParameteriv(gl_target, GL_TEXTURE_SWIZZLE_RGBA, sources);
}
