// Item thumbnails: the framing camera and pass constants, the off-screen render on both devices
// (red without an asset, a lit box framed on transparency, one framebuffer for every render), and
// the worker's requests: icon, asset and cached image, with the image cache files they write.
#include "../graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tools/modelgen/ModelFiles.h"
#include "../core/FsTestSupport.h"
#include "../renderscene/MaterialTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "game/Worker.h"
#include "graphics/GrTexture.h"
#include "image/DtImagedata.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "vis/VisMaterial.h"
#include "vis/VisThumbnailRenderer.h"

namespace {

// Checks item thumbnails from the camera arithmetic up to the worker's answers. The camera and
// constants tests need no device. The device tests run on a fixture that mounts a temporary folder
// as "/repo", registers the thumbnail support and binds the worker to the device, in that order.
// They then call the renderer directly, or send the worker a request and take its answer from the
// result pipe. Rendered pixels are read back with raw GL calls, and cache files are reopened
// through the same mounted file system.
Vec3 Local(const Mat34& camera, const Vec3& p) { return Mat34::TransformPoint(Mat34::Inverse(camera), p); }

TEST(VisThumbnailCamera, FramesTheBoundsIntoTheUnitSquareAndDepth) {
    struct Row {
        const char* name;
        Box3 bounds;
    };
    // The flat board has no height yet must still get a camera. Only a box without extent on all
    // three axes, such as the point further down, is refused.
    const Row rows[] = {
        {"unit box", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}},
        {"long fish", {{-10, -1, 0}, {10, 1, 3}}},
        {"tall plant off centre", {{4, 5, 0}, {6, 7, 40}}},
        {"flat board", {{-2, -2, 0}, {2, 2, 0}}},
    };
    for (const Row& row : rows) {
        Mat34 camera;
        ASSERT_TRUE(VisThumbnailCamera(row.bounds, camera)) << row.name;
        float widest = 0;
        // Bits 0, 1 and 2 of c choose max or min for x, y and z, so the loop visits all eight
        // corners. For example c = 5 gives max x, min y, max z.
        for (uint32_t c = 0; c < 8; ++c) {
            const Vec3 p = {(c & 1) ? row.bounds.max.x : row.bounds.min.x, (c & 2) ? row.bounds.max.y : row.bounds.min.y,
                            (c & 4) ? row.bounds.max.z : row.bounds.min.z};
            // The camera matrix carries the scale as well as the pose: its inverse brings x and y
            // into -1 to 1 and depth into 0 to 1, although the eye is 100 units from the centre.
            const Vec3 q = Local(camera, p);
            EXPECT_LE(std::fabs(q.x), 1.0001f) << row.name;
            EXPECT_LE(std::fabs(q.y), 1.0001f) << row.name;
            EXPECT_GT(q.z, 0.0f) << row.name;
            EXPECT_LE(q.z, 1.0001f) << row.name;
            widest = std::fmax(widest, std::fmax(std::fabs(q.x), std::fabs(q.y)));
        }
        // The upper limits in the loop would also pass for a box drawn far too small. This check
        // makes the fit tight, with at least one corner on the edge of the square.
        EXPECT_NEAR(widest, 1.0f, 1e-4f) << row.name << ": the widest corner touches the edge";
        // The eye looks along (50, 75, -50) at the centre from 100 units away.
        const Vec3 centre = (row.bounds.min + row.bounds.max) * 0.5f;
        const Vec3 eye = camera.translation;
        EXPECT_NEAR(std::sqrt(Vec3::LengthSquared(centre - eye)), 100.0f, 1e-3f) << row.name;
        EXPECT_GT(eye.z, centre.z) << row.name << ": seen from above";
    }
    // No camera: empty, a point, non-finite.
    const float inf = INFINITY;
    // In order: min above max, zero size on all axes, a NaN in min.z, and an infinite min.x.
    const Box3 none[] = {{{1, 1, 1}, {0, 0, 0}}, {{2, 2, 2}, {2, 2, 2}}, {{0, 0, NAN}, {1, 1, 1}}, {{-inf, 0, 0}, {1, 1, 1}}};
    for (const Box3& bounds : none) {
        // Starts from the identity so that a write by the refused call would show in the first
        // matrix element.
        Mat34 camera = Mat34::Identity();
        EXPECT_FALSE(VisThumbnailCamera(bounds, camera));
        EXPECT_EQ(camera.linear.m[0], 1.0f) << "left untouched";
    }
}

