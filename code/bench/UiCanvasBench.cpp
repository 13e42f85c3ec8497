// UI frame benchmark: 200 boxes with shadows, gradient fills and outlines and 2,000 glyphs of text
// built through the UI system into the canvas and submitted into a render queue (CPU only, on a
// device that records nothing), beside Dear ImGui's draw list building the same; and the same
// frame drawn at 1280 x 720 on the OpenGL driver (reported alone).
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/RecordingDevice.h"
#include "BenchGlWindow.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"
#ifdef AQUASIM_HAVE_IMGUI
#include "ImGuiBench.h"
#endif

namespace {

// Twenty lines of 100 characters.
std::string Line(int i) {
    std::string line;
    // The phrase has 41 characters for a one-digit i and 42 for a two-digit one, so three passes
    // give 123 or 126 and the resize cuts every line to exactly 100.
    while (line.size() < 100)
        line += "Tank " + std::to_string(i) + ": fish 12, plants 7, water 24.5 C; ";
    line.resize(100);
    return line;
}

void BM_UiFrame_Ours(benchmark::State& state) {
    SharedRef device(new RecordingDevice);
    device.As<RecordingDevice>()->recording = false;
    GrDevice::MakeCurrent(device.As<GrDevice>());
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    // Bound before the font lookup, because the font's path goes through the "repo" mount.
    SetCurrentFsSystem(root.As<FsSystem>());
    SharedRef font = UiFontmap::FindOrCreate(String("/repo/fonts/alegreyar.png"), kResource_Find | kResource_Create);
    font.As<UiFontmap>()->Load();
    // SkipWithError does not leave the function: the timing loop then runs no iterations and the
    // teardown at the end still takes place.
    if (font.As<UiFontmap>()->State() != kState_LoadSuccess)
        state.SkipWithError("font missing");
    std::string lines[20];
    for (int i = 0; i < 20; ++i)
        lines[i] = Line(i);
    {
        // The inner block ends the lives of the canvas, system, styles and queue before the font
        // is dropped and the device released below.
        SharedRef canvasRef(new UiCanvas(device.As<GrDevice>()));
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(1280, 720);
        UiSystem ui;
        // The system is a local that the block destroys, not a heap object freed by its last
        // reference; its count is set by hand, to a value negative as int32_t, before the system
        // is used.
        ui.SetRefCount(int32_t(0x80000001u));
        UiTextStyle box;
        box.fillColor = {0.2f, 0.3f, 0.4f, 0.8f};
        box.gradientColor = {0.05f, 0.05f, 0.05f, 0};
        box.fillShadowColor = {0, 0, 0, 0.5f};
        box.outlineColor = {1, 1, 1, 1};
        UiTextStyle text;
        // The style is given a reference of its own, so the local handle stays valid until it is
        // reset at the end.
        text.SetFont(SharedRef(font));
        text.size = 12;
        DrRenderQueue queue;
        for (auto _ : state) {
            // One queue serves all iterations, so each starts by resetting it and opening a pass
            // for Submit to fill.
            queue.Reset();
            queue.BeginPass();
            ui.BeginFrame(canvas);
            // Ten rows of 20 boxes, 60 apart; i / 20 is an integer division, so box 47 lands in
            // column 7 of row 2, at (420, 120). The last box ends at (1190, 580), inside the
            // viewport. With no text, only the box itself is drawn.
            for (int i = 0; i < 200; ++i)
                ui.DrawStyledBox(nullptr, 0, box, float(i % 20) * 60, float(i / 20) * 60, 50, 40, 2, 0);
            for (int i = 0; i < 20; ++i)
                ui.DrawStyledBox(lines[i].data(), lines[i].size(), text, 10, float(i) * 30, 1200, 20, 2,
                                 kUiAlign_Left | kUiAlign_Middle);
            ui.EndFrame();
            canvas->Submit(&queue);
            benchmark::DoNotOptimize(queue.Sort());
        }
        // Released by hand while the canvas and the current device still exist.
        queue.Release();
    }
    // Without this reset the local handle would keep its reference until the function returns,
    // after the device has been released.
    font.Reset();
    SetCurrentFsSystem(nullptr);
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_UiFrame_Ours);

// The frame drawn: built, submitted, sorted, executed on a 1280 x 720 window and finished.
void BM_UiFrameDrawnAt1280x720(benchmark::State& state) {
    BenchGlWindow gl(1280, 720);
    // Checked before anything is mounted or bound, so the early return has nothing to undo.
    if (!gl.ok) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    SharedRef font = UiFontmap::FindOrCreate(String("/repo/fonts/alegreyar.png"), kResource_Find | kResource_Create);
    font.As<UiFontmap>()->Load();
    if (font.As<UiFontmap>()->State() != kState_LoadSuccess)
        state.SkipWithError("font missing");
    std::string lines[20];
    for (int i = 0; i < 20; ++i)
        lines[i] = Line(i);
    {
        SharedRef canvasRef(new UiCanvas(gl.device));
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(1280, 720);
        UiSystem ui;
        ui.SetRefCount(int32_t(0x80000001u));
        UiTextStyle box;
        box.fillColor = {0.2f, 0.3f, 0.4f, 0.8f};
        box.gradientColor = {0.05f, 0.05f, 0.05f, 0};
        box.fillShadowColor = {0, 0, 0, 0.5f};
        box.outlineColor = {1, 1, 1, 1};
        UiTextStyle text;
        text.SetFont(SharedRef(font));
        text.size = 12;
        DrRenderQueue queue;
        for (auto _ : state) {
            queue.Reset();
            DrRenderPass* pass = queue.BeginPass();
            // The fills and shadows are translucent, so without a clear each frame would blend
            // over the one before.
            pass->flags = kPass_ClearColor;
            ui.BeginFrame(canvas);
            for (int i = 0; i < 200; ++i)
                ui.DrawStyledBox(nullptr, 0, box, float(i % 20) * 60, float(i / 20) * 60, 50, 40, 2, 0);
            for (int i = 0; i < 20; ++i)
                ui.DrawStyledBox(lines[i].data(), lines[i].size(), text, 10, float(i) * 30, 1200, 20, 2,
                                 kUiAlign_Left | kUiAlign_Middle);
            ui.EndFrame();
            canvas->Submit(&queue);
            queue.Sort();
            queue.Execute();
            // OpenGL may return from a draw call before the drawing is done; waiting here puts
            // that work inside the iteration that asked for it.
            gl.device->Finish();
        }
        queue.Release();
    }
    font.Reset();
    SetCurrentFsSystem(nullptr);
}
BENCHMARK(BM_UiFrameDrawnAt1280x720)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_IMGUI
void BM_UiFrame_PeerImGui(benchmark::State& state) {
    ImGuiBench peer("DejaVuSans.ttf", 12.0f);
    ImFont* font = peer.font;
    // Opened once outside the timing loop, so the peer's figure covers draw list building alone,
    // without ImGui's own frame work.
    ImGui::NewFrame();
    std::string lines[20];
    for (int i = 0; i < 20; ++i)
        lines[i] = Line(i);
    {
        ImDrawList list(ImGui::GetDrawListSharedData());
        for (auto _ : state) {
            // Empties the buffers but keeps their memory, so later iterations seldom allocate. It
            // also clears the clip and texture stacks, which is why both are pushed again each
            // time and never popped.
            list._ResetForNewFrame();
            // A clip rectangle this large keeps AddText from skipping lines as out of view, so
            // every glyph is built.
            list.PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f));
            list.PushTextureID(ImGui::GetIO().Fonts->TexID);
            for (int i = 0; i < 200; ++i) {
                float x = float(i % 20) * 60, y = float(i / 20) * 60;
                // The shadow is the same 50 x 40 rectangle moved by 2 pixels, and comes first so
                // that the fill covers it.
                list.AddRectFilled(ImVec2(x + 2, y + 2), ImVec2(x + 52, y + 42), 0x80000000);
                // Colours go clockwise from the upper left, so equal pairs make a vertical
                // gradient. ImGui's default packing puts alpha in the top byte: 0xCC is 204 / 255
                // = 0.8, the alpha of the box fill in the other benchmarks.
                list.AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + 50, y + 40), 0xCC806040, 0xCC806040,
                                             0xCC594633, 0xCC594633);
                list.AddRect(ImVec2(x, y), ImVec2(x + 50, y + 40), 0xFFFFFFFF);
            }
            for (int i = 0; i < 20; ++i) {
                // Each line is written twice, first in black one pixel down and right as its
                // shadow, then in colour on top.
                list.AddText(font, 12.0f, ImVec2(11, float(i) * 30 + 1), 0xFF000000, lines[i].data(),
                             lines[i].data() + lines[i].size());
                list.AddText(font, 12.0f, ImVec2(10, float(i) * 30), 0xFF66C7FF, lines[i].data(),
                             lines[i].data() + lines[i].size());
            }
            benchmark::DoNotOptimize(list.VtxBuffer.Size);
        }
    }
    ImGui::EndFrame();
}
BENCHMARK(BM_UiFrame_PeerImGui);
#endif

}  // namespace
