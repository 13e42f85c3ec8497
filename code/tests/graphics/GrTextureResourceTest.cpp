// Texture resources on a real llvmpipe context: names, flags, swizzles, layers, fallback paths,
// the registry, live updates, and image files written by ImageMagick and Pillow.
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../core/FsTestSupport.h"
#include "../support/LogCapture.h"
#include "../support/RecordingDevice.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "core/ResourceFinder.h"
#include "core/Stream.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "image/DtImagedata.h"
#include "image/GrFormat.h"
#include "script/DomResourceHandle.h"

namespace {

// Both bits together return the resource already registered under the name or make a new one.
// Create alone refuses a name that exists and Find alone refuses one that does not, as the
// registry test shows.
const uint32_t kFind = kResource_Create | kResource_Find;

// The pointer is borrowed: the SharedRef passed in has to stay alive while it is used.
GrTextureResource* AsTexture(SharedRef& ref) { return ref.As<GrTextureResource>(); }

// The pattern byte i of an image with the seed: images of different seeds differ everywhere.
uint8_t PatternByte(uint32_t i, uint32_t seed) { return uint8_t(i * 29 + seed * 71 + i / 7); }

// A native image of the shape with pattern bytes, as a new object.
SharedRef NativeImage(uint32_t dimension, uint32_t layout, uint32_t type, uint32_t faces, uint32_t w, uint32_t h,
                      uint32_t d, uint32_t seed) {
    SharedRef ref(DtImagedata::Create(dimension, layout, type, 1, faces, w, h, d));
    DtImagedata* image = ref.As<DtImagedata>();
    EXPECT_TRUE(image && image->IsLoaded());
    // EXPECT_TRUE lets the function run on after a failure, so the null check is still needed
    // here. Byte 7 with seed 2 is 203 + 142 + 1 = 346, stored as 90. The seed's factor 71 is odd,
    // so two seeds less than 256 apart give different bytes at every index.
    if (image)
        for (uint32_t i = 0; i < image->data.Count(); ++i)
            image->data.Data()[i] = PatternByte(i, seed);
    return ref;
}

// Level 0 of the 2-D texture as GL_RGBA bytes.
std::vector<uint8_t> ReadLevel(const GrTexture* texture, uint32_t level = 0) {
    // Each level halves both sides and stops at 1, as GL does. Level 3 of an 8x8 texture is one
    // texel, or 4 bytes, and level 0 of a 4x2 texture takes 32.
    std::vector<uint8_t> bytes(size_t(std::max(1u, texture->width >> level)) * std::max(1u, texture->height >> level) * 4);
    // Needs the context that owns the texture to be current, and leaves the texture bound to
    // GL_TEXTURE_2D afterwards.
    glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // Goes back to GL's initial pack alignment, so this helper leaves no changed pixel store state
    // for later reads in the same context.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return bytes;
}

// The image's level as RGBA bytes of its own component type's 8-bit form.
std::vector<uint8_t> ImageRgba(DtImagedata& image, uint32_t level = 0) {
    // The target type stays on the image's own side, sRGB or linear, so that the conversion
    // changes the layout and component size without also moving the values between the two
    // encodings.
    const uint32_t type = IsSrgbType(image.ComponentType()) ? kType_Unorm8Srgb : kType_Unorm8;
    // Converts the caller's image in place. A later call for another level of the same image
    // therefore starts from RGBA bytes, which the mipmap test relies on when it passes one chain
    // three times.
    EXPECT_TRUE(image.Convert(kLayout_RGBA, type));
    const uint8_t* data = image.LevelData(level, 0);
    // Copies the bytes out, so the result stays valid after the image is released or converted
    // again.
    return std::vector<uint8_t>(data, data + image.LevelWidth(level) * image.LevelHeight(level) * 4);
}

// The four swizzle sources of the texture.
std::vector<GLint> Swizzle(const GrTexture* texture) {
    // The result is in the order red, green, blue, alpha and holds GL's source names such as
    // GL_RED or GL_ZERO, not the kSwizzle codes.
    std::vector<GLint> sources(4);
    glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    const GLenum names[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
    for (int i = 0; i < 4; ++i)
        glGetTexParameteriv(GL_TEXTURE_2D, names[i], &sources[i]);
    return sources;
}

// Counts only lines equal to the text from end to end; a line that merely contains it is not
// counted.
int CountLines(const LogCapture& capture, const std::string& text) {
    std::vector<std::string> lines = capture.Lines();
    return int(std::count(lines.begin(), lines.end(), text));
}

// Has to match the logged line exactly. The checks that expect zero such lines would also hold for
// a text that is never logged, so only the test that expects exactly one ties this constant to the
// loader's message.
const char* const kUnsupported = "GrTextureResource: Texture type or format is unsupported.";

// The 3.2 device with the sRGB capability, and a file system with a writable folder at "/w".
class TextureResourceTest : public AttachedDeviceTest {
protected:
    // The base class comes first because it provides the device whose capability flag is set next.
    // The flag must be in place before a load, since the loader chooses between sRGB and linear
    // types by it.
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        device->caps.flags |= kCaps_SrgbFramebuffer;
        root = new FsMountTable;
        // Maps the temporary folder to "/w", so the resource name "/w/b.png" is the host file
        // "b.png" in that folder.
        root.As<FsSystem>()->Mount("w", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    // Undoes SetUp in reverse. The current file system is cleared while root still holds the mount
    // table, and the device goes last.
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        AttachedDeviceTest::TearDown();
    }
    FsSystem* Fs() { return root.As<FsSystem>(); }
    // Writes the image as a native file at the folder's relative path, whatever its extension.
    void WriteImage(const std::string& name, SharedRef image) {
        std::error_code ignored;  // an existing folder is fine
        // Makes each parent in turn, because create_directory adds one level at a time:
        // "a/b/c.png" makes "a" and then "a/b". Starting at index 1 keeps a leading slash from
        // asking for an empty folder name.
        for (size_t i = 1; i < name.size(); ++i)
            if (name[i] == '/')
                std::filesystem::create_directory(folder / name.substr(0, i), ignored);
        SharedRef stream = Fs()->Open(String(("/w/" + name).c_str()), kOpenModeReplace);
        // A failed ASSERT leaves only this helper; the calling test goes on and then fails where
        // it loads the file.
        ASSERT_TRUE(stream) << name;
        image.As<DtImagedata>()->Write(stream);
    }
    // The 4x2 shape is what the later checks for a width of 4 rely on. The default type is sRGB,
    // so a linear texture made from such a file shows that a flag or the device changed the type.
    void WriteRgba(const std::string& name, uint32_t seed, uint32_t type = kType_Unorm8Srgb) {
        WriteImage(name, NativeImage(kDimension_2D, kLayout_RGBA, type, 1, 4, 2, 1, seed));
    }
    // A loaded resource of the name.
    SharedRef Load(const char* name) {
        // Returns the resource whether or not the load worked, so callers have to look at State().
        // While another reference to the same name is held, this hands back that same object.
        SharedRef ref = GrTextureResource::FindOrCreate(String(name), kFind);
        if (ref)
            AsTexture(ref)->Load();
        return ref;
    }
    // The host path of a file in the folder, which is the form SourcePath() reports after a load.
    std::string Host(const std::string& name) { return folder / name; }

    // Declared before root and so destroyed after it: the mounted tree refers to this folder.
    fstest::TempFolder folder;
    SharedRef root;
};

// Counts are compared with the value at the start because the registry is shared by the whole
// process, and other resources may already be in it.
TEST(GrTextureResourceRegistry, FindCreateSetFromPathAndDestruction) {
    const uint32_t before = GrTextureResource::Registry().Count();
    // The empty name is refused even though creation is allowed.
    EXPECT_FALSE(GrTextureResource::FindOrCreate(String(""), kFind)) << "the empty name";
    EXPECT_FALSE(GrTextureResource::FindOrCreate(String("/r/a.png"), kResource_Find)) << "find only";
    SharedRef a = GrTextureResource::FindOrCreate(String("/r/a.png"), kResource_Create);
    ASSERT_TRUE(a);
    EXPECT_EQ(AsTexture(a)->State(), kState_Unloaded);
    EXPECT_EQ(AsTexture(a)->texture.Get(), nullptr);
    EXPECT_STREQ(AsTexture(a)->TypeName().Chars(), "GrTextureResource");
    EXPECT_FALSE(GrTextureResource::FindOrCreate(String("/r/a.png"), kResource_Create)) << "exists, not asked to find";
    EXPECT_EQ(GrTextureResource::FindOrCreate(String("/r/a.png"), kFind).Get(), a.Get());
    SharedRef other = GrTextureResource::FindOrCreate(String("/r/a.png:L"), kFind);
    EXPECT_NE(other.Get(), a.Get()) << "the whole name is the key";

    SharedRef held;
    GrTextureResource::SetFromPath(held, String("/r/a.png"));
    EXPECT_EQ(held.Get(), a.Get());
    // The two references are a and held. The registry adds none of its own, which is why an entry
    // can vanish with its last user.
    EXPECT_EQ(a->RefCount(), 2);
    GrTextureResource::SetFromPath(held, String("/r/a.png:L"));
    // Pointing held at another name gave up its reference to the first resource.
    EXPECT_EQ(a->RefCount(), 1);
    // Two entries were added, the plain name and the one with ":L". The second SetFromPath found
    // the existing entry and added no third.
    EXPECT_EQ(GrTextureResource::Registry().Count(), before + 2);

    // The finder lower layers use reaches this registry once registered.
    ASSERT_TRUE(GrTextureResource::RegisterFinder());
    EXPECT_EQ(FindOrCreateResource("GrTextureResource", String("/r/a.png"), kFind).Get(), a.Get());
    {
        // The handle lives in its own block so that its reference is gone before a.Reset() below;
        // otherwise the resource would survive and the find-only lookup would still succeed.
        DomResourceHandle<GrTextureResource> handle;   // a script's texture handle
        SetTextureByPath(handle, "/r/a.png");
        EXPECT_EQ(handle.Get(), a.Get());
    }
    // Takes the finder out again, so that later tests in the same process do not start with it
    // registered.
    RegisterResourceFinder("GrTextureResource", nullptr);

    a.Reset();
    EXPECT_FALSE(GrTextureResource::FindOrCreate(String("/r/a.png"), kResource_Find)) << "gone with its last reference";
    held.Reset();
    other.Reset();
    EXPECT_EQ(GrTextureResource::Registry().Count(), before);
}

// Both early exits are tried in turn, first with no current file system and then with one but no
// device. This depends on the other tests clearing both when they end.
TEST(GrTextureResourceLoad, WithoutFileSystemOrDeviceNothingHappens) {
    SharedRef ref = GrTextureResource::FindOrCreate(String("/r/none.png"), kFind);
    SharedRef marker(new GrTexture());
    // A stand-alone texture serves as a marker: a DoLoad that cleared or replaced the texture
    // before checking its surroundings would be noticed.
    AsTexture(ref)->texture = marker;
    LogCapture capture;
    EXPECT_FALSE(AsTexture(ref)->DoLoad()) << "no file system";
    SharedRef fs(new FsSystem);
    SetCurrentFsSystem(fs.As<FsSystem>());
    EXPECT_FALSE(AsTexture(ref)->DoLoad()) << "no device";
    EXPECT_EQ(AsTexture(ref)->texture.Get(), marker.Get()) << "untouched";
    EXPECT_TRUE(AsTexture(ref)->SourcePath().IsEmpty());
    // Cleared before fs goes out of scope, so the current file system does not outlive its owner
    // here.
    SetCurrentFsSystem(nullptr);
    EXPECT_EQ(CountLines(capture, kUnsupported), 0);
}

// Any device will do: the recording device with the 2.x device's name and no sRGB capability.
TEST(GrTextureResourceLoad, OnAnyDevice) {
    // A file system with a single file. The requested name is "/m/b.png@a", so the load can
    // succeed only by taking off the swizzle and going on to the ".tga" fallback.
    class OneImage : public FsSystem {
    public:
        SharedRef Open(String path, uint32_t) override {
            if (!path.EqualsCString("/m/b.tga"))
                return SharedRef();
            SharedRef bytes(new GrowableMemoryStream());
            // The temporary image lives until the end of this full statement, so the pointer taken
            // from it is valid throughout Write.
            NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 4, 2, 1, 61).As<DtImagedata>()->Write(bytes);
            // Writing leaves the position behind the last byte. Without the seek the loader would
            // begin reading at the end and find no image.
            bytes.As<Stream>()->Seek(0, kSeekStart);
            return bytes;
        }
    };
    SharedRef fs(new OneImage);
    SharedRef device(new RecordingDevice("GrDeviceGl", 0));
    SetCurrentFsSystem(fs.As<FsSystem>());
    ASSERT_TRUE(GrDevice::MakeCurrent(device.As<GrDevice>()));
    SharedRef ref = GrTextureResource::FindOrCreate(String("/m/b.png@a"), kFind);
    AsTexture(ref)->Load();
    EXPECT_EQ(AsTexture(ref)->State(), kState_LoadSuccess);
    const RecordingTexture* texture = AsTexture(ref)->texture.As<RecordingTexture>();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->layout, uint32_t(kLayout_RGBA));
    EXPECT_EQ(texture->type, uint32_t(kType_Unorm8)) << "linear without the sRGB capability";
    EXPECT_EQ(texture->width, 4u);
    // Releases the resource, and with it its texture, while the device is still current.
    ref.Reset();
    GrDevice::ReleaseCurrent();
    SetCurrentFsSystem(nullptr);
}

