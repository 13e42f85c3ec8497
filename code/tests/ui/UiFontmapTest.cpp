// Font resources: the registry, loads through a memory file system on the recording device, and
// the committed fonts as textures of the 3.2 device on llvmpipe.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../core/FsTestSupport.h"
#include "../support/HostFileBytes.h"
#include "../support/LogCapture.h"
#include "../support/RecordingDevice.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "core/ResourceFinder.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "script/DomResourceHandle.h"
#include "ui/UiFontmap.h"
#include "ui/UiFontmapWriter.h"

namespace {

// With both flags a lookup returns the registered resource or makes one when the path is new; the
// registry test also passes each flag alone to tell the two steps apart.
const uint32_t kFind = kResource_Create | kResource_Find;

// The pointer is borrowed: the reference passed in has to outlive its use.
UiFontmap* AsFont(SharedRef& ref) { return ref.As<UiFontmap>(); }

// Files held in memory under their paths; opened for reading only.
class MemoryFiles : public FsSystem {
public:
    // Looks the exact path up at call time, so a test may add files after the system was made
    // current. An unknown path or any mode but reading gives an empty reference, while a known
    // file without bytes gives a stream of length zero.
    SharedRef Open(String path, uint32_t mode) override {
        auto found = files.find(path.CStr());
        if (mode != kOpenModeRead || found == files.end())
            return SharedRef();
        const std::vector<uint8_t>& bytes = found->second;
        // malloc(0) may return null, so an empty file still gets a block of one byte. Each open
        // copies the bytes, which keeps the stream independent of later changes to the map.
        void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            std::memcpy(block, bytes.data(), bytes.size());
        return SharedRef(new MemoryStream(block, uint32_t(bytes.size()), true));
    }
    std::map<std::string, std::vector<uint8_t>> files;
};

// A native image file of w x h pixels of the layout and type with pattern bytes.
std::vector<uint8_t> ImageFile(uint32_t layout, uint32_t type, uint32_t w, uint32_t h) {
    SharedRef image(DtImagedata::Create(kDimension_2D, layout, type, 1, 1, w, h, 1));
    DtImagedata* picture = image.As<DtImagedata>();
    // The factor 37 is odd, so the bytes run through all 256 values before repeating: 11, 48, 85,
    // and at i = 7 the sum 270 wraps to 14. Swapped or shifted texels therefore show.
    for (uint32_t i = 0; i < picture->data.Count(); ++i)
        picture->data.Data()[i] = uint8_t(i * 37 + 11);
    SharedRef stream(new GrowableMemoryStream());
    picture->Write(stream);
    const Array<uint8_t>& bytes = static_cast<GrowableMemoryStream*>(stream.Get())->Bytes();
    // The bytes belong to the stream, which goes away on return, so they are copied out here.
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count());
}

UiFontmapWriter TwoGlyphs(uint16_t version = 2) {
    UiFontmapWriter w;
    w.version = version;
    w.ascent = 0.75f;
    w.descent = -0.25f;
    w.lineHeight = 1.25f;
    w.spaceAdvance = 0;   // read as 0.2
    UiFontGlyph a;
    a.codePoint = 'a';
    a.advance = 0.5f;
    a.width = a.height = a.top = 0.4f;
    // The second glyph shares the box of the first and differs in code point and advance, so a
    // summed width tells which glyphs were counted.
    UiFontGlyph b = a;
    b.codePoint = 'b';
    b.advance = 0.625f;
    w.glyphs = {a, b};
    return w;
}

// The table goes directly behind the image bytes. The image is taken by value, so the caller's
// vector is untouched.
std::vector<uint8_t> FontFile(std::vector<uint8_t> image, const UiFontmapWriter& table) {
    table.AppendTo(image);
    return image;
}

// A recording device that has no grey textures.
class NoGreyDevice : public RecordingDevice {
public:
    // Refuses grey for every component type and leaves all other layouts to the recording device.
    bool IsImageFormatSupported(uint32_t layout, uint32_t type) override {
        return layout != kLayout_L && RecordingDevice::IsImageFormatSupported(layout, type);
    }
};

