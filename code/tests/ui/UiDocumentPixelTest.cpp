// UI documents (code/tests/ui/documents/: page.ui, a laid-out group with a label and a button;
// datapage.ui, a data graph and the value widgets) placed and painted by the 3.2 device on
// llvmpipe and compared with reviewed golden images (code/tests/ui/golden/) within a small
// tolerance. AQUASIM_REWRITE_GOLDEN=1 in the environment writes the images anew instead.
#include "../graphics/GraphicsTestSupport.h"
#include "GoldenImage.h"
#include "UiPixelFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiListbox.h"
#include "ui/UiScriptResource.h"
#include "ui/UiScrollbar.h"
#include "ui/UiSlider.h"
#include "ui/UiSpinner.h"
#include "ui/UiSystem.h"
#include "graphics/GrTextureResource.h"

namespace {

const int kWidth = 256, kHeight = 160;
const char kGolden[] = AQUASIM_SOURCE_DIR "/code/tests/ui/golden/UiDocument.ppm";
const char kDataGolden[] = AQUASIM_SOURCE_DIR "/code/tests/ui/golden/UiDataPage.ppm";

class UiDocumentPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = SysCreateWindow(&IgnoreWindowEvent, kWidth, kHeight, 0);
        ASSERT_NE(window, nullptr);
        device = new GrDeviceGl3();
        ref = device;
        ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
        ASSERT_TRUE(device->Lock());
        while (glGetError() != GL_NO_ERROR) {
        }
        root = new FsMountTable;
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        root.As<FsSystem>()->Mount("view", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/code/tests/ui/documents"))),
                                   "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        root.Reset();
        while (device && GrDevice::GetCurrent() == device)
            device->Unlock();
        ref.Reset();
        if (window)
            SysDestroyWindow(window);
    }
    void ExpectPageMatches(const char* path, const char* golden, float mouseX, float mouseY,
                           const std::function<void(UiSystem&, UiScriptRoot&)>& prepare);

    SysWindow* window = nullptr;
    GrDeviceGl3* device = nullptr;
    SharedRef ref;
    SharedRef root;
};

// Draws the page at path over two frames with the mouse resting at (mouseX, mouseY) UI units and
// compares the frame with the golden image; prepare runs on the loaded page first.
void UiDocumentPixelTest::ExpectPageMatches(const char* path, const char* golden, float mouseX, float mouseY,
                                            const std::function<void(UiSystem&, UiScriptRoot&)>& prepare) {
    ASSERT_TRUE(UiScriptResource::RegisterFinder());
    ASSERT_TRUE(UiFontmap::RegisterFinder());
    SharedRef canvasRef(new UiCanvas(device));
    UiCanvas* canvas = canvasRef.As<UiCanvas>();
    canvas->SetViewport(float(kWidth), float(kHeight));
    UiSystem ui;
    ui.SetRefCount(int32_t(0x80000001u));
    ui.uiScale = 10.0f;   // 25.6 x 16 units
    UiSystem::Set(&ui);
    SharedRef page = UiScriptResource::FindOrCreate(String(path), kResource_Find | kResource_Create);
    page.As<UiScriptResource>()->Load();
    ASSERT_EQ(page.As<UiScriptResource>()->State(), kState_LoadSuccess);
    UiScriptRoot& root = page.As<UiScriptResource>()->root;
    if (prepare)
        prepare(ui, root);
    WindowEvent move = {};
    move.type = kEvent_MouseMove;
    move.x = mouseX * 10;
    move.y = float(kHeight) - mouseY * 10;
    ui.HandleEvent(move, float(kHeight));
    const float clear[3] = {0.1f, 0.12f, 0.2f};
    UiPaintFrames(ui, *canvas, root, 2, kWidth, kHeight);
    std::vector<uint8_t> got = UiDrawAndReadBack(*canvas, kWidth, kHeight, clear);
    UiSystem::Set(nullptr);
    page.Reset();
    ui.ClearFonts();
    canvasRef.Reset();
    golden::ExpectMatchesGolden(golden, got, kWidth, kHeight);
}

// The mouse rests on the button.
TEST_F(UiDocumentPixelTest, OnePageMatchesTheGoldenImage) { ExpectPageMatches("/view/page.ui", kGolden, 5, 7, nullptr); }

// A data graph with its labels, a list box with a selected and a coloured line, a slider, a number
// box, a text field and a scroll bar, the mouse resting on the slider.
TEST_F(UiDocumentPixelTest, DataPageMatchesTheGoldenImage) {
    ExpectPageMatches("/view/datapage.ui", kDataGolden, 5, 4.3f, [](UiSystem& ui, UiScriptRoot& root) {
        // The graph's labels are written in the system's text style.
        SharedRef font = UiFontmap::FindOrCreate(String("/repo/fonts/dvmono.png"), kResource_Find | kResource_Create);
        ui.textStyles[0].SetFont(std::move(font));
        ui.textStyles[0].size = 9;
        ui.textStyles[0].textColor = {0.85f, 0.85f, 0.85f, 1};
        int32_t index = root.module.MemberIndex("level");
        ASSERT_GE(index, 0);
        static_cast<UiSlider*>(UiAsElement(root.module.Members()[uint32_t(index)]))->value.SetValue(0.3);
        index = root.module.MemberIndex("amount");
        ASSERT_GE(index, 0);
        static_cast<UiSpinner*>(UiAsElement(root.module.Members()[uint32_t(index)]))->value.SetValue(7.5);
        index = root.module.MemberIndex("bar");
        ASSERT_GE(index, 0);
        UiScrollbar* bar = static_cast<UiScrollbar*>(UiAsElement(root.module.Members()[uint32_t(index)]));
        bar->knobDomain = 100;
        bar->knobExtents = 30;
        bar->knobPosition = 60;
        index = root.module.MemberIndex("fish");
        ASSERT_GE(index, 0);
        UiListbox* list = static_cast<UiListbox*>(UiAsElement(root.module.Members()[uint32_t(index)]));
        for (const char* line : {"Guppy", "Neon tetra", "@color(1 0.35 0.3 1)Alarm", "Plants", "Snail"})
            list->lines.Append(String(line));
        list->view.selection = 1;
    });
}

}  // namespace