// Each name loads the file named beside it (fallbacks and all) with the format and swizzle shown.
TEST_F(TextureResourceTest, NamesFlagsSwizzlesAndFallbackPaths) {
    WriteRgba("b.png", 1);
    WriteRgba("nx.tga", 2);                        // '/w/nx' itself is missing
    WriteRgba("nx.png", 3);                        // later in the fallback order
    WriteRgba("set.yt", 4);                        // the first fallback of '/w/set.2/b'
    WriteRgba("layers.psd#my.tga", 5);             // fallbacks of a name that is no layer selection
    WriteRgba("d@x/b.png", 6);
    WriteRgba("d#x/b.png", 7);
    WriteRgba("sub/b.png", 8);
    WriteImage("rgb.png", NativeImage(kDimension_2D, kLayout_RGB, kType_Unorm8, 1, 4, 2, 1, 9));
    WriteImage("grey.png", NativeImage(kDimension_2D, kLayout_L, kType_Unorm8Srgb, 1, 4, 2, 1, 10));
    // The cube and the volume sit under the exact name asked for, but they are not 2-D images. The
    // load has to pass them over without a message and go on to "cube.bmp" and "vol.psd".
    WriteImage("cube.png", NativeImage(kDimension_Cube, kLayout_RGBA, kType_Unorm8Srgb, 6, 4, 4, 1, 11));
    WriteRgba("cube.bmp", 12);
    WriteImage("vol.png", NativeImage(kDimension_3D, kLayout_RGBA, kType_Unorm8Srgb, 1, 4, 4, 2, 13));
    WriteRgba("vol.psd", 14);                      // the eighth and last attempt
    // Gives the "srcrel:" names their base: "srcrel:b.png" becomes "/w/sub/b.png". A bare
    // "srcrel:" leaves no file to load and fails.
    Fs()->SetCurrentDirectory("/w/sub");

    const GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, one = GL_ONE, zero = GL_ZERO;
    const uint32_t RGBA = kLayout_RGBA, srgb = kType_Unorm8Srgb, lin = kType_Unorm8;
    struct Row {
        const char* name;
        const char* loads;     // the file watched afterwards; null: the load fails
        uint32_t layout, type;
        GLint swizzle[4];
    };
    // The flags act on the format and the letters on the swizzle. "/w/grey.png" stays a grey
    // layout and shows red in all three colours with alpha one, while ":R" makes it a red layout
    // with the plain swizzle. The same R leaves an RGB file alone. In "@ab:L" the two letters
    // replace red and green, blue and alpha keep their own source, and the L turns the type
    // linear.
    const Row rows[] = {
        {"/w/b.png", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png:L", "b.png", RGBA, lin, {R, G, B, A}},
        {"/w/b.png:l", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png#", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png@", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png:", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png:LRQ", "b.png", RGBA, lin, {R, G, B, A}},
        {"/w/b.png:QRL", "b.png", RGBA, lin, {R, G, B, A}},
        {"/w/b.png#Layer", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png@r", "b.png", RGBA, srgb, {R, R, R, R}},
        {"/w/b.png@gr", "b.png", RGBA, srgb, {G, R, B, A}},
        {"/w/b.png@rg1", "b.png", RGBA, srgb, {R, G, one, A}},
        {"/w/b.png@1", "b.png", RGBA, srgb, {one, one, one, one}},
        {"/w/b.png@x", "b.png", RGBA, srgb, {zero, zero, zero, zero}},
        {"/w/b.png@rgbar", "b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/b.png@rgb#layer", "b.png", RGBA, srgb, {R, G, B, zero}},
        {"/w/b.png@ab:L", "b.png", RGBA, lin, {A, B, B, A}},
        {"/w/nx:L", "nx.tga", RGBA, lin, {R, G, B, A}},
        {"/w/set.2/b", "set.yt", RGBA, srgb, {R, G, B, A}},
        {"/w/layers.psd#my.layer", "layers.psd#my.tga", RGBA, srgb, {R, G, B, A}},
        {"/w/d@x/b.png", "d@x/b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/d#x/b.png", "d#x/b.png", RGBA, srgb, {R, G, B, A}},
        {"/w/cube.png", "cube.bmp", RGBA, srgb, {R, G, B, A}},
        {"/w/vol.png", "vol.psd", RGBA, srgb, {R, G, B, A}},
        {"srcrel:b.png", "sub/b.png", RGBA, srgb, {R, G, B, A}},
        {"srcrel:", nullptr, 0, 0, {0, 0, 0, 0}},
        {"/w/missing.png", nullptr, 0, 0, {0, 0, 0, 0}},
        {"/w/rgb.png:R", "rgb.png", kLayout_RGB, lin, {R, G, B, A}},
        {"/w/rgb.png:L", "rgb.png", kLayout_RGB, lin, {R, G, B, A}},
        {"/w/grey.png", "grey.png", kLayout_L, srgb, {R, R, R, one}},
        {"/w/grey.png:R", "grey.png", kLayout_R, srgb, {R, G, B, A}},
        {"/w/grey.png:RL", "grey.png", kLayout_R, lin, {R, G, B, A}},
    };
    // Keeps every resource alive through the loop. A freed one could give its address to the next,
    // and the comparison of pointers below would then prove nothing.
    std::vector<SharedRef> held;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LogCapture capture;
        SharedRef ref = Load(r.name);
        ASSERT_TRUE(ref);
        for (const SharedRef& earlier : held)
            EXPECT_NE(earlier.Get(), ref.Get()) << "every spelling is its own resource";
        held.push_back(ref);
        GrTextureResource* resource = AsTexture(ref);
        EXPECT_EQ(CountLines(capture, kUnsupported), 0) << "no message for files that are no 2-D image";
        // After a failed load neither a texture nor a source path may remain, so there is no file
        // left to watch.
        if (!r.loads) {
            EXPECT_EQ(resource->State(), kState_LoadFailure);
            EXPECT_EQ(resource->texture.Get(), nullptr);
            EXPECT_TRUE(resource->SourcePath().IsEmpty());
            continue;
        }
        ASSERT_EQ(resource->State(), kState_LoadSuccess);
        EXPECT_STREQ(resource->SourcePath().CStr(), Host(r.loads).c_str());
        const GrTexture* texture = resource->texture.As<GrTexture>();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->pixel_layout, r.layout);
        EXPECT_EQ(texture->component_type, r.type);
        EXPECT_EQ(texture->width, 4u);
        EXPECT_EQ(Swizzle(texture), std::vector<GLint>(r.swizzle, r.swizzle + 4));
    }
    // The pixels are those of the file that loaded.
    SharedRef fallback = Load("/w/nx:L");
    SharedRef expected = NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 4, 2, 1, 2);
    EXPECT_EQ(ReadLevel(AsTexture(fallback)->texture.As<GrTexture>()), ImageRgba(*expected.As<DtImagedata>()));
}