TEST(UiFontmapRegistry, FindCreateFinderAndDestruction) {
    // The registry is shared by the whole process, so the test compares against the starting count
    // and not against zero.
    const uint32_t before = UiFontmap::Registry().Count();
    EXPECT_FALSE(UiFontmap::FindOrCreate(String(""), kFind));
    EXPECT_FALSE(UiFontmap::FindOrCreate(String("/f/a.png"), kResource_Find));
    SharedRef font = UiFontmap::FindOrCreate(String("/f/a.png"), kFind);
    ASSERT_TRUE(font);
    EXPECT_STREQ(AsFont(font)->TypeName().Chars(), "UiFontmap");
    EXPECT_EQ(AsFont(font)->State(), kState_Unloaded);
    EXPECT_EQ(UiFontmap::FindOrCreate(String("/f/a.png"), kResource_Find).Get(), font.Get());
    // Creating without the find flag fails for a path that is already registered, so a second font
    // never stands beside the first.
    EXPECT_FALSE(UiFontmap::FindOrCreate(String("/f/a.png"), kResource_Create));
    ASSERT_TRUE(UiFontmap::RegisterFinder());
    EXPECT_EQ(FindOrCreateResource("UiFontmap", String("/f/a.png"), kFind).Get(), font.Get());
    {
        // The inner scope ends the handle before the counts are checked, leaving the local
        // reference as the last one.
        DomResourceHandle<UiFontmap> handle;   // a script's font handle
        SetFontmapByPath(handle, "/f/a.png");
        EXPECT_EQ(handle.Get(), font.Get());
    }
    // Takes the finder out again, since the registration would outlast this test.
    RegisterResourceFinder("UiFontmap", nullptr);
    EXPECT_EQ(UiFontmap::Registry().Count(), before + 1);
    font.Reset();
    // The registry does not keep fonts alive: dropping the last reference destroys the font and
    // removes its entry.
    EXPECT_EQ(UiFontmap::Registry().Count(), before);
}

// Loads through a memory file system on the recording device.
class FontmapLoad : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentFsSystem(files.As<MemoryFiles>());
        ASSERT_TRUE(GrDevice::MakeCurrent(device.As<GrDevice>()));
    }
    // Tests release and push devices themselves, so the nesting depth at the end varies and the
    // loop drains whatever is left. Both globals are cleared before the members that own the
    // objects are destroyed.
    void TearDown() override {
        while (GrDevice::CurrentNesting() > 0)
            GrDevice::ReleaseCurrent();
        SetCurrentFsSystem(nullptr);
    }
    MemoryFiles& Files() { return *files.As<MemoryFiles>(); }
    // Returns the font whether or not the load worked, so callers check the state. The caller's
    // reference keeps it registered, and a later call with the same path then finds the same
    // object.
    SharedRef Load(const char* path) {
        SharedRef font = UiFontmap::FindOrCreate(String(path), kFind);
        AsFont(font)->Load();
        return font;
    }

    SharedRef files{new MemoryFiles};
    SharedRef device{new RecordingDevice};
};

TEST_F(FontmapLoad, TheImageBecomesALinearOneChannelTextureAndTheTableIsRead) {
    Files().files["/f/grey.png"] = FontFile(ImageFile(kLayout_L, kType_Unorm8Srgb, 8, 4), TwoGlyphs());
    Files().files["/f/red.png"] = FontFile(ImageFile(kLayout_R, kType_Unorm8, 8, 4), TwoGlyphs(1));
    SharedRef font = Load("/f/grey.png");
    UiFontmap* f = AsFont(font);
    ASSERT_EQ(f->State(), kState_LoadSuccess);
    const RecordingTexture* texture = static_cast<const RecordingTexture*>(f->GetTexture());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->layout, uint32_t(kLayout_L));
    EXPECT_EQ(texture->type, uint32_t(kType_Unorm8)) << "the linear twin";
    EXPECT_EQ(texture->width, 8u);
    EXPECT_FLOAT_EQ(f->GetAscent(), 0.75f);
    EXPECT_FLOAT_EQ(f->GetDescent(), -0.25f);
    EXPECT_FLOAT_EQ(f->GetLineHeight(), 1.25f);
    EXPECT_FLOAT_EQ(f->GetAdvance(' '), 0.2f);
    // The space counts with its replaced advance: 0.5 + 0.625 + 0.2 + 0.625 = 1.95.
    EXPECT_FLOAT_EQ(f->MeasureWidth("ab b"), 0.5f + 0.625f + 0.2f + 0.625f);
    float bounds[4];
    f->MeasureBounds("a\nb", 3, bounds);
    // The lower bound is the descent of the second line, one line height down: -0.25 - 1.25 =
    // -1.5.
    EXPECT_FLOAT_EQ(bounds[1], -0.25f - 1.25f);
    // The caret after the first glyph stands at its width of 0.4, not at its advance of 0.5.
    EXPECT_FLOAT_EQ(f->GetCaretX("ab", 2, 1), 0.4f);
    // The second glyph starts at the advance of 0.5, so 0.55 is just inside it and yields index 1.
    EXPECT_EQ(f->HitTest("ab", 2, 0.55f), 1);
    // Glyphs are built from the font's own pen.
    f->pen.x = 0.5f;
    f->pen.a = f->pen.d = 0.5f;
    // One glyph is a quad of two triangles, hence six vertices. The pen x of 0.5 is scaled by the
    // matrix entry 0.5, which gives 0.25 for the left edge.
    ASSERT_EQ(f->BuildGlyphVertices("a"), 6u);
    EXPECT_EQ(UiFontmap::GetGlyphVertices()[0].x, UiEncodeSnorm16(0.25f)) << "left edge at pen x through the matrix";
    EXPECT_FALSE(f->Update()) << "fonts never reload live";

    // A red image stays red; a version-1 table loads too.
    SharedRef red = Load("/f/red.png");
    ASSERT_EQ(AsFont(red)->State(), kState_LoadSuccess);
    EXPECT_EQ(static_cast<const RecordingTexture*>(AsFont(red)->GetTexture())->layout, uint32_t(kLayout_R));

    // Unloading drops the texture and the table together; the font object stays usable and answers
    // with zeros.
    f->Unload();
    EXPECT_EQ(f->GetTexture(), nullptr);
    EXPECT_EQ(f->GetAscent(), 0.0f);
    EXPECT_EQ(f->BuildGlyphVertices("a"), 0u);
}