TEST(VisThumbnailConstants, FixedAmbientALightAboveAndNoWater) {
    DrRenderQueue queue;
    queue.Reset();
    const Box3 bounds = {{-1, 2, 0}, {1, 6, 4}};
    Mat34 camera;
    ASSERT_TRUE(VisThumbnailCamera(bounds, camera));
    VisAppendThumbnailConstants(queue, camera, bounds);
    uint32_t size = 0;
    const DrPassConstants* c = reinterpret_cast<const DrPassConstants*>(queue.CurrentConstants(&size));
    ASSERT_EQ(size, sizeof(DrPassConstants));
    EXPECT_EQ(c->header, 4u) << "12 with the counter-clockwise bit cleared";
    // The identity with y negated. Camera space already spans the unit square and depth, so the
    // projection only has to flip the picture.
    const float projection[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(c->projection, projection, sizeof projection), 0);
    EXPECT_EQ(c->camera.translation.z, camera.translation.z);
    float view[3][4];
    ViewMatrixFromCamera(camera, view);
    EXPECT_EQ(std::memcmp(c->view, view, sizeof view), 0);
    // Same order as the values in got. The bounds have their centre at (0, 4, 2), so the expected
    // light at (0, 0, 12) stands 10 above it and 4 towards negative y.
    const float expected[] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0, 4 - 4, 12, 14, 14, 14, 0};
    const float got[] = {c->ambientA.x, c->ambientA.y, c->ambientA.z, c->ambientB.x, c->ambientB.y, c->ambientB.z,
                         c->lightPosition.x, c->lightPosition.y, c->lightPosition.z, c->lightColor.x, c->lightColor.y,
                         c->lightColor.z, c->zero};
    for (size_t i = 0; i < sizeof got / sizeof got[0]; ++i)
        EXPECT_EQ(got[i], expected[i]) << "value " << i;
    EXPECT_EQ(c->flag, 0);
    // 64 zero bytes serve all three comparisons. The last one reads sizeof c->tail bytes from
    // here, so this array must grow if the tail ever exceeds 64 bytes.
    const float water[16] = {};
    EXPECT_EQ(std::memcmp(&c->absorption, water, 16), 0);
    EXPECT_EQ(std::memcmp(&c->waterExtra, water, 16), 0);
    EXPECT_EQ(std::memcmp(c->tail, water, sizeof c->tail), 0);
    // Comes after the last read through c, which points at constants obtained from the queue.
    queue.Release();
}