// The expected pixels come from the image class's own functions, so this test shows that the
// loader applies the right operation, not that the arithmetic within it is right.
TEST_F(TextureResourceTest, PremultiplyMaximumMipmapsAndTheDevicesSrgbFlag) {
    WriteImage("p.png", NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 8, 8, 1, 21));
    // Premultiplied as the image data does it.
    SharedRef premultiplied = Load("/w/p.png:P");
    ASSERT_EQ(AsTexture(premultiplied)->State(), kState_LoadSuccess);
    SharedRef want = NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 8, 8, 1, 21);
    want.As<DtImagedata>()->PremultiplyAlpha();
    EXPECT_EQ(ReadLevel(AsTexture(premultiplied)->texture.As<GrTexture>()), ImageRgba(*want.As<DtImagedata>()));

    // Q builds the chain with the maximum filter (mode 3), plain names with mode 4.
    for (int mode : {3, 4}) {
        SharedRef ref = Load(mode == 3 ? "/w/p.png:Q" : "/w/p.png");
        ASSERT_EQ(AsTexture(ref)->State(), kState_LoadSuccess);
        const GrTexture* texture = AsTexture(ref)->texture.As<GrTexture>();
        // Made anew for each mode, because GenerateMipmaps and the conversion in ImageRgba both
        // change the image they work on.
        SharedRef chain = NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8, 1, 8, 8, 1, 21);
        chain.As<DtImagedata>()->GenerateMipmaps(mode, 0);
        // An 8x8 image has the levels 8, 4, 2 and 1. Level 0 is the source itself and does not
        // depend on the filter, so the comparison begins at 1.
        for (uint32_t level = 1; level < 4; ++level)
            EXPECT_EQ(ReadLevel(texture, level), ImageRgba(*chain.As<DtImagedata>(), level))
                << "mode " << mode << " level " << level;
    }

    // Without the device's sRGB flag every texture is linear, whatever its flags.
    WriteRgba("s.png", 22);
    // The complement is an int after promotion, so it is cast back to 16 bits before the mask is
    // applied. SetUp sets the flag anew for each test.
    device->caps.flags &= uint16_t(~kCaps_SrgbFramebuffer);
    SharedRef linear = Load("/w/s.png");
    ASSERT_EQ(AsTexture(linear)->State(), kState_LoadSuccess);
    EXPECT_EQ(AsTexture(linear)->texture.As<GrTexture>()->component_type, uint32_t(kType_Unorm8));
}

