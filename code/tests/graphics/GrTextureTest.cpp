// Textures of both OpenGL devices on real llvmpipe contexts: creation from images of every target
// and from parameters, formats, sampling set-up, per-level transfer records, and read-back of uploads.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "graphics/GlEntryPoints.h"
#include "graphics/GlFormatTables.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureGl.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"

namespace {

// Tests clear these bits of device->dirty before a call and compare only them afterwards. Bit 13
// and the bits from 19 up are outside the mask, so they cannot sway a result.
const uint32_t kStateBits = 0x7DFFF;

// Matches a substring, so a captured line may carry more text before or after the message. The
// tests also use it to prove that a message is absent.
bool LogHas(const LogCapture& capture, const std::string& text) {
    for (const std::string& line : capture.Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// An image of the given shape whose bytes follow a pattern, so every level and face differs.
SharedRef PatternImage(uint32_t dimension, uint32_t layout, uint32_t type, uint32_t levels, uint32_t faces,
                       uint32_t width, uint32_t height, uint32_t depth) {
    // The reference below takes the count, so an image that no one else holds reads back as
    // RefCount() 1. Later tests use this to see that a texture has let go of it.
    DtImagedata* image = DtImagedata::Create(dimension, layout, type, levels, faces, width, height, depth);
    EXPECT_NE(image, nullptr);
    SharedRef ref(image);
    // A failed Create is reported above but does not stop the test, hence the null check. The i /
    // 251 term keeps the pattern from repeating after 256 bytes: byte 0 is 0, while byte 256 is
    // 1792 + 1, which is 1 modulo 256.
    if (image)
        for (uint32_t i = 0; i < image->data.Count(); ++i)
            image->data.Data()[i] = uint8_t(i * 7 + i / 251);
    return ref;
}

// A 2-D RGB Unorm8 image of w x h whose level 0 rows lie pitch0 bytes apart; smaller levels tight.
SharedRef PaddedImage(uint32_t w, uint32_t h, uint32_t pitch0) {
    // The fields are filled by hand because the caller picks the pitch of level 0. Level tables,
    // data size and state must therefore agree with each other here.
    DtImagedata* image = new DtImagedata();
    SharedRef ref(image);
    image->dimension = kDimension_2D;
    image->layout = kLayout_RGB;
    image->componentType = kType_Unorm8;
    image->width = w;
    image->height = h;
    image->depth = 1;
    image->faceCount = 1;
    image->gamma = 1.0f;
    // Counts halvings of the larger side down to 1. For 5 x 2 the side goes 5, 2, 1, which gives 3
    // levels.
    uint32_t levels = 1, e = std::max(w, h);
    while (e > 1) {
        e >>= 1;
        ++levels;
    }
    image->levelCount = levels;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        // The smaller side reaches 0 before the larger one does, so it is held at 1. A 5 x 2 image
        // has a last level of 1 x 1, not 1 x 0.
        const uint32_t wi = std::max(1u, w >> i), hi = std::max(1u, h >> i);
        // Three bytes per RGB Unorm8 pixel. With w 5, h 2 and pitch0 16 the levels take 32, 6 and
        // 3 bytes at offsets 0, 32 and 38, 41 bytes in all.
        image->levelRowPitch[i] = i == 0 ? pitch0 : wi * 3;
        // With one face and a depth of 1, the size of a face and the size of the level are the
        // same number.
        image->levelFaceSize[i] = image->levelSize[i] = image->levelRowPitch[i] * hi;
        image->levelOffset[i] = offset;
        offset += image->levelSize[i];
    }
    // The buffer can only be sized once the loop has summed the levels, because offset then holds
    // the total.
    image->data.Resize(offset);
    for (uint32_t i = 0; i < offset; ++i)
        image->data.Data()[i] = uint8_t(i * 13 + 5);
    image->state = kImageState_Data;
    return ref;
}

// Common ground of the tests, which run once for each device. A test gets a texture through
// NewTexture, drives it through the class's own methods, then asks OpenGL what it holds. Parameter
// and LevelParameter query whatever texture is bound to the target, so a test must bind its
// texture first or rely on the binding its last texture call left; ReadLevel binds for itself.
// Pixel-store settings belong to the context and outlive a call, which is why they are checked
// after transfers.
class TextureTest : public EachDeviceTest {
protected:
    // The holder owns the reference and the returned pointer is only borrowed, so it must not be
    // used once the holder has gone or been reassigned.
    GrTexture* NewTexture(SharedRef& holder, uint32_t usage = kUsage_StaticDraw) {
        holder = device->NewTexture(usage);
        return holder.As<GrTexture>();
    }
    GLint Parameter(GLenum target, GLenum name) {
        // OpenGL leaves the output alone when a query fails, so -1 marks a failed query and does
        // not look like a real value.
        GLint value = -1;
        glGetTexParameteriv(target, name, &value);
        return value;
    }
    // For a cube map the target must be one of the face targets. A level that was never defined
    // reports a width of 0, which the tests use to tell missing levels from present ones.
    GLint LevelParameter(GLenum target, GLint level, GLenum name) {
        GLint value = -1;
        glGetTexLevelParameteriv(target, level, name, &value);
        return value;
    }
    // The bytes of a level as OpenGL holds them, rows tight.
    std::vector<uint8_t> ReadLevel(const GrTexture* t, GLenum target, GLint level, size_t bytes) {
        // The 64 extra bytes give an oversized read-back room to land inside the vector, where the
        // marker value after the level reveals it.
        std::vector<uint8_t> out(bytes + 64, 0xEE);
        // The texture is bound by its own target, not by the argument: for a cube map the argument
        // is a face, which glBindTexture does not accept.
        glBindTexture(t->gl_target, t->gl_name);
        // With the default of 4, rows whose length is no multiple of 4 would be padded. A row of 5
        // RGB pixels is 15 bytes and would start the next row at byte 16.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, level, t->gl_format, t->gl_type, out.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(out[bytes], 0xEE) << "read-back wrote past the level";
        out.resize(bytes);
        return out;
    }
    // Every level of a tightly packed image reads back equal to the image's bytes.
    void ExpectLevelsEqual(const GrTexture* t, const DtImagedata* image, uint32_t levels) {
        for (uint32_t i = 0; i < levels; ++i) {
            const uint8_t* expected = image->LevelData(i, 0);
            // A failed ASSERT leaves only this helper, so the calling test goes on with its
            // remaining checks.
            ASSERT_NE(expected, nullptr);
            // glGetTexImage returns one cube face per call, so the faces are compared one by one.
            // Only six are read even if the image has 12, because a plain cube map holds no more.
            if (t->gl_target == GL_TEXTURE_CUBE_MAP) {
                const uint32_t face = image->levelFaceSize[i];
                for (uint32_t j = 0; j < 6; ++j)
                    EXPECT_EQ(ReadLevel(t, GL_TEXTURE_CUBE_MAP_POSITIVE_X + j, GLint(i), face),
                              std::vector<uint8_t>(image->LevelData(i, j), image->LevelData(i, j) + face))
                        << "level " << i << " face " << j;
            } else {
                // For 3-D and array targets one call returns all slices or layers of the level, so
                // the whole level is compared at once.
                const uint32_t size = image->LevelByteSize(i);
                EXPECT_EQ(ReadLevel(t, t->gl_target, GLint(i), size), std::vector<uint8_t>(expected, expected + size))
                    << "level " << i;
            }
        }
    }
    // An upload that left its own values behind would shift the rows of the next upload, whichever
    // texture that belongs to.
    void ExpectUnpackDefaults() {
        EXPECT_EQ(Integer(GL_UNPACK_ROW_LENGTH), 0);
        EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 4);
        EXPECT_EQ(Integer(GL_UNPACK_IMAGE_HEIGHT), 0);
    }
};

TEST_P(TextureTest, NewTextureIsEmptyWithItsObject) {
    SharedRef ref;
    GrTexture* t = NewTexture(ref, kUsage_DynamicCopy);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ref->RefCount(), 1) << "a new texture comes with count 0";
    EXPECT_STREQ(t->TypeName().Chars(), "GrTexture");
    EXPECT_TRUE(t->IsValid());
    EXPECT_NE(t->gl_name, 0u);
    EXPECT_EQ(t->usage, uint32_t(kUsage_DynamicCopy));
    EXPECT_EQ(t->device.Get(), device);
    EXPECT_EQ(t->dimension, uint32_t(kDimension_None));
    EXPECT_EQ(t->pixel_layout, uint32_t(kLayout_None));
    EXPECT_EQ(t->component_type, uint32_t(kType_None));
    // The object's name exists from the start, but the target is only settled when one of the
    // create methods succeeds.
    EXPECT_EQ(t->gl_target, 0u);
    // The values are combined with OR, so a single non-zero entry in one of the four tables fails
    // the check for that level.
    for (uint32_t i = 0; i < kTextureMaxLevels; ++i)
        EXPECT_EQ(t->unpack_alignment[i] | t->row_length[i] | t->image_height[i] | t->level_size[i], 0u);
    EXPECT_EQ(t->pixel_buffer | t->map_access | t->map_level, 0u);
}

