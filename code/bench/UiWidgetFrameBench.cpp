// Widget frame benchmark: about 200 immediate-mode widgets (120 buttons, 30 sliders, 20 number
// boxes, 10 text fields and a 200-line list showing 20 lines, about 2,000 glyphs) run, drawn and
// submitted each frame while the mouse moves and presses (CPU only, on a device that records
// nothing), beside Dear ImGui building the same widgets from NewFrame to Render.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/RecordingDevice.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiSystem.h"
#ifdef AQUASIM_HAVE_IMGUI
#include "ImGuiBench.h"
#endif

namespace {

// Both benchmarks take their counts from here. Widget ids in the first are 1 + i for buttons, 200
// + i for sliders, 300 + i for spinners and 400 + i for fields, so more than 199 buttons or 100
// sliders would make ids collide.
const int kButtons = 120, kSliders = 30, kSpinners = 20, kFields = 10, kLines = 200;

std::string ButtonLabel(int i) { return "Button " + std::to_string(i); }
std::string LineText(int i) { return "Line " + std::to_string(i) + ": guppy, 3 cm, healthy"; }

// The mouse's path: across the window, pressed for 4 frames out of 16.
void MousePath(int frame, float& x, float& y, bool& down) {
    // Both benchmarks follow the same path, so they see the same hovers and presses by frame
    // number. Frame 40 gives x = 1480 % 1280 = 200, y = 920 % 720 = 200, and 40 % 16 = 8 means
    // released.
    x = float((frame * 37) % 1280);
    y = float((frame * 23) % 720);
    down = (frame % 16) < 4;
}

void BM_UiWidgetFrame_Ours(benchmark::State& state) {
    // Declared first and so destroyed last: the canvas, the font and the queue all go before the
    // device does.
    SharedRef device(new RecordingDevice);
    device.As<RecordingDevice>()->recording = false;
    GrDevice::MakeCurrent(device.As<GrDevice>());
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    SharedRef font = UiFontmap::FindOrCreate(String("/repo/fonts/alegreyar.png"), kResource_Find | kResource_Create);
    font.As<UiFontmap>()->Load();
    // The function goes on after the error, but the benchmark loop then runs zero times and the
    // teardown below is still carried out.
    if (font.As<UiFontmap>()->State() != kState_LoadSuccess)
        state.SkipWithError("font missing");
    // Labels and lines are formatted once, outside the loop, so the time covers the widgets and
    // not the building of strings.
    std::string buttons[kButtons], lines[kLines];
    for (int i = 0; i < kButtons; ++i)
        buttons[i] = ButtonLabel(i);
    for (int i = 0; i < kLines; ++i)
        lines[i] = LineText(i);
    char fields[kFields][64];
    int32_t carets[kFields];
    for (int i = 0; i < kFields; ++i) {
        std::strcpy(fields[i], "Tank water 24.5 C");
        carets[i] = 3;
    }
    // Start values lie inside the ranges used below: sliders 0 to 29 of 100, spinners 100 to 2000
    // of 10000.
    float sliders[kSliders], spinners[kSpinners];
    for (int i = 0; i < kSliders; ++i)
        sliders[i] = float(i);
    for (int i = 0; i < kSpinners; ++i)
        spinners[i] = 100.0f * float(i + 1);
    int64_t glyphs = 0;
    {
        // The block ends the life of the canvas, ui and queue before the font, the file system and
        // the current device are released after it.
        SharedRef canvasRef(new UiCanvas(device.As<GrDevice>()));
        UiCanvas* canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(1280, 720);
        UiSystem ui;
        // ui lives on the stack, so its reference count is set by hand and does not decide when
        // its storage ends.
        ui.SetRefCount(int32_t(0x80000001u));
        // A copy of the reference is passed, so ui holds the font on its own account until
        // ClearFonts; the local reference is dropped later.
        ui.textStyles[0].SetFont(SharedRef(font));
        ui.textStyles[0].size = 12;
        ui.widgetStyles[0].SetFont(SharedRef(font));
        ui.widgetStyles[0].size = 12;
        // The scroll state lives outside the loop because scroll position and selection must carry
        // over from one frame to the next.
        UiScrollState list = {};
        list.selection = 5;
        list.position = 1e36f;
        DrRenderQueue queue;
        int frame = 0;
        for (auto _ : state) {
            float mx, my;
            bool down;
            MousePath(frame++, mx, my, down);
            WindowEvent move = {};
            move.type = kEvent_MouseMove;
            move.x = mx;
            // The path counts y from the top and the event from the bottom: my = 200 becomes 520.
            move.y = 720.0f - my;
            ui.HandleEvent(move, 720.0f);
            WindowEvent button = {};
            button.type = down ? kEvent_ButtonDown : kEvent_ButtonUp;
            button.key = kKey_LeftButton;
            ui.HandleEvent(button, 720.0f);

            queue.Reset();
            queue.BeginPass();
            ui.BeginFrame(canvas);
            for (int i = 0; i < kButtons; ++i) {
                // Twelve buttons to a row, 4 units apart and 3.6 wide, leaving gaps of 0.4. Button
                // 14 is column 2, row 1, and covers (8.2, 1.4) to (11.8, 2.4).
                float r[4] = {float(i % 12) * 4.0f + 0.2f, float(i / 12) * 1.2f + 0.2f, 0, 0};
                r[2] = r[0] + 3.6f;
                r[3] = r[1] + 1.0f;
                ui.DoClickable(uint32_t(i + 1), r, i == 7, buttons[i].c_str(), kUiAlign_Center | kUiAlign_Middle);
            }
            for (int i = 0; i < kSliders; ++i) {
                float r[4] = {float(i % 6) * 8.0f + 0.5f, 12.5f + float(i / 6) * 1.2f, 0, 0};
                r[2] = r[0] + 7.0f;
                r[3] = r[1] + 1.0f;
                // The call returns the new value, and storing it is what makes a drag last: the
                // next frame passes it in again.
                sliders[i] = ui.DoSlider(uint32_t(200 + i), r, sliders[i], 0, 100);
            }
            for (int i = 0; i < kSpinners; ++i) {
                // Five to a row, 9.6 units apart: spinner 7 is column 2, row 1, and starts at
                // (19.4, 20.0). The text fields below use the same columns with rows 1.4 apart.
                float r[4] = {float(i % 5) * 9.6f + 0.2f, 18.8f + float(i / 5) * 1.2f, 0, 0};
                r[2] = r[0] + 9.0f;
                r[3] = r[1] + 1.0f;
                spinners[i] = ui.DoSpinner(uint32_t(300 + i), r, spinners[i], 0, 10000, kUiMapping_Linear, "@3W", 3,
                                           kUiAlign_Right | kUiAlign_Middle, nullptr);
            }
            for (int i = 0; i < kFields; ++i) {
                float r[4] = {float(i % 5) * 9.6f + 0.2f, 24.0f + float(i / 5) * 1.4f, 0, 0};
                r[2] = r[0] + 9.0f;
                r[3] = r[1] + 1.2f;
                ui.DoTextEdit(uint32_t(400 + i), r, fields[i], kUiAlign_Left | kUiAlign_Middle, carets[i], 40, false);
            }
            // The view starts at x = 48.5, right of the other widgets, whose farthest edge is the
            // last button column at 44.2 + 3.6 = 47.8.
            float view[4] = {48.5f, 12.0f, 63.5f, 32.0f};
            ui.BeginScrollView(list, view, kLines, 0, 0x10000);
            // The visible range comes from the scroll state after BeginScrollView. Both ends are
            // clamped because i indexes lines, which has entries 0 to 199.
            for (int i = std::max(list.firstVisible, 0); i <= list.lastVisible && i < kLines; ++i) {
                float line[4];
                list.LineRect(i, line);
                if (ui.DoClickable(uint32_t(i + 1), line, i == list.selection, lines[i].c_str(),
                                   kUiAlign_Left | kUiAlign_Middle))
                    list.selection = i;
            }
            ui.EndScrollView(list, true);
            // The frame is closed before the canvas submits to the queue, and sorting comes after
            // that, when the frame's commands are in it.
            ui.EndFrame();
            canvas->Submit(&queue);
            benchmark::DoNotOptimize(queue.Sort());
        }
        queue.Release();
        for (int i = 0; i < kButtons; ++i)
            glyphs += int64_t(buttons[i].size());
        // An estimate from text lengths, spaces included, not a count of what was drawn: buttons
        // 1090, spinners 20 * 7 = 140, fields 10 * 17 = 170 and 20 lines of 30 = 600, together
        // 2000.
        glyphs += kSpinners * 7 + kFields * 17 + 20 * int64_t(lines[100].size());
        ui.ClearFonts();
    }
    state.counters["glyphs"] = double(glyphs);
    font.Reset();
    SetCurrentFsSystem(nullptr);
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_UiWidgetFrame_Ours)->Unit(benchmark::kMicrosecond);

#ifdef AQUASIM_HAVE_IMGUI
void BM_UiWidgetFrame_PeerImGui(benchmark::State& state) {
    ImGuiBench peer("DejaVuSans.ttf", 12.0f);
    ImGuiIO& io = ImGui::GetIO();
    std::string buttons[kButtons], lines[kLines];
    for (int i = 0; i < kButtons; ++i)
        buttons[i] = ButtonLabel(i);
    for (int i = 0; i < kLines; ++i)
        lines[i] = LineText(i);
    char fields[kFields][64];
    for (int i = 0; i < kFields; ++i)
        std::strcpy(fields[i], "Tank water 24.5 C");
    float sliders[kSliders], spinners[kSpinners];
    for (int i = 0; i < kSliders; ++i)
        sliders[i] = float(i);
    for (int i = 0; i < kSpinners; ++i)
        spinners[i] = 100.0f * float(i + 1);
    int selection = 5;
    int frame = 0;
    for (auto _ : state) {
        float mx, my;
        bool down;
        MousePath(frame++, mx, my, down);
        // Set before NewFrame, which reads the input, and without a flip, since ImGui counts y
        // from the top.
        io.MousePos = ImVec2(mx, my);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("widgets", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        for (int i = 0; i < kButtons; ++i) {
            ImGui::PushID(i);
            if (i % 12 != 0)
                ImGui::SameLine();
            ImGui::Button(buttons[i].c_str(), ImVec2(72, 20));
            ImGui::PopID();
        }
        ImGui::PushItemWidth(140);
        for (int i = 0; i < kSliders; ++i) {
            // The sliders have empty labels, so the pushed number is what tells them apart. The
            // same holds for the number boxes and text fields below.
            ImGui::PushID(200 + i);
            if (i % 6 != 0)
                ImGui::SameLine();
            ImGui::SliderFloat("", &sliders[i], 0, 100);
            ImGui::PopID();
        }
        ImGui::PopItemWidth();
        // This width stays in force for both the number boxes and the text fields, until the pop
        // after the second loop.
        ImGui::PushItemWidth(180);
        for (int i = 0; i < kSpinners; ++i) {
            ImGui::PushID(300 + i);
            if (i % 5 != 0)
                ImGui::SameLine();
            ImGui::DragFloat("", &spinners[i], 1, 0, 10000, "%.3g W");
            ImGui::PopID();
        }
        for (int i = 0; i < kFields; ++i) {
            ImGui::PushID(400 + i);
            if (i % 5 != 0)
                ImGui::SameLine();
            // The size 40 is below the 64 bytes of the buffer and leaves room for 39 bytes of text
            // and the terminator.
            ImGui::InputText("", fields[i], 40);
            ImGui::PopID();
        }
        ImGui::PopItemWidth();
        ImGui::SetCursorPos(ImVec2(970, 80));
        ImGui::BeginChild("list", ImVec2(300, 400), true);
        // Just the lines in view are submitted, which corresponds to the loop over the visible
        // range in the other benchmark.
        ImGuiListClipper clipper;
        clipper.Begin(kLines);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                if (ImGui::Selectable(lines[i].c_str(), i == selection))
                    selection = i;
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        // Reading the vertex total after Render keeps the result in use; the draw data is not
        // passed to any device.
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_UiWidgetFrame_PeerImGui)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