TEST_F(FontmapLoad, GreyIsRelabelledRedOnADeviceWithoutGreyTextures) {
    // Releases the fixture's device first, so the replacement is the only one on the stack.
    GrDevice::ReleaseCurrent();
    SharedRef picky(new NoGreyDevice);
    ASSERT_TRUE(GrDevice::MakeCurrent(picky.As<GrDevice>()));
    Files().files["/f/grey.png"] = FontFile(ImageFile(kLayout_L, kType_Unorm8, 8, 4), TwoGlyphs());
    SharedRef font = Load("/f/grey.png");
    ASSERT_EQ(AsFont(font)->State(), kState_LoadSuccess);
    const RecordingTexture* texture = static_cast<const RecordingTexture*>(AsFont(font)->GetTexture());
    EXPECT_EQ(texture->layout, uint32_t(kLayout_R));
    EXPECT_EQ(texture->type, uint32_t(kType_Unorm8));
}

TEST_F(FontmapLoad, FailuresLeaveAnUnloadedFont) {
    UiFontmapWriter badVersion = TwoGlyphs();
    // Versions 1 and 2 load in the test above, so 3 is the first one refused.
    badVersion.version = 3;
    Files().files["/f/rgb.png"] = FontFile(ImageFile(kLayout_RGB, kType_Unorm8, 8, 4), TwoGlyphs());
    Files().files["/f/version3.png"] = FontFile(ImageFile(kLayout_L, kType_Unorm8, 8, 4), badVersion);
    // A good table follows the junk bytes, so the failure comes from the image alone.
    Files().files["/f/noimage.png"] = FontFile(std::vector<uint8_t>(37, 0xAB), TwoGlyphs());
    std::vector<uint8_t> cut = FontFile(ImageFile(kLayout_L, kType_Unorm8, 8, 4), TwoGlyphs());
    // Half the file is gone from the end, so the table is incomplete at the least.
    cut.resize(cut.size() / 2);
    Files().files["/f/cut.png"] = cut;
    Files().files["/f/empty.png"] = {};
    for (const char* path : {"/f/rgb.png", "/f/version3.png", "/f/noimage.png", "/f/cut.png", "/f/empty.png",
                             "/f/missing.png"}) {
        SCOPED_TRACE(path);
        SharedRef font = Load(path);
        UiFontmap* f = AsFont(font);
        EXPECT_EQ(f->State(), kState_LoadFailure);
        EXPECT_EQ(f->GetTexture(), nullptr);
        // A failed load keeps no partial result: the RGB file carries a good table and the version
        // 3 file a good image, yet neither part remains.
        EXPECT_FALSE(f->table.IsLoaded());
        EXPECT_EQ(f->MeasureWidth("ab"), 0.0f);
        EXPECT_EQ(f->BuildGlyphVertices("ab"), 0u);
    }
    Files().files["/f/good.png"] = FontFile(ImageFile(kLayout_L, kType_Unorm8, 8, 4), TwoGlyphs());
    // Without a device, then without a file system, nothing loads.
    GrDevice::ReleaseCurrent();
    SharedRef deviceless = Load("/f/good.png");
    EXPECT_EQ(AsFont(deviceless)->State(), kState_LoadFailure);
    ASSERT_TRUE(GrDevice::MakeCurrent(device.As<GrDevice>()));
    SetCurrentFsSystem(nullptr);
    // The earlier reference is still held, so this finds the same font, already in the failed
    // state. Reload makes it try again, and it succeeds once both the device and the file system
    // are back.
    SharedRef again = UiFontmap::FindOrCreate(String("/f/good.png"), kFind);
    AsFont(again)->Reload();
    EXPECT_EQ(AsFont(again)->State(), kState_LoadFailure);
    SetCurrentFsSystem(files.As<MemoryFiles>());
    AsFont(again)->Reload();
    EXPECT_EQ(AsFont(again)->State(), kState_LoadSuccess);
}

