// UiPixelFrame: the drawing step of the UI pixel tests: a document painted over the whole window
// for some frames, the last one drawn on the current device and read back.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "GoldenImage.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiElement.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

// Places and paints the document `frames` times over the window (in the system's UI units), the
// canvas emptied before each, so that hover and layout settle; the canvas keeps the last frame.
inline void UiPaintFrames(UiSystem& ui, UiCanvas& canvas, UiScriptRoot& root, int frames, int width, int height) {
    float area[4] = {0, 0, float(width) / ui.uiScale, float(height) / ui.uiScale};
    for (int frame = 0; frame < frames; ++frame) {
        canvas.Submit(nullptr);
        ui.BeginFrame(&canvas);
        ui.PushFrame(0, area);
        root.Place(UiTransform(), area, 1.0f);
        root.Paint(ui);
        ui.PopFrame();
        ui.EndFrame();
    }
}

// Draws what the canvas holds over the clear colour and returns the window as rows of RGB from
// the top.
inline std::vector<uint8_t> UiDrawAndReadBack(UiCanvas& canvas, int width, int height, const float clearColor[3]) {
    DrRenderQueue queue;
    queue.Reset();
    DrRenderPass* pass = queue.BeginPass();
    pass->flags = kPass_ClearColor;
    for (int c = 0; c < 3; ++c)
        pass->clearColor[c] = clearColor[c];
    pass->clearColor[3] = 1;
    canvas.Submit(&queue);
    queue.Sort();
    queue.Execute();
    queue.Release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return golden::ReadBackRgb(width, height);
}
