// FuzzUiFrame: what the UI fuzz targets paint on: an 800 x 600 canvas on the device and a UI
// system made the current one, and a frame of a document or element over 40 x 30 units.
#pragma once
#include "graphics/GrDevice.h"
#include "ui/UiCanvas.h"
#include "ui/UiElement.h"
#include "ui/UiSystem.h"

struct FuzzUiFrame {
    explicit FuzzUiFrame(GrDevice* device) : canvasRef(new UiCanvas(device)), canvas(canvasRef.As<UiCanvas>()) {
        canvas->SetViewport(800, 600);
        ui.SetRefCount(int32_t(0x80000001u));
        UiSystem::Set(&ui);
    }
    // Unsets the system and drops its fonts before the file system that served them goes.
    ~FuzzUiFrame() {
        UiSystem::Set(nullptr);
        ui.ClearFonts();
    }
    FuzzUiFrame(const FuzzUiFrame&) = delete;
    FuzzUiFrame& operator=(const FuzzUiFrame&) = delete;

    // One frame: root (a document root or an element) placed over the window and painted, the
    // canvas emptied after.
    template <class Root>
    void Paint(Root& root) {
        ui.BeginFrame(canvas);
        const float window[4] = {0, 0, 40, 30};
        ui.PushFrame(0, window);
        root.Place(UiTransform(), window, 1.0f);
        root.Paint(ui);
        ui.PopFrame();
        ui.EndFrame();
        canvas->Submit(nullptr);
    }

    SharedRef canvasRef;
    UiCanvas* canvas;
    UiSystem ui;
};