// The committed fonts on the 3.2 device: one-channel textures holding the atlas as the image
// reader reads it; grey where the driver can swizzle, red where it cannot.
class FontmapGl : public AttachedDeviceTest {
protected:
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        root = new FsMountTable;
        // Maps /libkrt/fonts/micr.png to fonts/micr.png below the resources directory.
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        AttachedDeviceTest::TearDown();
    }
    // Loads the font and checks its texture against the atlas image.
    void Check(const char* path, bool swizzles) {
        SCOPED_TRACE(path);
        SharedRef font = UiFontmap::FindOrCreate(String(path), kFind);
        // Reload reads the file again even if the font is already loaded, so a changed device
        // capability takes effect.
        AsFont(font)->Reload();
        ASSERT_EQ(AsFont(font)->State(), kState_LoadSuccess);
        GrTexture* texture = AsFont(font)->GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_TRUE(texture->IsValid());
        EXPECT_EQ(texture->pixel_layout, swizzles ? uint32_t(kLayout_L) : uint32_t(kLayout_R));
        EXPECT_EQ(texture->component_type, uint32_t(kType_Unorm8));
        // Grey and red are both stored as GL_R8; only the layout label and the swizzle differ.
        EXPECT_EQ(texture->gl_internal_format, GLenum(GL_R8));
        glBindTexture(GL_TEXTURE_2D, texture->gl_name);
        GLint green = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, &green);
        if (swizzles) {
            EXPECT_EQ(green, GL_RED) << "grey read through the swizzle";
        }
        std::vector<uint8_t> texels(size_t(texture->width) * texture->height);
        // With the default alignment of 4, rows are padded to multiples of four bytes, so a width
        // of 6 would write 8 bytes per row and overrun the vector. The default is restored
        // afterwards.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Skips the seven characters of "/libkrt" and reads the host file directly, so the
        // expected atlas does not pass through the mount table.
        std::vector<uint8_t> file = ReadHostFileBytes(std::string(AQUASIM_SOURCE_DIR "/resources") + (path + 7));
        void* block = std::malloc(file.size());
        std::memcpy(block, file.data(), file.size());
        SharedRef stream(new MemoryStream(block, uint32_t(file.size()), true));
        SharedRef image(DtImagedata::CreateFromStream(stream));
        ASSERT_TRUE(image && image.As<DtImagedata>()->Read(stream));
        const DtImagedata* atlas = image.As<DtImagedata>();
        ASSERT_EQ(atlas->Width(), texture->width);
        EXPECT_EQ(0, std::memcmp(texels.data(), atlas->LevelData(0, 0), texels.size()));
    }

    SharedRef root;
};

TEST_F(FontmapGl, CommittedFontsLoadAsOneChannelTextures) {
    // Texture swizzle is core from OpenGL 3.3, written 303 here; older contexts need one of the
    // two extensions.
    const bool swizzles = device->gl_version >= 303 ||
                          (device->ext_flags[1] & (kGl3Ext_ARB_texture_swizzle | kGl3Ext_EXT_texture_swizzle)) != 0;
    Check("/libkrt/fonts/micr.png", swizzles);
    Check("/libkrt/fonts/symbols.png", swizzles);
    // A 3.2 driver without texture swizzle gets the same atlas as red.
    const uint32_t version = device->gl_version, flags = device->ext_flags[1];
    device->gl_version = 302;
    device->ext_flags[1] = 0;
    Check("/libkrt/fonts/micr.png", false);
    // Reached even when the check fails, because a fatal assertion returns only from Check. The
    // shared device fields thus get their real values back.
    device->gl_version = version;
    device->ext_flags[1] = flags;
}

}  // namespace
