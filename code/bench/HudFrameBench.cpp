// HUD frame benchmark: one frame of the game's HUD at 1280 x 720 with an overlay page and the
// console open over a log of 10,000 lines (the log view measures every line for its width and
// draws the visible ones), built and submitted into a render queue (CPU only, on a device that
// records nothing); beside Dear ImGui building a clipped 10,000-line list, the console's bar and
// the overlay's panel from NewFrame to Render.
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/RecordingDevice.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/Log.h"
#include "game/Game.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "vis/GameHud.h"
#ifdef AQUASIM_HAVE_IMGUI
#include "ImGuiBench.h"
#endif

namespace {

const int kLogLines = 10000;

std::string LogLine(int i) {
    return "Loading:   /repo/db/item" + std::to_string(i) + ".json (" + std::to_string(i * 37 % 1000) + " ms)";
}

void BM_HudFrame_Ours(benchmark::State& state) {
    SharedRef device(new RecordingDevice);
    device.As<RecordingDevice>()->recording = false;
    GrDevice::MakeCurrent(device.As<GrDevice>());
    SharedRef root(new FsMountTable);
    root.As<FsSystem>()->Mount("libkrt", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/resources"))), "");
    root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/repo"))), "");
    root.As<FsSystem>()->Mount("test",
                               SharedRef(new FsHostTree(String(AQUASIM_SOURCE_DIR "/code/tests/vis/documents"))), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    UiScriptResource::RegisterFinder();
    UiFontmap::RegisterFinder();
    Game& game = GameInstance();
    game.windowWidth = 1280.0f;
    game.windowHeight = 720.0f;
    GameHud::Startup(game);
    game.uioverlay.SetPath(String("/test/overlay.ui"), 3);
    game.uioverlay.Get()->Load();
    if (game.uioverlay.Get()->State() != kState_LoadSuccess || !g_hudState)
        state.SkipWithError("overlay page or HUD missing");
    Log* log = Log::Global();
    if (log && log->EnterWrite()) {
        log->Clear();
        for (int i = 0; i < kLogLines; ++i)
            log->Append(1025, String(LogLine(i).c_str()));
        log->Leave();
    }
    g_consoleopen = true;
    VisConsole().position = 0.0f;
    GameHud::Canvas()->SetViewport(1280.0f, 720.0f);
    DrRenderQueue queue;
    for (auto _ : state) {
        queue.Reset();
        GameHud::DrawFrame(game, &queue);
        benchmark::DoNotOptimize(queue.Sort());
    }
    queue.Release();
    g_consoleopen = false;
    GameHud::Shutdown(game);
    if (log && log->EnterWrite()) {
        log->Clear();
        log->Leave();
    }
    SetCurrentFsSystem(nullptr);
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_HudFrame_Ours)->Unit(benchmark::kMicrosecond);

#ifdef AQUASIM_HAVE_IMGUI
void BM_HudFrame_PeerImGui(benchmark::State& state) {
    ImGuiBench peer("DejaVuSansMono.ttf", 14.0f);
    ImGuiIO& io = ImGui::GetIO();
    std::string lines[kLogLines];
    for (int i = 0; i < kLogLines; ++i)
        lines[i] = LogLine(i);
    char input[256] = "game.profile.balance";
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings;
    for (auto _ : state) {
        ImGui::NewFrame();
        // The overlay's panel with its title.
        ImGui::SetNextWindowPos(ImVec2(880, 80));
        ImGui::SetNextWindowSize(ImVec2(360, 80));
        ImGui::Begin("overlay", nullptr, fixed);
        ImGui::TextUnformatted("Overlay");
        ImGui::End();
        // The console: the log over the upper part, the bar with its title, Clear and the field.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 600));
        ImGui::Begin("log", nullptr, fixed | ImGuiWindowFlags_HorizontalScrollbar);
        ImGuiListClipper clipper;
        clipper.Begin(kLogLines);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                ImGui::TextUnformatted(lines[i].data(), lines[i].data() + lines[i].size());
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(0, 600));
        ImGui::SetNextWindowSize(ImVec2(1280, 120));
        ImGui::Begin("bar", nullptr, fixed);
        ImGui::TextUnformatted("Console");
        ImGui::SameLine(1160);
        ImGui::Button("Clear", ImVec2(100, 20));
        ImGui::TextUnformatted(">");
        ImGui::SameLine();
        ImGui::InputText("##line", input, sizeof input);
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_HudFrame_PeerImGui)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