TEST_P(TextureTest, TwoDimensionalImagesGetTheirMipChain) {
    struct Case {
        uint32_t levels, width, height;
        uint32_t uploaded;
    };
    // One level of 256 x 64 is generated to 9; 1 x 1 stays one level; 5 levels of extent 8 upload 4.
    const Case cases[] = {{1, 256, 64, 9}, {1, 1, 1, 1}, {5, 8, 8, 4}, {3, 8, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " with " << c.levels << " levels");
        SharedRef image = PatternImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, c.levels, 1, c.width, c.height, 1);
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        // Clears the flags left by making the texture, so the next check sees only what
        // CreateFromImage sets.
        device->dirty &= ~kStateBits;
        t->CreateFromImage(image, 4);
        EXPECT_EQ(device->dirty & kStateBits, kDirty_Texture0);
        EXPECT_EQ(image->RefCount(), 1) << "the texture released the reference it was given";
        const DtImagedata* img = image.As<DtImagedata>();
        EXPECT_EQ(t->gl_target, GLenum(GL_TEXTURE_2D));
        EXPECT_EQ(t->gl_internal_format, GLenum(GL_RGBA8));
        EXPECT_EQ(t->gl_format, GLenum(GL_RGBA));
        EXPECT_EQ(t->gl_type, GLenum(GL_UNSIGNED_BYTE));
        EXPECT_EQ(t->dimension, uint32_t(kDimension_2D));
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->depth, 0u);
        // Creation from an image leaves depth (for 2-D) and level_count at 0, whereas creation
        // from parameters records the requested level count.
        EXPECT_EQ(t->level_count, 0u);
        glBindTexture(GL_TEXTURE_2D, t->gl_name);
        // A single level needs no mipmap filter, and GL_TEXTURE_MAX_LEVEL is then not set. For 256
        // x 64 the nine levels end at 1 x 1, so the highest level is 8.
        if (c.uploaded >= 2) {
            EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
            EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), GLint(c.uploaded - 1));
        } else {
            EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
            EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1000) << "left at its default";
        }
        EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        for (uint32_t i = 0; i < kTextureMaxLevels; ++i) {
            // Entries past the last uploaded level must stay 0. In the 5-level case of extent 8,
            // levels 0 to 3 have sizes and entry 4 does not.
            EXPECT_EQ(t->level_size[i], i < c.uploaded ? img->LevelByteSize(i) : 0u) << i;
            if (i < 12) {   // levels OpenGL can address on any driver
                EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, GLint(i), GL_TEXTURE_WIDTH) != 0, i < c.uploaded) << i;
            }
        }
        // The image must hold the whole chain by now as well: for 256 x 64, created with one
        // level, this asks it for the data of levels 0 to 8.
        ExpectLevelsEqual(t, img, c.uploaded);
        ExpectUnpackDefaults();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_P(TextureTest, EveryTargetUploadsEveryLevelAndFace) {
    struct Case {
        uint32_t dimension, levels, faces, width, height, depth;
        GLenum targetGl3, targetGl;   // 0: the device makes no such texture
    };
    // The 2.x device has no array targets; its cube map takes the first six faces.
    const Case cases[] = {
        {kDimension_1D, 4, 1, 8, 1, 1, GL_TEXTURE_1D, GL_TEXTURE_1D},
        {kDimension_1D, 3, 3, 4, 1, 1, GL_TEXTURE_1D_ARRAY, 0},
        {kDimension_2D, 3, 4, 4, 4, 1, GL_TEXTURE_2D_ARRAY, 0},
        {kDimension_3D, 3, 1, 4, 4, 4, GL_TEXTURE_3D, GL_TEXTURE_3D},
        {kDimension_Cube, 3, 6, 4, 4, 1, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP},
        {kDimension_Cube, 3, 12, 4, 4, 1, GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_CUBE_MAP},
    };
    for (const Case& c : cases) {
        // Picks the column of the device under test; a 0 skips the shapes it has no target for.
        const GLenum target = IsGl3() ? c.targetGl3 : c.targetGl;
        if (target == 0)
            continue;
        SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << target << " faces " << std::dec << c.faces);
        // RGB rows of 3-byte pixels are not 4-byte aligned: a wrong unpack state shows in the bytes.
        SharedRef image = PatternImage(c.dimension, kLayout_RGB, kType_Unorm8, c.levels, c.faces, c.width, c.height,
                                       c.depth);
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        // If these stayed in force, rows would be read 64 pixels, or 192 bytes, apart instead of
        // the 12 bytes of a 4-pixel RGB row, and the comparison below would fail.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 8);   // an earlier transfer's state must not leak in
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 64);
        t->CreateFromImage(image, 4);
        EXPECT_EQ(t->gl_target, target);
        EXPECT_EQ(t->width, c.width);
        // Sides that a target does not have are recorded as 0, not as the 1 that the image
        // carries.
        EXPECT_EQ(t->height, c.dimension == kDimension_1D ? 0u : c.height);
        EXPECT_EQ(t->depth, c.dimension == kDimension_3D ? c.depth : 0u);
        ExpectLevelsEqual(t, image.As<DtImagedata>(), c.levels);
        ExpectUnpackDefaults();
        if (c.dimension == kDimension_3D) {
            // The slice height is recorded per level: 4 halves to 2 at level 1.
            EXPECT_EQ(t->image_height[1], 2u);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_P(TextureTest, RowPitchesBecomeRowLengthAndAlignment) {
    struct Case {
        uint32_t width, pitch;
        uint32_t rowLength, alignment;
        bool message;
    };
    // RGB pixels take 3 bytes. Pitch 16 is no whole number of pixels, but 5 pixels are 15 bytes
    // and round up to 16 at alignment 8. For 6 pixels, 18 bytes round up to 20 at alignment 4,
    // while 8 would give 24. Pitch 12 is exactly 4 pixels, so it becomes a row length of 4 at
    // alignment 1. Pitch 13 fits neither way for 4 pixels and brings the message.
    const Case cases[] = {{5, 16, 5, 8, false}, {6, 20, 6, 4, false}, {4, 13, 0, 1, true}, {3, 12, 4, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " pitch " << c.pitch);
        // Two rows are the least that can show a wrong pitch, since the first row is read
        // correctly whatever the pitch is.
        SharedRef image = PaddedImage(c.width, 2, c.pitch);
        const DtImagedata* img = image.As<DtImagedata>();
        ASSERT_TRUE(img->IsLoaded());
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        LogCapture capture;
        t->CreateFromImage(image, 4);
        EXPECT_EQ(t->row_length[0], c.rowLength);
        EXPECT_EQ(t->unpack_alignment[0], c.alignment);
        EXPECT_EQ(LogHas(capture, TextureMessage(": Image row pitch is not supported.")), c.message);
        EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), GLint(c.width)) << "still uploaded";
        // The bytes are not compared for the unsupported pitch; there only the message and the
        // level's width are checked.
        if (!c.message) {
            const std::vector<uint8_t> level = ReadLevel(t, GL_TEXTURE_2D, 0, c.width * 2 * 3);
            // The read-back has tight rows and the image has padded ones, so each row is found
            // with its own stride and the padding bytes stay out of the comparison.
            for (uint32_t y = 0; y < 2; ++y)
                EXPECT_EQ(0, std::memcmp(level.data() + y * c.width * 3, img->LevelData(0, 0) + y * c.pitch,
                                         c.width * 3)) << "row " << y;
        }
        EXPECT_EQ(t->row_length[1], std::max(1u, c.width / 2)) << "smaller levels are tight";
        ExpectUnpackDefaults();
    }
}

