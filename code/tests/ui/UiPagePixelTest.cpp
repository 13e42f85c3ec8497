// The full page of every widget kind (code/tests/ui/data/page/page.ui) drawn at 1280 x 720 and UI
// scale 20 by the 3.2 device on llvmpipe, as uiview draws it, and compared with a reviewed golden
// image. The golden image holds the frame reduced four times (the mean of each 4 x 4 block) to keep
// the repository small. AQUASIM_REWRITE_GOLDEN=1 writes it anew instead. The uiview tool's own
// screenshot of the page is compared with a golden image of its own.
#include "../graphics/GraphicsTestSupport.h"
#include "../support/ScratchFolder.h"
#include "GoldenImage.h"
#include "UiGameServicesDouble.h"
#include "UiPageSupport.h"
#include "UiPixelFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "image/DtImagePng.h"
#include "image/GrFormat.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

const int kWidth = 1280, kHeight = 720, kReduce = 4;
const char kGolden[] = AQUASIM_SOURCE_DIR "/code/tests/ui/golden/UiPage.ppm";
const char kViewGolden[] = AQUASIM_SOURCE_DIR "/code/tests/ui/golden/UiPageView.ppm";

// The mean of each reduce x reduce block of an RGB image.
std::vector<uint8_t> Reduce(const std::vector<uint8_t>& rgb, int w, int h, int reduce) {
    const int rw = w / reduce, rh = h / reduce;
    std::vector<uint8_t> out(size_t(rw) * rh * 3);
    for (int y = 0; y < rh; ++y)
        for (int x = 0; x < rw; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < reduce; ++dy)
                    for (int dx = 0; dx < reduce; ++dx)
                        sum += rgb[(size_t(y * reduce + dy) * w + size_t(x * reduce + dx)) * 3 + size_t(c)];
                out[(size_t(y) * rw + size_t(x)) * 3 + size_t(c)] = uint8_t((sum + reduce * reduce / 2) / (reduce * reduce));
            }
    return out;
}

TEST(UiPagePixelTest, FullPageMatchesTheGoldenImage) {
    SysWindow* window = SysCreateWindow(&IgnoreWindowEvent, kWidth, kHeight, 0);
    ASSERT_NE(window, nullptr);
    GrDeviceGl3* device = new GrDeviceGl3();
    SharedRef ref(device);
    ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
    ASSERT_TRUE(device->Lock());
    while (glGetError() != GL_NO_ERROR) {
    }
    SharedRef root(new FsMountTable);
    UiMountPage(*root.As<FsSystem>());
    SetCurrentFsSystem(root.As<FsSystem>());
    std::vector<uint8_t> got;
    {
        UiGameDouble game;
        UiPageGame(game);
        SharedRef thumbnail = GrTextureResource::FindOrCreate(String("/view/checker.bmp"), kResource_Find | kResource_Create);
        thumbnail.As<GrTextureResource>()->Load();
        ASSERT_EQ(thumbnail.As<GrTextureResource>()->State(), kState_LoadSuccess);
        game.thumbnail = thumbnail.As<GrTextureResource>()->texture.As<GrTexture>();
        ASSERT_TRUE(UiScriptResource::RegisterFinder());
        ASSERT_TRUE(UiFontmap::RegisterFinder());
        ASSERT_TRUE(GrTextureResource::RegisterFinder());
        SharedRef canvasRef(new UiCanvas(device));
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(float(kWidth), float(kHeight));
        UiSystem ui;
        ui.SetRefCount(int32_t(0x80000001u));
        ui.uiScale = 20.0f;
        UiSystem::Set(&ui);
        SharedRef page = UiScriptResource::FindOrCreate(String(kUiPagePath), kResource_Find | kResource_Create);
        page.As<UiScriptResource>()->Load();
        ASSERT_EQ(page.As<UiScriptResource>()->State(), kState_LoadSuccess)
            << std::string(page.As<UiScriptResource>()->root.error.Data(), page.As<UiScriptResource>()->root.error.Length());
        UiScriptRoot& documentRoot = page.As<UiScriptResource>()->root;
        UiPagePrepare(ui, documentRoot);
        // The mouse rests on a button of the first row.
        WindowEvent move = {};
        move.type = kEvent_MouseMove;
        move.x = 2 * 20;
        move.y = float(kHeight) - 1.8f * 20;
        ui.HandleEvent(move, float(kHeight));
        const float clear[3] = {0, 0, 0};
        UiPaintFrames(ui, *canvas, documentRoot, 3, kWidth, kHeight);
        EXPECT_GT(UiPageGlyphs(*canvas), 1950u) << "the page's glyphs, each with its shadow";
        got = UiDrawAndReadBack(*canvas, kWidth, kHeight, clear);
        UiSystem::Set(nullptr);
        page.Reset();
        ui.ClearFonts();
        canvasRef.Reset();
    }
    SetCurrentFsSystem(nullptr);
    root.Reset();
    while (GrDevice::GetCurrent() == device)
        device->Unlock();
    ref.Reset();
    SysDestroyWindow(window);
    golden::ExpectMatchesGolden(kGolden, Reduce(got, kWidth, kHeight, kReduce), kWidth / kReduce, kHeight / kReduce);
}

#ifdef AQUASIM_UIVIEW
// The uiview tool itself draws the page in its own window (without the game the test supplies
// above: no list lines, no inventory) and writes its third frame; reduced the same way, that
// screenshot matches its own reviewed golden image.
TEST(UiPagePixelTest, UiviewDrawsThePage) {
    // A folder of this run's own: two test runs on one machine must not read each other's picture.
    ScratchFolder scratch{"uiview-"};
    ASSERT_FALSE(scratch.Path().empty());
    const std::string shot = scratch / "page.png";
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + AQUASIM_UIVIEW + "' --repo '" +
                                AQUASIM_SOURCE_DIR "/repo' --size 1280x720 --frames 3 --shot '" + shot + "' '" +
                                AQUASIM_SOURCE_DIR "/code/tests/ui/data/page/page.ui' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(shot, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty()) << shot;
    SharedRef ref(new DtImagePng());
    DtImagePng* image = ref.As<DtImagePng>();
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()), false);
    ASSERT_TRUE(image->ReadHeader(stream));
    ASSERT_TRUE(image->ReadData(stream));
    ASSERT_EQ(image->ihdrWidth, uint32_t(kWidth));
    ASSERT_EQ(image->ihdrHeight, uint32_t(kHeight));
    ASSERT_EQ(image->layout, uint32_t(kLayout_RGB));
    std::vector<uint8_t> rgb(image->data.begin(), image->data.end());
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3);
    golden::ExpectMatchesGolden(kViewGolden, Reduce(rgb, kWidth, kHeight, kReduce), kWidth / kReduce,
                                kHeight / kReduce);
}
#else
TEST(UiPagePixelTest, UiviewDrawsThePage) {
    GTEST_SKIP() << "built without the uiview tool, which the developer tools build on Linux only";
}
#endif

}  // namespace