// A grey image with alpha in sRGB is made an RGBA texture, keeping its alpha as stored.
TEST_F(TextureResourceTest, GreyWithAlphaInSrgbBecomesRgba) {
    WriteImage("la.png", NativeImage(kDimension_2D, kLayout_LA, kType_Unorm8Srgb, 1, 4, 2, 1, 31));
    SharedRef ref = Load("/w/la.png");
    ASSERT_EQ(AsTexture(ref)->State(), kState_LoadSuccess);
    const GrTexture* texture = AsTexture(ref)->texture.As<GrTexture>();
    EXPECT_EQ(texture->pixel_layout, uint32_t(kLayout_RGBA));
    EXPECT_EQ(texture->component_type, uint32_t(kType_Unorm8Srgb));
    EXPECT_EQ(texture->gl_internal_format, GLenum(GL_SRGB8_ALPHA8));
    SharedRef image = NativeImage(kDimension_2D, kLayout_LA, kType_Unorm8Srgb, 1, 4, 2, 1, 31);
    const uint8_t* la = image.As<DtImagedata>()->LevelData(0, 0);
    std::vector<uint8_t> got = ReadLevel(texture);
    // The 4x2 image has eight texels, two bytes each in the source and four in the texture. Texel
    // 3 compares bytes 12 and 14 with source byte 6, and its alpha, byte 15, with source byte 7.
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(got[i * 4 + 0], la[i * 2]) << i;
        EXPECT_EQ(got[i * 4 + 2], la[i * 2]) << i;
        EXPECT_EQ(got[i * 4 + 3], la[i * 2 + 1]) << i;
    }
    // Linear grey with alpha stays as it is.
    SharedRef linear = Load("/w/la.png:L");
    ASSERT_EQ(AsTexture(linear)->State(), kState_LoadSuccess);
    EXPECT_EQ(AsTexture(linear)->texture.As<GrTexture>()->pixel_layout, uint32_t(kLayout_LA));
}