TEST_P(TextureTest, FormatsFollowTheDevice) {
    // Without the sRGB framebuffer capability an sRGB image takes its linear twin's internal format
    // and keeps its own type; with it the sRGB format.
    for (bool srgb : {false, true}) {
        SCOPED_TRACE(srgb ? "sRGB framebuffer" : "linear framebuffer");
        // The integer operators widen the 16-bit flags to int, hence the cast. The flag must be in
        // place before CreateFromImage, which chooses the format.
        device->caps.flags = uint16_t(srgb ? device->caps.flags | kCaps_SrgbFramebuffer
                                           : device->caps.flags & ~kCaps_SrgbFramebuffer);
        SharedRef image = PatternImage(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 1, 1, 1, 1);
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        t->CreateFromImage(image, 4);
        EXPECT_EQ(t->gl_internal_format, GLenum(srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8));
        EXPECT_EQ(t->component_type, uint32_t(kType_Unorm8Srgb));
    }

    // BGRA bytes travel as one packed word.
    SharedRef bgra = PatternImage(kDimension_2D, kLayout_BGRA, kType_Unorm8, 1, 1, 2, 1, 1);
    SharedRef bgraRef;
    GrTexture* b = NewTexture(bgraRef);
    b->CreateFromImage(bgra, 4);
    EXPECT_EQ(b->gl_format, GLenum(GL_BGRA));
    // On a little-endian machine the reversed packed type puts blue in the lowest byte, which
    // comes first in memory, so bytes in B, G, R, A order pass through unchanged.
    EXPECT_EQ(b->gl_type, GLenum(GL_UNSIGNED_INT_8_8_8_8_REV));
    // An image of 2 x 1 made with one level has two in the texture, 2 x 1 and 1 x 1.
    ExpectLevelsEqual(b, bgra.As<DtImagedata>(), 2);

    // Luminance lives in red and reads through the layout swizzle where the 3.2 device has
    // swizzles; the 2.x device has a luminance format of its own.
    SharedRef lum = PatternImage(kDimension_2D, kLayout_L, kType_Unorm8, 1, 1, 4, 4, 1);
    SharedRef lumRef;
    GrTexture* l = NewTexture(lumRef);
    l->CreateFromImage(lum, 4);
    if (!IsGl3()) {
        EXPECT_EQ(l->gl_internal_format, GLenum(GL_LUMINANCE8));
        EXPECT_EQ(l->gl_format, GLenum(GL_LUMINANCE));
        ExpectLevelsEqual(l, lum.As<DtImagedata>(), 3);
        GLint read[4] = {0, 0, 0, 0};
        // ReadLevel has just bound this texture, so the query reads its swizzle, which should
        // still be OpenGL's identity default.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, read);
        EXPECT_EQ(read[0], GL_RED) << "no swizzle was set";
        EXPECT_EQ(read[3], GL_ALPHA);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // The 2.x device is finished here; the rest of the test changes fields and flags of the
        // 3.2 device only.
        return;
    }
    uint32_t swizzle[4];
    // The expected sources come from the same table function that describes the layout, so the
    // check follows the table and does not repeat its values.
    ASSERT_TRUE(GlLayoutSwizzle(kLayout_L, kType_Unorm8, swizzle));
    GLint read[4] = {0, 0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, l->gl_name);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, read);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GLenum(read[i]), swizzle[i]) << i;
    EXPECT_EQ(l->gl_internal_format, GLenum(GL_R8));

    // A 3.2 device without either swizzle extension refuses it.
    const uint32_t version = device->gl_version, flags = device->ext_flags[1];
    // Texture swizzles are core from OpenGL 3.3, so the version has to drop to 3.2 before the
    // extension flags decide anything. Both saved values go back at the end of the test.
    device->gl_version = 302;
    device->ext_flags[1] &= ~uint32_t(kGl3Ext_ARB_texture_swizzle | kGl3Ext_EXT_texture_swizzle);
    SharedRef refusedRef;
    GrTexture* refused = NewTexture(refusedRef);
    LogCapture capture;
    SharedRef lum2 = PatternImage(kDimension_2D, kLayout_L, kType_Unorm8, 1, 1, 4, 4, 1);
    refused->CreateFromImage(lum2, 4);
    EXPECT_TRUE(LogHas(capture, TextureMessage(": Unsupported texture type or format.")));
    // A refused image leaves the texture's fields as they were, so the same object can be tried
    // again below.
    EXPECT_EQ(refused->gl_internal_format, 0u);
    EXPECT_EQ(refused->dimension, uint32_t(kDimension_None));
    EXPECT_EQ(lum2->RefCount(), 1) << "released on the failure path too";
    // Only the EXT flag returns, while the ARB one stays cleared, so success shows that one of the
    // two suffices.
    device->ext_flags[1] |= kGl3Ext_EXT_texture_swizzle;
    refused->CreateFromImage(lum2, 4);
    EXPECT_EQ(refused->gl_internal_format, GLenum(GL_R8)) << "either extension is enough";
    device->gl_version = version;
    device->ext_flags[1] = flags;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, AnisotropyIsCappedAtFour) {
    for (uint16_t most : {0, 2, 16}) {
        // The value applied is the smaller of the device's limit and 4. A limit of 0 sets nothing,
        // so OpenGL's default of 1.0 is read back; 2 gives 2.0 and 16 gives 4.0.
        device->caps.max_anisotropy = most;
        SharedRef image = PatternImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        t->CreateFromImage(image, 4);
        GLfloat value = -1;
        glBindTexture(GL_TEXTURE_2D, t->gl_name);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        EXPECT_EQ(value, most == 0 ? 1.0f : most == 2 ? 2.0f : 4.0f) << most;
        SharedRef made;
        GrTexture* p = NewTexture(made);
        p->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
        glBindTexture(GL_TEXTURE_2D, p->gl_name);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &value);
        EXPECT_EQ(value, 1.0f) << "parameters set no anisotropy";
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, ImageFailuresLogAndRelease) {
    // The 3.2 device needs a multiple of six faces, the 2.x device at least six.
    struct Case {
        uint32_t faces;
        bool failsGl3, failsGl;
    };
    // Five faces are too few for both devices. Seven are enough for the 2.x device, which needs
    // only six, but are no multiple of six for the 3.2 device.
    const Case cases[] = {{5, true, true}, {7, true, false}};
    const std::string message = TextureMessage(IsGl3() ? ": Number of subimages in cube map is not a multiple of 6."
                                                       : ": Number of chains is not at least 6.");
    for (const Case& c : cases) {
        SharedRef image = PatternImage(kDimension_Cube, kLayout_RGBA, kType_Unorm8, 1, c.faces, 4, 4, 1);
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        LogCapture capture;
        t->CreateFromImage(image, 4);
        const bool fails = IsGl3() ? c.failsGl3 : c.failsGl;
        EXPECT_EQ(LogHas(capture, message), fails) << c.faces;
        // The dimension is still kDimension_None exactly when the creation failed, so it tells the
        // two outcomes apart without asking OpenGL.
        EXPECT_EQ(t->dimension == uint32_t(kDimension_None), fails) << c.faces;
        EXPECT_EQ(image->RefCount(), 1);
    }
    // An image whose dimension is unknown.
    SharedRef odd = PatternImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
    // Changed only after the image was created and filled, so it still counts as loaded and the
    // call gets as far as choosing a target.
    odd.As<DtImagedata>()->dimension = 0x2030;
    SharedRef ref;
    GrTexture* t = NewTexture(ref);
    {
        // The block ends this capture before the quiet one starts, which must see no lines at all.
        LogCapture capture;
        t->CreateFromImage(odd, 4);
        EXPECT_TRUE(LogHas(capture, TextureMessage(": Invalid texture target.")));
    }
    // Null and unloaded images create nothing and log nothing.
    LogCapture quiet;
    t->CreateFromImage(SharedRef(), 4);
    SharedRef empty(new DtImagedata());
    t->CreateFromImage(empty, 4);
    EXPECT_EQ(empty->RefCount(), 1);
    EXPECT_TRUE(quiet.Lines().empty());
    // The same texture went through the failed attempt and both ignored ones, so this covers all
    // three.
    EXPECT_EQ(t->dimension, uint32_t(kDimension_None));
}

