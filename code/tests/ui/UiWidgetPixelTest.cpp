// One frame of the immediate-mode widgets in their looks, drawn by the 3.2 device on llvmpipe and
// compared with a reviewed golden image (code/tests/ui/golden/UiWidgets.ppm) within a small
// tolerance. AQUASIM_REWRITE_GOLDEN=1 in the environment writes the image anew instead.
#include "../graphics/GraphicsTestSupport.h"
#include "GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"

namespace {

// Sets up a hidden-state-free scene of widgets by hand: a fixture makes a window, a locked GL
// device and a mounted file system, and the one test draws into a single canvas in two UI frames.
// Interaction state is partly fed through mouse events and partly written straight into the
// UiSystem, so the looks need no preceding frames. The canvas is submitted once, after both
// frames, through a render queue that clears and draws. The pixels are then copied to memory, and
// the font and canvas are given up while the device is still locked, before the comparison.
const int kWidth = 256, kHeight = 160;
const char kGolden[] = AQUASIM_SOURCE_DIR "/code/tests/ui/golden/UiWidgets.ppm";

class UiWidgetPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = SysCreateWindow(&IgnoreWindowEvent, kWidth, kHeight, 0);
        ASSERT_NE(window, nullptr);
        // The plain pointer is for calls on the concrete type, while ref holds the device for the
        // length of the test.
        device = new GrDeviceGl3();
        ref = device;
        ASSERT_TRUE(device->AttachWindow(window, &kPlainRequest));
        ASSERT_TRUE(device->Lock());
        // Errors left over from creating the context are drained here, so that the check after
        // drawing reports only what came later.
        while (glGetError() != GL_NO_ERROR) {
        }
        root = new FsMountTable;
        // The font path /repo/fonts/dvmono.png used by the test goes through the "repo" mount, so
        // both mounts must stand before the first load.
        root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    void TearDown() override {
        // The current file system is unset before its table is released, so that it does not point
        // at a released object. The steps run in reverse of SetUp, the window last because the
        // device is attached to it.
        SetCurrentFsSystem(nullptr);
        root.Reset();
        // TearDown also runs when an assertion in SetUp failed, hence the null checks. The loop
        // undoes nested locks too, until this device is no longer current.
        while (device && GrDevice::GetCurrent() == device)
            device->Unlock();
        ref.Reset();
        if (window)
            SysDestroyWindow(window);
    }
    // The back buffer as RGB rows from the top.
    SysWindow* window = nullptr;
    GrDeviceGl3* device = nullptr;
    SharedRef ref;
    SharedRef root;
};