TEST_F(TextureResourceTest, AnUnsupportedFormatIsReportedOnTheFirstAttemptOnly) {
    // A 3.2 driver without texture swizzle cannot take grey images.
    const uint32_t version = device->gl_version, flags = device->ext_flags[1];
    device->gl_version = 302;
    device->ext_flags[1] = 0;
    // All three files are grey, so each fallback that opens is refused for the same reason as the
    // first file and none of them can rescue the load.
    WriteImage("g.png", NativeImage(kDimension_2D, kLayout_L, kType_Unorm8, 1, 4, 2, 1, 41));
    WriteImage("g.tga", NativeImage(kDimension_2D, kLayout_L, kType_Unorm8, 1, 4, 2, 1, 42));
    WriteImage("g.psd", NativeImage(kDimension_2D, kLayout_L, kType_Unorm8, 1, 4, 2, 1, 43));
    {
        LogCapture capture;
        SharedRef ref = Load("/w/g.png");
        EXPECT_EQ(AsTexture(ref)->State(), kState_LoadFailure);
        EXPECT_EQ(AsTexture(ref)->texture.Get(), nullptr);
        EXPECT_EQ(CountLines(capture, kUnsupported), 1) << "the fallbacks, '.png' among them, stay quiet";
    }
    {
        LogCapture capture;
        // X is no known flag letter and changes nothing. What matters is the missing extension:
        // the first attempt finds no file, so no refusal falls on it and nothing is logged.
        SharedRef ref = Load("/w/g:X");   // '/w/g' does not open: the refusals are all fallbacks
        EXPECT_EQ(AsTexture(ref)->State(), kState_LoadFailure);
        EXPECT_EQ(CountLines(capture, kUnsupported), 0);
    }
    // The same grey file as red loads.
    SharedRef red = Load("/w/g.png:R");
    EXPECT_EQ(AsTexture(red)->State(), kState_LoadSuccess);
    device->gl_version = version;
    device->ext_flags[1] = flags;
}