TEST_P(TextureTest, ParametersMakeUndefinedLevels) {
    SharedRef ref;
    GrTexture* t = NewTexture(ref);
    t->CreateFromParameters(kDimension_3D, kLayout_RGB, kType_Unorm8, 7, 1, 64, 32, 32);
    EXPECT_EQ(t->gl_target, GLenum(GL_TEXTURE_3D));
    // The larger of width and depth is 64, which gives the seven levels 64, 32, 16, 8, 4, 2 and 1,
    // so the highest index is 6.
    EXPECT_EQ(Parameter(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL), 6);
    EXPECT_EQ(Parameter(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    for (uint32_t i = 0; i < 7; ++i) {
        // Three-byte pixels allow no larger alignment than 1, so the rows are tight.
        EXPECT_EQ(t->unpack_alignment[i], 1u);
        EXPECT_EQ(t->image_height[i], std::max(1u, 32u >> i));
    }
    EXPECT_EQ(t->level_size[0], 64u * 32 * 32 * 3);
    // 64 >> 6 is 1, while 32 >> 6 is 0 and is held at 1, leaving one pixel of 3 bytes.
    EXPECT_EQ(t->level_size[6], 3u) << "1 x 1 x 1";
    EXPECT_EQ(LevelParameter(GL_TEXTURE_3D, 6, GL_TEXTURE_DEPTH), 1);
    EXPECT_EQ(t->level_count, 7u);
    EXPECT_EQ(t->layer_count, 1u);
    EXPECT_EQ(t->depth, 32u);
    ExpectUnpackDefaults();

    // The height does not count for 3-D: 8 x 64 x 8 makes 4 levels, not 7.
    SharedRef ref2;
    GrTexture* t2 = NewTexture(ref2);
    t2->CreateFromParameters(kDimension_3D, kLayout_RGB, kType_Unorm8, 10, 1, 8, 64, 8);
    EXPECT_EQ(Parameter(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL), 3);
    // Level 3 is 1 pixel wide, 64 >> 3 = 8 high and 1 deep, so 24 bytes. The chain ends here
    // although the height could still be halved.
    EXPECT_EQ(t2->level_size[3], 1u * 8 * 1 * 3);
    EXPECT_EQ(t2->level_size[4], 0u);

    // A cube map gets its filters and no face storage.
    SharedRef cubeRef;
    GrTexture* cube = NewTexture(cubeRef);
    // One face is accepted here, unlike creation from an image, where a cube map needs at least
    // six.
    cube->CreateFromParameters(kDimension_Cube, kLayout_RGBA, kType_Unorm8, 1, 1, 16, 16, 1);
    EXPECT_EQ(cube->gl_target, GLenum(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(Parameter(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(cube->dimension, uint32_t(kDimension_Cube));

    // Level sizes round up to the alignment the pixel size allows; 0 levels count as 1.
    SharedRef ref3;
    GrTexture* t3 = NewTexture(ref3);
    t3->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 0, 1, 4, 2, 1);
    EXPECT_EQ(t3->unpack_alignment[0], 4u);
    // Two rows of 4 pixels at 4 bytes each make 32 bytes, already a multiple of the alignment. The
    // level count is recorded as the 0 that was asked for, although one level is made.
    EXPECT_EQ(t3->level_size[0], 32u);
    EXPECT_EQ(t3->level_count, 0u);
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    SharedRef ref4;
    GrTexture* t4 = NewTexture(ref4);
    // The levels are 8, 4 and 2 pixels wide, or 24, 12 and 6 bytes. Counting the height of 5 would
    // give 120 bytes for level 0.
    t4->CreateFromParameters(kDimension_1D, kLayout_RGB, kType_Unorm8, 3, 1, 8, 5, 1);
    EXPECT_EQ(t4->level_size[0], 24u) << "1-D levels ignore the height";
    EXPECT_EQ(t4->level_size[2], 6u);
    EXPECT_EQ(t4->unpack_alignment[2], 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, ParametersStayInsideTheLevelTables) {
    // A level count past the table makes 16 levels, never more.
    SharedRef ref;
    GrTexture* t = NewTexture(ref);
    // A width of 65536 could be halved down to 17 levels and 32 are asked for, but the per-level
    // tables have 16 entries, so the table size is the limit that holds.
    t->CreateFromParameters(kDimension_1D, kLayout_R, kType_Unorm8, 32, 1, 65536, 1, 1);
    EXPECT_EQ(Parameter(GL_TEXTURE_1D, GL_TEXTURE_MAX_LEVEL), 15);
    // 65536 >> 15 is 2 pixels of one byte each.
    EXPECT_EQ(t->level_size[15], 2u);
    // The requested count is recorded as given, not the number of levels made, so it must not
    // serve as a bound for indexing the tables.
    EXPECT_EQ(t->level_count, 32u);
    EXPECT_EQ(t->pixel_buffer | t->map_access | t->map_level, 0u) << "the fields after the tables are untouched";
    glGetError();   // the driver refuses a level 0 wider than its largest texture; only the records count here

    // A level of 4 GiB or more is refused as unsupported instead of wrapping its size.
    SharedRef bigRef;
    GrTexture* big = NewTexture(bigRef);
    LogCapture capture;
    // 65536 x 16384 x 4 bytes is exactly 2^32, which a 32-bit size would wrap to 0.
    big->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 65536, 16384, 1);
    EXPECT_TRUE(LogHas(capture, TextureMessage(IsGl3() ? ": Unsupported texture type or format."
                                                        : ": Invalid texture type or format.")));
    EXPECT_EQ(big->level_size[0], 0u);
    EXPECT_EQ(big->dimension, uint32_t(kDimension_None));
    // The refusal comes before OpenGL is asked for storage, so no driver error is left behind.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, ParameterFailuresLog) {
    struct Case {
        uint32_t dimension, layout, type;
        const char* message;
    };
    const Case cases[] = {
        {0x2030, kLayout_RGBA, kType_Unorm8, ": Invalid texture target."},
        {kDimension_2D, kLayout_RGBA, kType_Dxt1, ": Compressed textures only available with image data."},
        {kDimension_2D, kLayout_P, kType_Unorm8,
         IsGl3() ? ": Unsupported texture type or format." : ": Invalid texture type or format."},
    };
    for (const Case& c : cases) {
        // Each case has a fresh texture, so a dimension that is still kDimension_None speaks for
        // this call alone.
        SharedRef ref;
        GrTexture* t = NewTexture(ref);
        LogCapture capture;
        t->CreateFromParameters(c.dimension, c.layout, c.type, 1, 1, 4, 4, 1);
        EXPECT_TRUE(LogHas(capture, TextureMessage(c.message))) << c.message;
        EXPECT_EQ(t->dimension, uint32_t(kDimension_None));
    }
}

TEST_P(TextureTest, FixtureWrappersDeleteNothing) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // glGenTextures only reserves the name. It becomes a texture at the first bind, and without
    // that glIsTexture would return false whatever the wrapper did.
    glBindTexture(GL_TEXTURE_2D, name);
    {
        // The wrapper's last reference goes at the end of the block, so its destructor has run
        // before the name is checked.
        SharedRef wrapper(new GrTexture());
        wrapper.As<GrTexture>()->gl_name = name;
    }
    EXPECT_TRUE(glIsTexture(name)) << "a texture without a device leaves the object to its maker";
    glDeleteTextures(1, &name);
}

TEST_P(TextureTest, ReadBackAndMappings) {
    SharedRef image = PatternImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
    SharedRef ref;
    GrTexture* t = NewTexture(ref);
    t->CreateFromImage(image, 4);
    const DtImagedata* img = image.As<DtImagedata>();
    glPixelStorei(GL_PACK_ROW_LENGTH, 32);   // an earlier transfer's pack state must not leak in
    device->dirty &= ~kStateBits;
    // Copies level 0 into the texture's pixel buffer, which MapLevel then exposes. It must come
    // before the read mapping, or there would be no pixels to look at.
    t->ReadBack(0);
    EXPECT_EQ(device->dirty & kStateBits, kDirty_Texture0);
    EXPECT_NE(t->pixel_buffer, 0u);
    EXPECT_EQ(Integer(GL_PACK_ROW_LENGTH), 0) << "pack state back at its defaults";
    const uint8_t* read = static_cast<const uint8_t*>(t->MapLevel(0, 0x201));
    ASSERT_NE(read, nullptr);
    // 4 x 4 pixels of 4 bytes are the 64 bytes compared here and below.
    EXPECT_EQ(0, std::memcmp(read, img->LevelData(0, 0), 64));
    EXPECT_EQ(t->map_access, 0x201u);
    // The refused second request must leave the first mapping in place, since the UnmapLevel below
    // still has to end it.
    EXPECT_EQ(t->MapLevel(0, 0x201), nullptr) << "one mapping at a time";
    t->ReadBack(0);   // ignored while mapped
    EXPECT_TRUE(t->UnmapLevel());
    EXPECT_EQ(t->map_access, 0u);
    EXPECT_EQ(ReadLevel(t, GL_TEXTURE_2D, 0, 64), std::vector<uint8_t>(img->LevelData(0, 0), img->LevelData(0, 0) + 64))
        << "a read mapping uploads nothing";
    // Unmapping without a mapping counts as success, so callers need not track whether MapLevel
    // returned a pointer.
    EXPECT_TRUE(t->UnmapLevel()) << "nothing mapped";

    // A write mapping with new storage replaces level 0 when it ends.
    uint8_t* write = static_cast<uint8_t*>(t->MapLevel(0, 0x212));
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(t->map_level, 0u);
    std::vector<uint8_t> replacement(64);
    // Counts down from 200, so the new content cannot be mistaken for the image's rising pattern.
    for (size_t i = 0; i < replacement.size(); ++i)
        replacement[i] = uint8_t(200 - i);
    std::memcpy(write, replacement.data(), replacement.size());
    // The upload happens here, so the bytes must be written before this call, and the mapped
    // pointer is dead after it.
    EXPECT_TRUE(t->UnmapLevel());
    EXPECT_EQ(ReadLevel(t, GL_TEXTURE_2D, 0, 64), replacement);
    ExpectUnpackDefaults();

    // Unknown access codes and levels past the tables map nothing.
    EXPECT_EQ(t->MapLevel(0, 0x204), nullptr);
    // The tables have 16 entries, so 16 is the first index past them; 40 lies well beyond.
    EXPECT_EQ(t->MapLevel(16, 0x201), nullptr);
    EXPECT_EQ(t->MapLevel(40, 0x212), nullptr);
    t->ReadBack(16);
    EXPECT_EQ(t->map_access, 0u);

    // Mip levels regenerate on the GPU from level 0.
    SharedRef chainRef;
    GrTexture* chain = NewTexture(chainRef);
    chain->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 2, 1, 2, 1, 1);
    const uint8_t pixels[8] = {0, 0, 0, 0, 200, 100, 50, 250};
    // Level 0 has to be filled first, because creation from parameters leaves the contents
    // undefined and GenerateMipmaps reads them.
    chain->UpdateImage(0, kLayout_RGBA, kType_Unorm8, pixels);
    chain->GenerateMipmaps();
    const std::vector<uint8_t> level1 = ReadLevel(chain, GL_TEXTURE_2D, 1, 4);
    // Level 1 is one pixel, the mean of the two above it: (0 + 200) / 2 = 100 for red and (0 +
    // 250) / 2 = 125 for alpha. The tolerance of 1 allows for rounding in the driver.
    EXPECT_NEAR(level1[0], 100, 1);
    EXPECT_NEAR(level1[3], 125, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, UpdateImageReplacesOneLevel) {
    SharedRef ref;
    GrTexture* t = NewTexture(ref);
    // A 3-pixel RGB row is 9 bytes, no multiple of 4, so an upload at the default alignment would
    // misread the second row. Level 1 is a single pixel.
    t->CreateFromParameters(kDimension_2D, kLayout_RGB, kType_Unorm8, 2, 1, 3, 2, 1);
    const uint8_t rgb[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // A left-over row length of 7 would start the second row at byte 21 instead of 9.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    t->UpdateImage(0, kLayout_RGB, kType_Unorm8, rgb);
    EXPECT_EQ(ReadLevel(t, GL_TEXTURE_2D, 0, 18), std::vector<uint8_t>(rgb, rgb + 18));
    ExpectUnpackDefaults();
    // BGRA client bytes are converted into the texture's order.
    const uint8_t bgra[4] = {10, 20, 30, 40};
    t->UpdateImage(1, kLayout_BGRA, kType_Unorm8, bgra);
    // Blue 10, green 20 and red 30 come back as red, green, blue. The alpha of 40 is dropped, as
    // the texture has no channel for it.
    EXPECT_EQ(ReadLevel(t, GL_TEXTURE_2D, 1, 3), (std::vector<uint8_t>{30, 20, 10}));

    struct Case {
        uint32_t layout, type;
        const char* message;
    };
    const Case cases[] = {
        {kLayout_RGBA, kType_Dxt1, "::UpdateImage is currently not supported on compressed formats."},
        {kLayout_P, kType_Unorm8, "::UpdateImage: Invalid data type or format."},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        // Both requests aim at level 0, so reading it after the loop shows that they were refused
        // before they touched any pixels.
        t->UpdateImage(0, c.layout, c.type, rgb);
        EXPECT_TRUE(LogHas(capture, TextureMessage(c.message))) << c.message;
    }
    EXPECT_EQ(ReadLevel(t, GL_TEXTURE_2D, 0, 18), std::vector<uint8_t>(rgb, rgb + 18)) << "unchanged";
    LogCapture quiet;
    t->UpdateImage(16, kLayout_RGB, kType_Unorm8, rgb);
    EXPECT_TRUE(quiet.Lines().empty()) << "levels past the tables are ignored";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, WrapBorderAndSwizzle) {
    SharedRef ref;
    GrTexture* t = NewTexture(ref);
    t->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
    t->SetWrap(kWrap_ClampToEdge);
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    // The third coordinate is set as well, although a 2-D texture does not sample with it.
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    // A mode whose table entry is empty, and codes outside the table, change nothing.
    const uint32_t saved = device->wrap_modes[kWrap_MirrorClampToEdge - kWrap_None];
    // The table is indexed by the distance of the code from kWrap_None, and a 0 entry means the
    // device has no such mode.
    device->wrap_modes[kWrap_MirrorClampToEdge - kWrap_None] = 0;
    // The clamp set above must survive all four codes, so it serves as the marker for an ignored
    // call.
    for (uint32_t mode : {uint32_t(kWrap_MirrorClampToEdge), uint32_t(kWrap_None), 0xE007u, 0x1234u}) {
        t->SetWrap(mode);
        EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE) << std::hex << mode;
    }
    // The device outlives this texture call, so its table entry is put back before the next mode
    // is set.
    device->wrap_modes[kWrap_MirrorClampToEdge - kWrap_None] = saved;
    t->SetWrap(kWrap_MirroredRepeat);
    EXPECT_EQ(Parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);

    const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    t->SetBorderColor(border);
    float read[4] = {0, 0, 0, 0};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, read);
    // Exact comparison works because these values are exact in binary floating point.
    EXPECT_EQ(std::vector<float>(read, read + 4), std::vector<float>(border, border + 4));

    // The 3.2 device composes requested sources with the layout swizzle of red textures; the 2.x
    // device's alpha texture is an alpha format and takes the sources as they are.
    SharedRef alphaRef;
    GrTexture* alpha = NewTexture(alphaRef);
    alpha->CreateFromParameters(kDimension_2D, kLayout_A, kType_Unorm8, 1, 1, 4, 4, 1);
    struct Case {
        GrTexture* texture;
        uint32_t request[4];
        GLint expected[4];
    };
    // On the 3.2 device an alpha texture keeps its values in red, with zero for the colour
    // channels. A request for alpha therefore becomes red and a request for red becomes zero,
    // while one and zero pass through. The unknown code 0x1234 ends up as zero.
    const Case cases[] = {
        {t, {kSwizzle_Alpha, kSwizzle_Alpha, kSwizzle_Alpha, kSwizzle_Alpha}, {GL_ALPHA, GL_ALPHA, GL_ALPHA, GL_ALPHA}},
        {t, {kSwizzle_Blue, kSwizzle_One, kSwizzle_Zero, 0x1234}, {GL_BLUE, GL_ONE, GL_ZERO, GL_ZERO}},
        {alpha, {kSwizzle_Alpha, kSwizzle_Alpha, kSwizzle_Alpha, kSwizzle_Alpha},
         {IsGl3() ? GL_RED : GL_ALPHA, IsGl3() ? GL_RED : GL_ALPHA, IsGl3() ? GL_RED : GL_ALPHA,
          IsGl3() ? GL_RED : GL_ALPHA}},
        {alpha, {kSwizzle_Red, kSwizzle_One, kSwizzle_Zero, kSwizzle_Alpha},
         {IsGl3() ? GL_ZERO : GL_RED, GL_ONE, GL_ZERO, IsGl3() ? GL_RED : GL_ALPHA}},
    };
    for (const Case& c : cases) {
        // The query below reads the bound texture, and the cases switch between two, so it relies
        // on SetSwizzle binding its own.
        c.texture->SetSwizzle(c.request[0], c.request[1], c.request[2], c.request[3]);
        GLint got[4] = {0, 0, 0, 0};
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, got);
        EXPECT_EQ(std::vector<GLint>(got, got + 4), std::vector<GLint>(c.expected, c.expected + 4));
    }
    if (!IsGl3()) {
        // A 2.x device below 3.3 without either swizzle extension sets no swizzle at all.
        GrDeviceGl* legacy = static_cast<GrDeviceGl*>(device);
        const uint32_t version = legacy->gl_version, a = legacy->ext_flags[0], b = legacy->ext_flags[1];
        // Below 3.3 the two extension flags decide, and they sit in different words on this
        // device, so both words are saved and edited.
        legacy->gl_version = 302;
        legacy->ext_flags[0] &= ~uint32_t(kGlExtA_ARB_texture_swizzle);
        legacy->ext_flags[1] &= ~uint32_t(kGlExtB_EXT_texture_swizzle);
        t->SetSwizzle(kSwizzle_One, kSwizzle_One, kSwizzle_One, kSwizzle_One);
        GLint got[4] = {0, 0, 0, 0};
        // The last case left the alpha texture bound and the ignored call need not bind anything,
        // so the query needs this bind.
        glBindTexture(GL_TEXTURE_2D, t->gl_name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, got);
        // Blue is the first source of the second case above, the last swizzle that was applied to
        // this texture.
        EXPECT_EQ(got[0], GL_BLUE) << "the last swizzle stays";
        legacy->ext_flags[1] |= kGlExtB_EXT_texture_swizzle;
        t->SetSwizzle(kSwizzle_One, kSwizzle_One, kSwizzle_One, kSwizzle_One);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, got);
        EXPECT_EQ(got[0], GL_ONE) << "either extension is enough";
        legacy->gl_version = version;
        legacy->ext_flags[0] = a;
        legacy->ext_flags[1] = b;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureTest, OperationsWithoutAnObjectDoNothing) {
    SharedRef ref(device->NewTexture(kUsage_StaticDraw));
    GrTexture* t = ref.As<GrTexture>();
    // The object is deleted by hand and the name set to 0, which is the state IsValid reports as
    // false.
    glDeleteTextures(1, &t->gl_name);
    t->gl_name = 0;
    EXPECT_FALSE(t->IsValid());
    device->dirty &= ~kStateBits;
    t->CreateFromParameters(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 1, 4, 4, 1);
    t->ReadBack(0);
    EXPECT_EQ(t->MapLevel(0, 0x212), nullptr);
    EXPECT_TRUE(t->UnmapLevel());
    t->GenerateMipmaps();
    t->UpdateImage(0, kLayout_RGBA, kType_Unorm8, nullptr);
    EXPECT_EQ(t->pixel_buffer, 0u);
    EXPECT_EQ(t->dimension, uint32_t(kDimension_None));
    // The calls must return before they touch the device: a dirty flag here would mean that one of
    // them had bound a texture or changed state.
    EXPECT_EQ(device->dirty & kStateBits, 0u);
}

// TEST_P only defines the tests; this creates the instances that run them on each device, so
// without it none of the above would be executed.
INSTANTIATE_FOR_EACH_DEVICE(TextureTest);

}  // namespace
