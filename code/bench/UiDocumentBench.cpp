// UI document benchmark: a .ui page of 200 elements (20 laid-out groups, 90 labels and 90 buttons,
// each with a body; about 2,000 glyphs): the compile of the page, and one frame of it (bodies run,
// Place, Paint, Submit and Sort on a device that records nothing, the mouse moving and pressing),
// beside Dear ImGui building the same widgets from NewFrame to Render.

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "UiBenchPages.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

#ifdef AQUASIM_HAVE_IMGUI
#include "ImGuiBench.h"
#endif

namespace {

// Each group holds five labels (even k) and four buttons (odd k): 100 labels and 80 buttons, 200
// elements with the groups themselves.
const int kGroups = 20, kPerGroup = 9;

// The page, the glyph counter and the ImGui peer all take their texts from these two functions, so
// both sides show the same characters.
std::string LabelText(int g, int k) { return "Label " + std::to_string(g) + "." + std::to_string(k); }
std::string ButtonText(int g, int k) { return "Button " + std::to_string(g) + "." + std::to_string(k); }

// The page: groups in a 4 x 5 grid, each a column of alternating labels and buttons.
std::string PageText() {
    std::string text = "number frames := 0\n";
    for (int g = 0; g < kGroups; ++g) {
        // Cells are 16 x 7 units, filled from the bottom left: group 19 starts at (48, 28) and
        // ends at (63, 34.5), inside the 64 x 36 page. Nine children of 0.65 with eight gaps of
        // 0.05 take 6.25 of the 6.5 height.
        text += "UiGroup g" + std::to_string(g) + " is\n  leftedge := " + std::to_string((g % 4) * 16) +
                "; bottomedge := " + std::to_string((g / 4) * 7) +
                "; width := 15; height := 6.5; autosize := false\n"
                "  layout := LAYOUT_VERTICAL_TOP; layoutgap := 0.05; fillcolor := UiColor(0.1, 0.2, 0.3, 0.8)\n"
                "  frames := frames + 1\n";
        for (int k = 0; k < kPerGroup; ++k) {
            if (k % 2 == 0)
                text += "  UiLabel is text := \"" + LabelText(g, k) +
                        "\"; fontname := \"/repo/fonts/alegreyar.png\"; fontsize := 0.6; height := 0.65 end\n";
            else
                text += "  UiButton is id := " + std::to_string(g * kPerGroup + k + 1) + "; text := \"" +
                        ButtonText(g, k) +
                        "\"; fontname := \"/repo/fonts/alegreyar.png\"; fontsize := 0.6; height := 0.65 end\n";
        }
        text += "end\n";
    }
    return text;
}

// The mouse's path: across the window, pressed for 4 frames out of 16.
void MousePath(int frame, float& x, float& y, bool& down) {
    // The path depends on the frame number alone, so both sides get the same input. Frame 35 wraps
    // around to x = 1295 - 1280 = 15.
    x = float((frame * 37) % 1280);
    y = float((frame * 23) % 720);
    down = (frame % 16) < 4;
}

// The page at "/bench".
struct Fixture : UiBenchPages {
    Fixture() : UiBenchPages({{"page.ui", PageText()}}) {}
};

void BM_UiDocumentCompile_Ours(benchmark::State& state) {
    Fixture f;
    SharedRef page = UiScriptResource::FindOrCreate(String("/bench/page.ui"), kResource_Find | kResource_Create);
    for (auto _ : state) {
        // Unloading first makes every iteration load the page anew.
        page.As<UiScriptResource>()->Unload();
        page.As<UiScriptResource>()->Load();
        if (page.As<UiScriptResource>()->State() != kState_LoadSuccess)
            state.SkipWithError("page did not compile");
    }
}
BENCHMARK(BM_UiDocumentCompile_Ours)->Unit(benchmark::kMicrosecond);

void BM_UiDocumentFrame_Ours(benchmark::State& state) {
    // Declared before the page so that it is destroyed after it: the page's handle goes while the
    // file system and device are still bound.
    Fixture f;
    SharedRef page = UiScriptResource::FindOrCreate(String("/bench/page.ui"), kResource_Find | kResource_Create);
    page.As<UiScriptResource>()->Load();
    if (page.As<UiScriptResource>()->State() != kState_LoadSuccess)
        state.SkipWithError("page did not compile");
    // Refers into the resource, so it is good only while the page is held and not unloaded.
    UiScriptRoot& root = page.As<UiScriptResource>()->root;
    {
        UiBenchFrame run(f.device.As<GrDevice>());
        int frame = 0;
        for (auto _ : state) {
            float mx, my;
            bool down;
            MousePath(frame++, mx, my, down);
            WindowEvent move = {};
            move.type = kEvent_MouseMove;
            move.x = mx;
            // The event's y is measured from the opposite edge: my = 23 is sent as 697. ImGui is
            // given my unchanged.
            move.y = 720.0f - my;
            run.ui.HandleEvent(move, 720.0f);
            WindowEvent button = {};
            // A button event is sent every frame, even when nothing changed: four downs, then
            // twelve ups. It follows the move, so a press lands at the new position.
            button.type = down ? kEvent_ButtonDown : kEvent_ButtonUp;
            button.key = kKey_LeftButton;
            run.ui.HandleEvent(button, 720.0f);
            run.Frame(root);
        }
    }
    // Counted after the timing loop; spaces are included, giving 1,790.
    int64_t glyphs = 0;
    for (int g = 0; g < kGroups; ++g)
        for (int k = 0; k < kPerGroup; ++k)
            glyphs += int64_t(k % 2 == 0 ? LabelText(g, k).size() : ButtonText(g, k).size());
    state.counters["glyphs"] = double(glyphs);
    state.counters["elements"] = double(kGroups * (kPerGroup + 1));
}
BENCHMARK(BM_UiDocumentFrame_Ours)->Unit(benchmark::kMicrosecond);

#ifdef AQUASIM_HAVE_IMGUI
void BM_UiDocumentFrame_PeerImGui(benchmark::State& state) {
    ImGuiBench peer("DejaVuSans.ttf", 12.0f);
    ImGuiIO& io = ImGui::GetIO();
    // Built ahead of the loop so that the peer's time holds no string formatting.
    std::string labels[kGroups][kPerGroup];
    for (int g = 0; g < kGroups; ++g)
        for (int k = 0; k < kPerGroup; ++k)
            labels[g][k] = k % 2 == 0 ? LabelText(g, k) : ButtonText(g, k);
    int frame = 0;
    for (auto _ : state) {
        float mx, my;
        bool down;
        MousePath(frame++, mx, my, down);
        // Input has to be in place before NewFrame, which reads it to work out hovering and
        // clicks.
        io.MousePos = ImVec2(mx, my);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        for (int g = 0; g < kGroups; ++g) {
            // ImGui's y grows downward, so the row is flipped to put group 0 at the bottom, as on
            // the page. A page unit is 20 pixels: 16 x 7 becomes 320 x 140, and the 15 x 6.5 group
            // 300 x 130.
            ImGui::SetCursorPos(ImVec2(float(g % 4) * 320, float(4 - g / 4) * 140));
            // Every child window is named "group"; the pushed number keeps the 20 of them apart.
            ImGui::PushID(g);
            ImGui::BeginChild("group", ImVec2(300, 130), false);
            for (int k = 0; k < kPerGroup; ++k) {
                if (k % 2 == 0) {
                    ImGui::TextUnformatted(labels[g][k].c_str());
                } else {
                    ImGui::PushID(k);
                    ImGui::Button(labels[g][k].c_str(), ImVec2(300, 13));
                    ImGui::PopID();
                }
            }
            // EndChild is due whatever BeginChild returned, and the same holds for End after
            // Begin.
            ImGui::EndChild();
            ImGui::PopID();
        }
        ImGui::End();
        // Closes the frame and assembles the draw data that the next line reads.
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_UiDocumentFrame_PeerImGui)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