// Update returns whether it tried to reload, not whether the reload worked, so State() has to be
// read after it.
TEST_F(TextureResourceTest, UpdateReloadsTheFileThatLoadedAndRetriesAfterAFailure) {
    // Only the ".bmp" exists although the resource is named ".png", so the file to watch must be
    // the fallback that loaded and not the one in the name.
    WriteRgba("u.bmp", 51);
    SharedRef ref = Load("/w/u.png");
    GrTextureResource* resource = AsTexture(ref);
    ASSERT_EQ(resource->State(), kState_LoadSuccess);
    EXPECT_STREQ(resource->SourcePath().CStr(), Host("u.bmp").c_str());
    EXPECT_FALSE(resource->Update()) << "unchanged";

    // A never-loaded resource has nothing to watch.
    SharedRef idle = GrTextureResource::FindOrCreate(String("/w/u.png:L"), kFind);
    EXPECT_FALSE(AsTexture(idle)->Update());

    // A newer file is read again.
    WriteRgba("u.bmp", 52);
    // Writing the file twice in quick succession may leave the same time stamp on it. Moving the
    // stamp 100 seconds ahead makes the change certain to be seen without a wait.
    struct utimbuf later = {time(nullptr) + 100, time(nullptr) + 100};
    ASSERT_EQ(utime(Host("u.bmp").c_str(), &later), 0);
    // The first texture is held, so the allocator cannot hand its address to the new one: the
    // reload is a second texture with the new file's pixels beside the first with the old ones.
    SharedRef first = resource->texture;
    EXPECT_TRUE(resource->Update());
    EXPECT_EQ(resource->State(), kState_LoadSuccess);
    ASSERT_TRUE(resource->texture);
    EXPECT_NE(resource->texture.Get(), first.Get()) << "a new texture";
    SharedRef want = NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 4, 2, 1, 52);
    SharedRef was = NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 4, 2, 1, 51);
    EXPECT_EQ(ReadLevel(resource->texture.As<GrTexture>()), ImageRgba(*want.As<DtImagedata>()));
    EXPECT_EQ(ReadLevel(first.As<GrTexture>()), ImageRgba(*was.As<DtImagedata>()));
    first.Reset();
    // The reload also took over the new time stamp; otherwise every call from here on would load
    // the same file again.
    EXPECT_FALSE(resource->Update());

    // A vanished file fails the reload, and every later update tries again.
    std::remove(Host("u.bmp").c_str());
    // True although the file is gone: the reload was tried, and it dropped the old texture rather
    // than keeping outdated pixels.
    EXPECT_TRUE(resource->Update());
    EXPECT_EQ(resource->State(), kState_LoadFailure);
    EXPECT_EQ(resource->texture.Get(), nullptr);
    EXPECT_TRUE(resource->Update());
    // The new file carries the present time, which is earlier than the stamp set above. The next
    // Update still loads it, because after a failure it tries again whatever the time stamp says.
    WriteRgba("u.bmp", 53);
    EXPECT_TRUE(resource->Update());
    EXPECT_EQ(resource->State(), kState_LoadSuccess);

    resource->Unload();
    EXPECT_EQ(resource->State(), kState_Unloaded);
    EXPECT_EQ(resource->texture.Get(), nullptr);
}

// The same resources on the 2.x device: the loader asks nothing of the device's class.
class LegacyTextureResourceTest : public ::testing::Test, public DeviceOnWindow {
protected:
    void SetUp() override {
        device = new GrDeviceGl();
        // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(Attach(device));
        device->caps.flags |= kCaps_SrgbFramebuffer;
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("w", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    // The file system is cleared and released first and the device detached last, in the same
    // order as in the other fixture.
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        Detach();
    }
    // Makes no folders, unlike the helper of the other fixture, so names here have to lie directly
    // in the mounted folder.
    void WriteImage(const std::string& name, SharedRef image) {
        SharedRef stream = root.As<FsSystem>()->Open(String(("/w/" + name).c_str()), kOpenModeReplace);
        ASSERT_TRUE(stream) << name;
        image.As<DtImagedata>()->Write(stream);
    }

    GrDeviceGl* device = nullptr;
    fstest::TempFolder folder;
    SharedRef root;
};

TEST_F(LegacyTextureResourceTest, LoadsWithFlagsAndFallbacks) {
    WriteImage("b.tga", NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 4, 2, 1, 71));
    WriteImage("la.png", NativeImage(kDimension_2D, kLayout_LA, kType_Unorm8Srgb, 1, 4, 2, 1, 72));
    struct Row {
        const char* name;
        uint32_t layout, type;
    };
    // No "b.png" is written, so both "/w/b" and "/w/b.png:L" have to reach "b.tga" through the
    // fallbacks. The last row repeats the change from grey with alpha to RGBA on this device.
    const Row rows[] = {
        {"/w/b", kLayout_RGBA, kType_Unorm8Srgb},
        {"/w/b.png:L", kLayout_RGBA, kType_Unorm8},
        {"/w/la.png", kLayout_RGBA, kType_Unorm8Srgb},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SharedRef ref = GrTextureResource::FindOrCreate(String(r.name), kFind);
        AsTexture(ref)->Load();
        ASSERT_EQ(AsTexture(ref)->State(), kState_LoadSuccess);
        const GrTexture* texture = AsTexture(ref)->texture.As<GrTexture>();
        EXPECT_EQ(texture->pixel_layout, r.layout);
        EXPECT_EQ(texture->component_type, r.type);
        // The layout alone does not tell the rows apart, since "la.png" also ends up as RGBA. The
        // fourth character does: it is 'b' only in the names that load "b.tga".
        if (r.layout == kLayout_RGBA && r.name[3] == 'b') {
            // One sRGB image serves both rows, because the linear texture made with ":L" holds the
            // same bytes under another type.
            SharedRef want = NativeImage(kDimension_2D, kLayout_RGBA, kType_Unorm8Srgb, 1, 4, 2, 1, 71);
            EXPECT_EQ(ReadLevel(texture), ImageRgba(*want.As<DtImagedata>()));
        }
    }
}