// A device on its window, registered as the main device, with VisMaterial as the factory's
// material, the tank effects copied into a temporary "/repo" and the worker's thumbnail renderer
// bound to the device.
class ThumbnailTest : public EachDeviceTest {
protected:
    // The order matters: the base class provides the device, the shader files must exist before
    // anything renders, and the thumbnail support is registered before worker.SetDevice, which
    // binds the renderer.
    void SetUp() override {
        EachDeviceTest::SetUp();
        GrDevice::SetMain(device);
        DrFactory::Register(String("DrBasicMaterial"), &CreateVisMaterial);
        std::filesystem::create_directories(folder / "shaders");
        std::filesystem::create_directories(folder / "models");
        for (const char* file : {"tankshader-glsl110.ysh", "tankshader-glsl140.ysh", "tankshader-glsl150-G.ysh"})
            std::filesystem::copy_file(std::string(AQUASIM_SOURCE_DIR "/repo/shaders/") + file, folder / ("shaders/" + std::string(file)));
        root = new FsMountTable;
        // Paths such as "/repo/models/x.obj" now resolve inside the temporary folder, so the cache
        // files the tests write land there and not in the source tree.
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(folder.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        VisRegisterWorkerThumbnails();
        worker.SetDevice(device);   // binds the worker's thumbnail renderer
    }
    // Undoes SetUp while the device still exists. The worker lets go of it first, and draining
    // drops unread results, which can hold textures. The factory entry, main device and current
    // file system are global, so they are put back for later tests, and the file system is unset
    // before root lets go of it.
    void TearDown() override {
        worker.SetDevice(nullptr);
        worker.DrainResults();
        DrFactory::Register(String("DrBasicMaterial"), &DrBasicMaterial::Creator);
        GrDevice::SetMain(nullptr);
        SetCurrentFsSystem(nullptr);
        root.Reset();
        EachDeviceTest::TearDown();
    }
    // The RGBA bytes of a texture level, rows from the bottom.
    std::vector<uint8_t> Level(const GrTexture* texture, uint32_t level) {
        // Halving stops at 1, as GL mip sizes do, so the narrow side of a long texture never
        // becomes 0.
        const uint32_t w = std::max(1u, texture->width >> level), h = std::max(1u, texture->height >> level);
        // The 0xCD filler makes bytes that GL did not write recognisable; the mip check in the box
        // test relies on it.
        std::vector<uint8_t> bytes(size_t(w) * h * 4, 0xCD);
        glBindTexture(GL_TEXTURE_2D, texture->gl_name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // The texture binding was changed by raw GL calls, so the device resets its state before
        // it is used again.
        device->ResetState();
        return bytes;
    }
    // Packs a pixel as 0xRRGGBBAA, so opaque red is 0xFF0000FF. With width 8, pixel (4, 4) starts
    // at byte (4 * 8 + 4) * 4 = 144. The casts come before the shifts because 255 << 24 does not
    // fit a signed int.
    static uint32_t At(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y) {
        const uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    // modelgen's box in green, as OBJ and MTL files under "/repo/models", loaded as an asset.
    SharedRef LoadBox(const std::string& name) {
        modelgen::Model model = modelgen::MakeBox();
        // Without a texture name the material needs no image file, and the colour comes from the
        // diffuse value alone.
        for (modelgen::Material& m : model.materials) {
            m.diffuse = {{0.1f, 0.8f, 0.2f}};
            m.texture.clear();
        }
        fstest::WriteHostText(folder / ("models/" + name + ".obj"), modelgen::WriteObj(model, name + ".mtl"));
        fstest::WriteHostText(folder / ("models/" + name + ".mtl"), modelgen::WriteMtl(model));
        // The Find flag allows an already existing resource to be returned for the same path, so
        // callers give each device its own model name.
        SharedRef ref = DrAssetResource::FindOrCreate(String(("/repo/models/" + name + ".obj").c_str()),
                                                      kResource_Create | kResource_Find);
        ref.As<Resource>()->Load();
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(ref.As<Resource>()->State(), kState_LoadSuccess);
        return ref;
    }
    // The one thumbnail result waiting in the worker's result pipe.
    WorkerThumbnail Answer() {
        // PollResult must come first: it yields the code that tells which kind of result is
        // waiting, and only then is the thumbnail itself read.
        int32_t sequence = -1, code = 0;
        EXPECT_TRUE(worker.PollResult(sequence, code));
        EXPECT_EQ(code, kWorkerResult_Thumbnail);
        return worker.ReadThumbnailResult();
    }
    // The image of a cache file, or null.
    SharedRef CacheImage(const char* pid) {
        SharedRef stream = root.As<FsSystem>()->Open(ImageCachePath(pid), 513);
        SharedRef image(stream ? DtImagedata::CreateFromStream(stream) : nullptr);
        // A missing file gives a null stream and so a null image, which stops here before Read. A
        // file that opens but cannot be read fully also ends as null.
        if (!image || !image.As<DtImagedata>()->Read(stream))
            return SharedRef();
        return image;
    }
    // A texture of the layout made from a generated image.
    SharedRef MakeTexture(uint32_t layout, uint32_t width, uint32_t height) {
        SharedRef image(DtImagedata::Create(kDimension_2D, layout, kType_Unorm8, 1, 1, width, height, 1));
        DtImagedata* picture = image.As<DtImagedata>();
        uint8_t* bytes = picture->LevelData(0, 0);
        // Fills level 0 with a repeating pattern that wraps at 256: byte 36 is 252 and byte 37 is
        // 3.
        for (uint32_t i = 0; i < picture->LevelByteSize(0); ++i)
            bytes[i] = uint8_t(i * 7);
        SharedRef texture(device->NewTexture(0x3001));
        texture.As<GrTexture>()->CreateFromImage(image, 4);
        return texture;
    }

    // Members are destroyed in reverse order, so the worker goes first and the folder outlives
    // both it and the mount table.
    fstest::TempFolder folder;
    SharedRef root;
    Worker worker;
};

TEST_P(ThumbnailTest, WithoutAnAssetTheTextureIsRedOnEveryLevel) {
    VisThumbnailRenderer& renderer = VisWorkerThumbnails();
    ASSERT_EQ(renderer.Device(), device);
    SharedRef texture = renderer.Render(nullptr);
    ASSERT_TRUE(texture);
    const GrTexture* made = texture.As<GrTexture>();
    EXPECT_EQ(made->width, kThumbnailSize);
    EXPECT_EQ(made->level_count, kThumbnailLevels);
    // Samples the first, a middle and a deep level, each at a corner and in the middle, so a level
    // left unfilled would show.
    for (uint32_t level : {0u, 3u, 7u}) {
        const std::vector<uint8_t> bytes = Level(made, level);
        const uint32_t w = kThumbnailSize >> level;
        EXPECT_EQ(At(bytes, w, 0, 0), 0xFF0000FFu) << "level " << level;
        EXPECT_EQ(At(bytes, w, w / 2, w / 2), 0xFF0000FFu) << "level " << level;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(ThumbnailTest, ABoxIsFramedOnTransparencyAndRendersShareOneFramebuffer) {
    // A separate name for each device keeps one run from finding the box resource of the other.
    SharedRef box = LoadBox(IsGl3() ? "box3" : "box2");
    VisThumbnailRenderer& renderer = VisWorkerThumbnails();
    SharedRef first = renderer.Render(box.As<DrAssetResource>()->asset.As<DrAsset>());
    ASSERT_TRUE(first);
    const uint32_t framebuffer = renderer.Framebuffer();
    EXPECT_NE(framebuffer, 0u);
    const std::vector<uint8_t> bytes = Level(first.As<GrTexture>(), 0);
    const uint32_t centre = At(bytes, kThumbnailSize, kThumbnailSize / 2, kThumbnailSize / 2);
    EXPECT_EQ(centre & 0xFF, 0xFFu) << std::hex << centre << ": the box covers the centre";
    // In 0xRRGGBBAA, shifting by 16 gives green and by 24 gives red. Comparing the two holds
    // whatever the exact light level is.
    EXPECT_GT((centre >> 16) & 0xFF, (centre >> 24) & 0xFF) << std::hex << centre << ": green, lit, not red";
    EXPECT_GT((centre >> 16) & 0xFF, 0x10u) << std::hex << centre;
    // Compares the whole pixel with 0, so colour and alpha must both be clear at the bottom left
    // and top right.
    for (uint32_t corner : {0u, kThumbnailSize - 1})
        EXPECT_EQ(At(bytes, kThumbnailSize, corner, corner), 0u) << "corner " << corner << " is clear";
    const std::vector<uint8_t> smallest = Level(first.As<GrTexture>(), kThumbnailLevels - 1);
    // The literal 8 is the width of the last level and must stay equal to kThumbnailSize >>
    // (kThumbnailLevels - 1).
    EXPECT_NE(At(smallest, 8, 4, 4), 0xCDCDCDCDu) << "the mip levels are filled";

    SharedRef second = renderer.Render(box.As<DrAssetResource>()->asset.As<DrAsset>());
    ASSERT_TRUE(second);
    // first is still held, so its address cannot have been reused: a different pointer means a new
    // texture, while the framebuffer stays the same.
    EXPECT_NE(second.Get(), first.Get());
    EXPECT_EQ(renderer.Framebuffer(), framebuffer);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(ThumbnailTest, NothingIsMadeOffTheDevicesThreadAndReleaseDeletesBothBuffers) {
    // A renderer of its own, so that Release does not touch the one bound to the worker.
    VisThumbnailRenderer renderer;
    SharedRef other(new GrDeviceGl3());   // never current here
    renderer.SetDevice(other.As<GrDevice>());
    EXPECT_FALSE(renderer.Render(nullptr));
    EXPECT_EQ(renderer.Framebuffer(), 0u) << "checked before anything is made";
    renderer.SetDevice(device);
    ASSERT_TRUE(renderer.Render(nullptr));
    // The names are copied now because the accessors give no usable name after Release, and GL has
    // to be asked about the old ones.
    const uint32_t framebuffer = renderer.Framebuffer(), renderbuffer = renderer.Renderbuffer();
    ASSERT_NE(framebuffer, 0u);
    ASSERT_TRUE(glIsRenderbuffer(renderbuffer));
    renderer.Release();
    EXPECT_EQ(renderer.Framebuffer(), 0u);
    EXPECT_EQ(renderer.Device(), nullptr);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    EXPECT_FALSE(glIsRenderbuffer(renderbuffer));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(ThumbnailTest, CacheFilesKeepAChainBelow512InBlocksAndLoadBack) {
    struct Row {
        const char* pid;
        uint32_t layout, width, height;
        bool written;
        uint32_t type, cachedWidth, cachedHeight, levels;
    };
    // A picture with both sides at 512 or more is cached at 256, while 512 x 256 keeps its size.
    // RGBA becomes DXT5, RGB becomes DXT1, and RG gives no file. The level count runs down to 1 x
    // 1: 256 needs 9 levels, 512 needs 10, and 200 x 100 needs 8.
    const Row rows[] = {
        {"big", kLayout_RGBA, 1024, 1024, true, kType_Dxt5Srgb, 256, 256, 9},
        {"wide", kLayout_RGB, 512, 256, true, kType_Dxt1Srgb, 512, 256, 10},
        {"square", kLayout_RGBA, 512, 512, true, kType_Dxt5Srgb, 256, 256, 9},
        {"small", kLayout_RGBA, 200, 100, true, kType_Dxt5Srgb, 200, 100, 8},
        {"pair", kLayout_RG, 64, 64, false, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SharedRef texture = MakeTexture(row.layout, row.width, row.height);
        Worker::WriteImageCache(String(row.pid), texture.Get());
        SharedRef image = CacheImage(row.pid);
        ASSERT_EQ(bool(image), row.written) << row.pid;
        // The RG row ends here, as there is no file to load back.
        if (!image)
            continue;
        const DtImagedata* cached = image.As<DtImagedata>();
        EXPECT_EQ(cached->ComponentType(), row.type) << row.pid;
        EXPECT_EQ(cached->Width(), row.cachedWidth) << row.pid;
        EXPECT_EQ(cached->Height(), row.cachedHeight) << row.pid;
        EXPECT_EQ(cached->LevelCount(), row.levels) << row.pid;
        EXPECT_EQ(cached->Dimension(), uint32_t(kDimension_2D)) << row.pid;

        // The same file is now read the way the program does it, through a worker request whose
        // answer carries a texture of the cached size.
        worker.LoadCachedImage(String(row.pid));
        WorkerThumbnail answer = Answer();
        EXPECT_EQ(fstest::Std(answer.pid), row.pid);
        ASSERT_TRUE(answer.texture) << row.pid;
        EXPECT_EQ(answer.texture.As<GrTexture>()->width, row.cachedWidth) << row.pid;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "images/cache/big.yt.part")) << "written beside, then renamed";
    // Missing, cut short, unsafe: no texture.
    const std::string whole = folder / "images/cache/big.yt";
    std::filesystem::resize_file(whole, std::filesystem::file_size(whole) / 2);
    // A failed request still posts a result: Answer expects one for each pid, and only its texture
    // is null.
    for (const char* pid : {"none", "big", "../cache/big", ""}) {
        worker.LoadCachedImage(String(pid));
        EXPECT_FALSE(Answer().texture) << "pid '" << pid << "'";
    }
    // A file cut short is replaced by the next write.
    Worker::WriteImageCache(String("big"), MakeTexture(kLayout_RGBA, 1024, 1024).Get());
    // CacheImage gives null for a truncated file, so an image here shows that the write replaced
    // it.
    EXPECT_TRUE(CacheImage("big"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(ThumbnailTest, IconAndAssetRequestsAnswerTheirTexturesAndCacheThem) {
    std::filesystem::create_directories(folder / "icons");
    WriteImageFile(folder / "icons/snail.yt", kLayout_RGBA, kType_Unorm8);
    worker.MakeIconThumbnail(String("snail"), String("/repo/icons/snail.yt"));
    WorkerThumbnail icon = Answer();
    EXPECT_EQ(fstest::Std(icon.pid), "snail");
    ASSERT_TRUE(icon.texture);
    // The icon is 4 pixels wide, so a width of 4 rather than kThumbnailSize shows that no
    // off-screen render took place.
    EXPECT_EQ(icon.texture.As<GrTexture>()->width, 4u) << "the icon texture itself";
    EXPECT_TRUE(CacheImage("snail"));

    worker.MakeIconThumbnail(String("ghost"), String("/repo/icons/ghost.yt"));
    EXPECT_FALSE(Answer().texture);
    // A failed request must not leave a cache file behind either.
    EXPECT_FALSE(CacheImage("ghost"));

    LoadBox(IsGl3() ? "crate3" : "crate2");
    worker.MakeAssetThumbnail(String("crate"), String(IsGl3() ? "/repo/models/crate3.obj" : "/repo/models/crate2.obj"));
    WorkerThumbnail asset = Answer();
    ASSERT_TRUE(asset.texture);
    EXPECT_EQ(asset.texture.As<GrTexture>()->width, kThumbnailSize);
    SharedRef cached = CacheImage("crate");
    ASSERT_TRUE(cached);
    // The answer keeps the full thumbnail size, while its cache file is reduced by the same rule
    // as the large pictures above.
    EXPECT_EQ(cached.As<DtImagedata>()->Width(), 256u);

    worker.MakeAssetThumbnail(String("nothing"), String("/repo/models/nothing.obj"));
    // The worker answers a missing asset with no texture, unlike the renderer, which returns a red
    // one when called with null.
    EXPECT_FALSE(Answer().texture);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Runs each TEST_P above once per device; IsGl3 tells the runs apart where names must differ.
INSTANTIATE_FOR_EACH_DEVICE(ThumbnailTest);

}  // namespace