TEST_F(UiWidgetPixelTest, OneFrameOfEveryLookMatchesTheGoldenImage) {
    SharedRef font = UiFontmap::FindOrCreate(String("/repo/fonts/dvmono.png"), kResource_Find | kResource_Create);
    font.As<UiFontmap>()->Load();
    ASSERT_EQ(font.As<UiFontmap>()->State(), kState_LoadSuccess);
    SharedRef canvasRef(new UiCanvas(device));
    UiCanvas* canvas = canvasRef.As<UiCanvas>();
    canvas->SetViewport(float(kWidth), float(kHeight));
    UiSystem ui;
    ui.SetRefCount(int32_t(0x80000001u));
    ui.uiScale = 16.0f;   // 16 x 10 units
    ui.textStyles[0].SetFont(SharedRef(font));
    ui.textStyles[0].size = 11;
    ui.widgetStyles[0].SetFont(SharedRef(font));
    ui.widgetStyles[0].size = 11;
    ui.widgetStyles[0].fillColor = {0.05f, 0.15f, 0.1f, 0.9f};
    ui.widgetStyles[0].outlineColor = {0.2f, 0.6f, 0.4f, 1};
    // The mouse rests on the third button; the fifth is held pressed; the text field has the focus.
    WindowEvent move = {};
    move.type = kEvent_MouseMove;
    move.x = 7.0f * 16;
    // Window y runs down from the top and widget units run up from the bottom: 160 - 9.5 * 16 = 8
    // pixels. The point (7, 9.5) lies in the third button, which spans 5.45 to 7.75 by 9 to 9.9.
    move.y = float(kHeight) - 9.5f * 16;
    ui.HandleEvent(move, float(kHeight));
    // These ids must match the ones drawn below: 5 is the button "Prs" and 40 the text edit.
    ui.activeId = 5;
    ui.primaryHeld = ui.primaryLatest = true;
    ui.focusId = 40;
    char field[32] = "edit me";
    int32_t caret = 4;
    UiScrollState list = {};
    list.selection = 2;
    // A position far beyond twelve lines, so the picture also covers a list scrolled out of range.
    list.position = 1e36f;

    ui.BeginFrame(canvas);
    const struct {
        uint32_t id;
        bool selected;
        const char* text;
    } buttons[] = {{1, false, "Off"}, {2, true, "Sel"}, {3, false, "Hot"}, {4, true, "S+H"}, {5, false, "Prs"},
                   {0xFFFFFFFFu, true, "Dis"}};
    for (int i = 0; i < 6; ++i) {
        if (i == 3)
            continue;   // drawn in a second frame below, with the mouse over it
        // Each button is 2.3 units wide at a pitch of 2.6: the second spans 2.85 to 5.15 and the
        // last ends at 15.55, inside the 16 units.
        float r[4] = {0.25f + float(i) * 2.6f, 9.0f, 2.55f + float(i) * 2.6f, 9.9f};
        ui.DoClickable(buttons[i].id, r, buttons[i].selected, buttons[i].text, kUiAlign_Center | kUiAlign_Middle);
    }
    float vbar[4] = {15, 1, 15.75f, 7}, hbar[4] = {0.25f, 0.25f, 7, 0.75f}, wheel[4] = {0, 0, 0, 0};
    ui.DoVScrollbar(20, vbar, 30, 10, 0, 100, wheel, 0.125f);
    ui.DoHScrollbar(21, hbar, 70, 15, 0, 100, wheel, 0.125f);
    float slider[4] = {0.5f, 1.25f, 6.5f, 2.0f};
    ui.DoSlider(22, slider, 3, 0, 10);
    float dragBox[4] = {0.5f, 2.5f, 3.5f, 5.5f}, values[4] = {-1, -1, 1, 1};
    ui.DoDragHandle(23, dragBox, values, {0.5f, 0.25f}, 4, 0, 1);
    float arrowBox[4] = {4, 2.5f, 7, 5.5f};
    ui.DoDragHandle(24, arrowBox, values, {0.6f, 0.7f}, 4, 0, 2);
    float spin[4] = {0.25f, 6.0f, 4.75f, 7.0f};
    ui.DoSpinner(25, spin, 1500, 0, 5000, kUiMapping_Linear, "@3W", 3, kUiAlign_Right | kUiAlign_Middle, nullptr);
    float spin2[4] = {5.0f, 6.0f, 7.5f, 7.0f};
    // The length is passed because the text holds a zero byte: four characters, the zero and two
    // more make 7, where strlen would stop at 4.
    ui.DoSpinner(0xFFFFFFFFu, spin2, 1, 0, 1, kUiMapping_LinearInteger, "~Off\0On", 7, kUiAlign_Center | kUiAlign_Middle,
                 nullptr);
    float edit[4] = {0.25f, 7.4f, 7.5f, 8.4f};
    ui.DoTextEdit(40, edit, field, kUiAlign_Left | kUiAlign_Middle, caret, 30, true);
    float view[4] = {8.5f, 0.5f, 14.5f, 6.5f};
    ui.BeginScrollView(list, view, 12, 0, 0x10000);
    // The visible range comes from BeginScrollView and is cut to 0..11 here, so no line outside
    // the list is drawn.
    for (int i = std::max(list.firstVisible, 0); i <= list.lastVisible && i < 12; ++i) {
        float line[4];
        list.LineRect(i, line);
        std::string text = "line " + std::to_string(i);
        ui.DoClickable(uint32_t(i + 1), line, i == list.selection, text.c_str(), kUiAlign_Left | kUiAlign_Middle);
    }
    ui.EndScrollView(list, false);
    ui.EndFrame();
    // A second frame into the same canvas: the selected button under the mouse.
    move.y = float(kHeight) - 8.4f * 16;
    ui.HandleEvent(move, float(kHeight));
    ui.BeginFrame(canvas);
    float selectedHot[4] = {5.4f, 8.0f, 7.2f, 8.8f};
    ui.DoClickable(4, selectedHot, true, "S+H", kUiAlign_Center | kUiAlign_Middle);
    ui.EndFrame();

    DrRenderQueue queue;
    queue.Reset();
    DrRenderPass* pass = queue.BeginPass();
    pass->flags = kPass_ClearColor;
    pass->clearColor[0] = 0.1f;
    pass->clearColor[1] = 0.12f;
    pass->clearColor[2] = 0.2f;
    pass->clearColor[3] = 1;
    canvas->Submit(&queue);
    queue.Sort();
    queue.Execute();
    queue.Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The pixels are read before anything is released. From here on the comparison needs only this
    // copy.
    std::vector<uint8_t> got = golden::ReadBackRgb(kWidth, kHeight);
    ui.ClearFonts();
    canvasRef.Reset();
    font.Reset();

    golden::ExpectMatchesGolden(kGolden, got, kWidth, kHeight);
}

}  // namespace