// The image tools run on the build host, not under wine: the Windows program leaves these out.
#ifndef _WIN32
// Image files written by ImageMagick (convert-im6.q16, Debian imagemagick) and Pillow
// (/usr/bin/python3, Debian python3-pil) into one folder for the whole suite.
const char* kPillowScript = R"PY(
from PIL import Image
def pixels(w, h, f):
    return [f(x, y) for y in range(h) for x in range(w)]
def rgba(x, y):
    return ((x * 60 + 10) & 255, (y * 70 + 5) & 255, ((x + y) * 25) & 255, (255 - x * 40 - y * 10) & 255)
def save(mode, w, h, f, name):
    im = Image.new(mode, (w, h))
    im.putdata(pixels(w, h, f))
    im.save(name)
save('RGBA', 4, 4, rgba, 'pil.png')
save('RGB', 4, 4, lambda x, y: rgba(x, y)[:3], 'pil.tga')
save('RGB', 4, 4, lambda x, y: rgba(y, x)[:3], 'pil.bmp')
save('L', 4, 4, lambda x, y: (x * 50 + y * 10) & 255, 'grey.png')
save('LA', 4, 4, lambda x, y: ((x * 50 + y * 10) & 255, (200 - x * 30) & 255), 'greya.png')
open('pic.rgba', 'wb').write(bytes(v for p in pixels(4, 4, rgba) for v in p))
)PY";

// Reads "pic.rgba", which the Pillow script writes, so that script has to run first. Each
// conversion stops the script on failure, and exec makes the last one's exit status that of the
// script. In the PSD the first image, red, is the flattened picture, and the two labelled ones
// become layers that can be asked for by name.
const char* kMagickScript =
    "cd \"$1\" || exit 1\n"
    "IM=convert-im6.q16\n"
    "$IM -size 4x4 -depth 8 rgba:pic.rgba -define dds:compression=none -define dds:mipmaps=0 im.dds || exit 1\n"
    "$IM -size 4x4 -depth 8 rgba:pic.rgba -define dds:compression=dxt5 -define dds:mipmaps=0 im_dxt5.dds || exit 1\n"
    "exec $IM -depth 8 -size 4x2 xc:red \\( -label 'Layer 1' -size 4x2 xc:blue \\)"
    " \\( -label 'Mask' -size 4x2 gradient:white-black \\) -alpha off layers.psd\n";

// Stays empty until mkdtemp has made the folder, which TearDownTestSuite uses to tell whether
// there is anything to remove.
std::string toolFolder;
// Starts at -1 so that a suite whose tools never ran is reported as failed by SetUp and not taken
// for a success, which is 0.
int toolStatus = -1;

class ToolFileResourceTest : public TextureResourceTest {
protected:
    // Runs once before the first test of the suite, so the external tools start only once and the
    // tests share their files. They should only read from this folder.
    static void SetUpTestSuite() {
        std::string base = getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
        std::string pattern = base + "/aquasim-texres-XXXXXX";
        // mkdtemp writes the final name over the six X characters, so it needs a writable buffer
        // with a terminator and not the string's constant data.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            return;
        toolFolder = buffer.data();
        // The temporary stream closes at the end of the statement, so the script is fully on disk
        // before the shell runs it.
        std::ofstream(toolFolder + "/make.py") << kPillowScript;
        std::ofstream(toolFolder + "/make.sh") << kMagickScript;
        // The folder name comes from mkdtemp under our own base: no quotes in it.
        toolStatus = std::system(("cd '" + toolFolder + "' && /usr/bin/python3 make.py && sh make.sh '" +
                                  toolFolder + "' 2>&1").c_str());
    }
    static void TearDownTestSuite() {
        // The check for an empty name keeps the removal from running when no folder was made.
        if (!toolFolder.empty())
            std::system(("rm -rf '" + toolFolder + "'").c_str());
    }
    void SetUp() override {
        TextureResourceTest::SetUp();
        // Being fatal, this ends the test here with a message that names the tools to install,
        // before the body looks for files that were never written.
        ASSERT_EQ(toolStatus, 0) << "/usr/bin/python3 with PIL (python3-pil) or convert-im6.q16 (imagemagick) failed";
        // Adds the suite's folder as "/t" beside the test's own "/w".
        Fs()->Mount("t", SharedRef(new FsHostTree(String(toolFolder.c_str()))), "");
    }
    // The file as the image readers give it, as RGBA bytes.
    std::vector<uint8_t> FileRgba(const char* name) {
        // The image object is chosen from the stream's content and then reads from that same
        // stream. If no reader takes it, the result is an empty vector, which cannot equal a
        // texture's bytes.
        SharedRef stream = Fs()->Open(String(name), kOpenModeRead);
        SharedRef image(DtImagedata::CreateFromStream(stream));
        EXPECT_TRUE(image && image.As<DtImagedata>()->Read(stream)) << name;
        return image ? ImageRgba(*image.As<DtImagedata>()) : std::vector<uint8_t>();
    }
};

