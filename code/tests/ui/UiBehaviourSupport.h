// Shared by the behaviour tests: a UiSystem on the recording device, window events written as a
// small script, frames, and the theme variant each drawn box shows.
#pragma once
#include "UiTestSupport.h"
#include "../support/HeldTestKeys.h"
#include "../support/ScratchFolder.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "platform/SysInput.h"
#include "platform/SysTestSupport.h"
#include "platform/SysWindow.h"
#include "platform/WindowEvent.h"
#include "ui/UiSystem.h"

// Control and Alt come through the platform layer: SDL's offscreen video driver, and a key press
// pumped through so that SysIsKeyDown reports it once.
static const bool kUiOffscreenVideo = UseOffscreenVideo();

class UiBehaviourTest : public UiDeviceTest {
protected:
    static constexpr float kWindowHeight = 600.0f;
    static constexpr float kRed = 0.05f;

    void SetUp() override {
        UiDeviceTest::SetUp();
        canvasRef = new UiCanvas(device);
        canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(800, 600);
        Reset();
    }
    void TearDown() override {
        if (platform) {
            ReleaseKeys();
            SysTestSetClipboardText("");
            // Leave no press latched for the next test.
            SysIsKeyDown(kKey_Control);
            SysIsKeyDown(kKey_Alt);
            SysUnregisterWindowClass();
        }
        for (UiTextStyle& s : ui.textStyles)
            s.ClearFont();
        monoRef.Reset();
        canvasRef.Reset();
        UiDeviceTest::TearDown();
    }
    // A fresh system whose theme scales box and text red by variant + 1, so a drawn colour tells
    // the variant: red = kRed x (variant + 1).
    void Reset() {
        ReleaseKeys();
        for (UiTextStyle& s : ui.textStyles)
            s.ClearFont();
        ui.~UiSystem();
        new (&ui) UiSystem;
        ui.SetRefCount(int32_t(0x80000001u));
        for (int32_t v = 0; v < 8; ++v) {
            Mat4 m;
            m.SetScaledIdentity(float(v + 1));
            m.At(3, 3) = 1.0f;
            ui.currentTheme.Get(v, 0) = m;
            ui.currentTheme.Get(v, 1) = m;
        }
        ui.widgetStyles[0].fillColor = {kRed, 0, 0, 1};
        ui.widgetStyles[0].textColor = {kRed, 0, 0, 1};
        ui.textStyles[0].textColor = {kRed, 0, 0, 1};
        canvas->buckets.Reset();
    }
    // Events: "m x y" moves to the UI point (x, y); "d"/"u" primary down/up; "D" a double click;
    // "r"/"R" secondary down/up; "l" leaves the window; "w x y" the wheel; "f" focus lost.
    void Events(const char* script) {
        std::istringstream in(script);
        std::string op;
        while (in >> op) {
            WindowEvent e = {};
            if (op == "m") {
                float x, y;
                in >> x >> y;
                e.type = kEvent_MouseMove;
                e.x = x * ui.uiScale;
                e.y = kWindowHeight - y * ui.uiScale;
            } else if (op == "p") {  // a move in window pixels, bottom-left origin
                float x, y;
                in >> x >> y;
                e.type = kEvent_MouseMove;
                e.x = x;
                e.y = kWindowHeight - y;
            } else if (op == "d" || op == "u" || op == "D") {
                e.type = op == "d" ? kEvent_ButtonDown : op == "u" ? kEvent_ButtonUp : kEvent_DoubleClick;
                e.key = kKey_LeftButton;
                e.x = ui.mousePosition[0];
                e.y = kWindowHeight - ui.mousePosition[1];
            } else if (op == "l") {
                e.type = kEvent_MouseLeave;
            } else if (op == "f") {
                e.type = kEvent_FocusLost;
            } else if (op == "k") {   // a key press by engine code, as the window's handler queues it
                int32_t key;
                in >> key;
                ui.QueueKey(true, uint32_t(key));
                continue;
            } else if (op == "c") {   // a typed character by code
                uint32_t c;
                in >> c;
                ui.QueueKey(true, kUiCharacterTag | c);
                continue;
            } else if (op == "t") {   // typed text, one character each
                std::string text;
                in >> text;
                for (char ch : text)
                    ui.QueueKey(true, kUiCharacterTag | uint32_t(static_cast<unsigned char>(ch)));
                continue;
            } else if (op == "w") {
                e.type = kEvent_Wheel;
                in >> e.wheelX >> e.wheelY;
            } else {
                ADD_FAILURE() << "unknown event " << op;
                return;
            }
            ui.HandleEvent(e, kWindowHeight);
        }
    }
    // The platform layer's video system (SDL's offscreen driver), for key state and the clipboard.
    void Platform() {
        if (!platform) {
            ASSERT_GT(SysRegisterWindowClass(), 0);
            platform = true;
        }
    }
    // The monospaced game font at size pixels as the top text style's font.
    UiFontmap* UseMonoFont(float size) {
        if (!monoRef) {
            root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
            monoRef = UiFontmap::FindOrCreate(String("/repo/fonts/dvmono.png"), kResource_Find | kResource_Create);
            monoRef.As<UiFontmap>()->Load();
        }
        SharedRef font = monoRef;
        ui.textStyles[0].SetFont(std::move(font));
        ui.textStyles[0].size = size;
        return monoRef.As<UiFontmap>();
    }
    // A press of the key ("Left Ctrl", "Left Alt") that SysIsKeyDown reports at its next query
    // (on Windows, where the keyboard's state is the system's, until ReleaseKeys).
    void PressKey(const char* name) {
        Platform();
        keys.Press(name);
    }
    // Releases every key PressKey pressed, so that none stays down for the next case.
    void ReleaseKeys() { keys.ReleaseAll(); }
    // One frame: the canvas is emptied, then BeginFrame, the body, EndFrame.
    void Frame(const std::function<void()>& body) {
        canvas->buckets.Reset();
        ui.BeginFrame(canvas);
        body();
        ui.EndFrame();
    }
    // The variant of every filled box drawn in the last frame, by layer and then drawing order.
    std::vector<int32_t> Variants() const {
        std::vector<std::pair<int32_t, std::vector<int32_t>>> byLayer;
        for (const UiBucket& b : Buckets(*canvas)) {
            if (b.primitive != kUiPrimitive_Triangles || b.stride != 16)
                continue;
            std::vector<int32_t> vs;
            for (uint32_t i = 0; i + 5 < b.Count(); i += 6)
                vs.push_back(VariantOf(b.V16(i).r));
            byLayer.push_back({b.layer, vs});
        }
        std::sort(byLayer.begin(), byLayer.end(),
                  [](const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<int32_t> out;
        for (auto& l : byLayer)
            out.insert(out.end(), l.second.begin(), l.second.end());
        return out;
    }
    static int32_t VariantOf(int16_t red) {
        return int32_t(std::lround(float(red) / 32767.0f / kRed)) - 1;
    }

    UiSystem ui;
    bool platform = false;
    HeldTestKeys keys;
    SharedRef monoRef;
    SharedRef canvasRef;
    UiCanvas* canvas = nullptr;
};