// Compares each texture with what the image reader gives for the same file, so a difference points
// at the loader's choice of file, conversion or upload and not at the decoding.
TEST_F(ToolFileResourceTest, EveryFormatUploadsWhatItsReaderReads) {
    struct Row {
        const char* name;
        const char* file;
        uint32_t layout;
    };
    const Row rows[] = {
        {"/t/pil.png", "/t/pil.png", kLayout_RGBA},
        {"/t/pil.tga", "/t/pil.tga", 0},                 // 0: RGB or BGR, as the reader stores it
        {"/t/pil.bmp", "/t/pil.bmp", 0},
        {"/t/im.dds", "/t/im.dds", 0},
        {"/t/pil", "/t/pil.tga", 0},                     // '.yt' and '.dds' are missing
        {"/t/im.cel", "/t/im.dds", 0},
        {"/t/grey.png", "/t/grey.png", kLayout_L},
        {"/t/greya.png", "/t/greya.png", kLayout_RGBA},  // sRGB grey with alpha as RGBA
        {"/t/layers.psd", "/t/layers.psd", kLayout_RGB},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SharedRef ref = Load(r.name);
        ASSERT_EQ(AsTexture(ref)->State(), kState_LoadSuccess);
        // Skips the two characters "/t", so "/t/pil.png" becomes "/pil.png" behind the host
        // folder's name.
        EXPECT_STREQ(AsTexture(ref)->SourcePath().CStr(), (toolFolder + (r.file + 2)).c_str());
        const GrTexture* texture = AsTexture(ref)->texture.As<GrTexture>();
        if (r.layout) {
            EXPECT_EQ(texture->pixel_layout, r.layout);
        }
        std::vector<uint8_t> want = FileRgba(r.file);
        std::vector<uint8_t> got = ReadLevel(texture);
        // Takes the expected alpha at bytes 3, 7, 11 and so on, which leaves only the colours to
        // be compared for these layouts.
        if (r.layout == kLayout_L || r.layout == kLayout_RGB)
            for (size_t i = 3; i < got.size(); i += 4)
                got[i] = want[i];   // no alpha stored
        // glGetTexImage returns the stored components and does not apply the swizzle that spreads
        // the grey when sampling, so the spreading is done by hand here.
        if (r.layout == kLayout_L)
            for (size_t i = 0; i < got.size(); i += 4)
                got[i + 1] = got[i + 2] = got[i];   // the grey in red
        EXPECT_EQ(got, want);
    }
    // A block-compressed file keeps its blocks.
    SharedRef dxt = Load("/t/im_dxt5.dds");
    ASSERT_EQ(AsTexture(dxt)->State(), kState_LoadSuccess);
    // The block type is still there in its sRGB form, so the file was neither unpacked nor
    // converted to RGBA on its way to the texture.
    EXPECT_EQ(AsTexture(dxt)->texture.As<GrTexture>()->component_type, uint32_t(kType_Dxt5Srgb));
}

// In "#A|B" the colour comes from layer A and the alpha from layer B. The red flattened image, the
// blue layer and the grey ramp cannot be mistaken for one another, so the first texel shows which
// source was used.
TEST_F(ToolFileResourceTest, LayersOfAPsdFileByName) {
    const std::vector<uint8_t> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    // The flattened image is red, "Layer 1" blue, "Mask" a grey ramp from white to black.
    struct Row {
        const char* name;
        const char* loads;     // null: fails
        uint32_t layout;
        std::vector<uint8_t> first;   // the first texel
    };
    // An unknown colour layer gives the flattened image, also when the mask is unknown, but an
    // unknown colour layer with a known mask fails. In the last row the ramp is the colour, white
    // at the top, and the blue layer used as mask gives alpha 0 although its blue is 255.
    const Row rows[] = {
        {"/t/layers.psd", "layers.psd", kLayout_RGB, red},
        {"/t/layers.psd#Layer 1", "layers.psd", kLayout_RGB, blue},
        {"/t/layers.psd#Layer 1|Mask", "layers.psd", kLayout_RGBA, {0, 0, 255, 255}},
        {"/t/layers.psd#Nothing", "layers.psd", kLayout_RGB, red},
        {"/t/layers.psd#Nothing|Nothing", "layers.psd", kLayout_RGB, red},
        {"/t/layers.psd#Nothing|Mask", nullptr, 0, {}},
        {"/t/layers.psd#Mask|Layer 1", "layers.psd", kLayout_RGBA, {255, 255, 255, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SharedRef ref = Load(r.name);
        GrTextureResource* resource = AsTexture(ref);
        if (!r.loads) {
            EXPECT_EQ(resource->State(), kState_LoadFailure);
            continue;
        }
        ASSERT_EQ(resource->State(), kState_LoadSuccess);
        const GrTexture* texture = resource->texture.As<GrTexture>();
        EXPECT_EQ(texture->pixel_layout, r.layout);
        std::vector<uint8_t> texels = ReadLevel(texture);
        EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), r.first);
        // Picks the one row with blue as colour and the ramp as alpha; the other RGBA row begins
        // with 255.
        if (r.layout == kLayout_RGBA && r.first[0] == 0) {
            // Alpha follows the mask's ramp down the rows.
            EXPECT_EQ(texels[3], 255);
            // The image is 4 texels wide, so byte 4 * 4 + 3 = 19 is the alpha of the first texel
            // in the second row, where the ramp has reached black.
            EXPECT_EQ(texels[4 * 4 + 3], 0);
        }
    }
}
#endif

}  // namespace
