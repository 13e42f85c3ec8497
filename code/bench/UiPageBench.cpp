// Full page benchmark: the test page of every widget kind (code/tests/ui/data/page/page.ui: groups
// in each layout, labels, buttons and toggles, images, a 100-line list box, a data view, a graph of
// 3 series, an inventory bar of 40 icons, sliders, spinners, text fields and a text page; about
// 2,000 glyphs) placed, painted, submitted and sorted each frame while the mouse moves over it (CPU
// only, on a device that records nothing), beside Dear ImGui building a page of the same widgets
// and texts from NewFrame to Render; and the same frame executed on llvmpipe at 1280 x 720
// (reported alone).
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/support/RecordingDevice.h"
#include "../tests/ui/UiPageSupport.h"
#include "BenchGlWindow.h"
#include "core/FsMountTable.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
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

// The mouse's path: across the window, pressed for 4 frames out of 16.
void MousePath(int frame, float& x, float& y, bool& down) {
    // The steps 37 and 23 share no factor with 1280 and 720, so x runs through 1280 different
    // values and y through 720 before they repeat. Frame 35 gives x = 1295 % 1280 = 15 and y = 805
    // % 720 = 85, with the button down because 35 % 16 = 3.
    x = float((frame * 37) % 1280);
    y = float((frame * 23) % 720);
    down = (frame % 16) < 4;
}

// The page loaded on the current device, with its game and the list's lines; frames run it.
struct PageRun {
    // The order of setup matters: the mount table becomes the current file system before anything
    // is loaded by path, and the page comes last, once the finders, the canvas and the current
    // UiSystem are in place.
    explicit PageRun(GrDevice* device) {
        root = new FsMountTable;
        UiMountPage(*root.As<FsSystem>());
        SetCurrentFsSystem(root.As<FsSystem>());
        UiPageGame(game);
        thumbnail = GrTextureResource::FindOrCreate(String("/view/checker.bmp"), kResource_Find | kResource_Create);
        // The load has to come before the next line, which takes the texture out of the resource
        // and hands it to the game.
        thumbnail.As<GrTextureResource>()->Load();
        game.thumbnail = thumbnail.As<GrTextureResource>()->texture.As<GrTexture>();
        UiScriptResource::RegisterFinder();
        UiFontmap::RegisterFinder();
        canvasRef = new UiCanvas(device);
        canvas = canvasRef.As<UiCanvas>();
        canvas->SetViewport(1280, 720);
        // ui is a member of this struct, not a heap object, so its storage ends with the PageRun
        // whatever its reference count says. The count is set by hand before the pointer is handed
        // out below.
        ui.SetRefCount(int32_t(0x80000001u));
        UiSystem::Set(&ui);
        page = UiScriptResource::FindOrCreate(String(kUiPagePath), kResource_Find | kResource_Create);
        page.As<UiScriptResource>()->Load();
        // A failed load leaves ok false and skips the preparation of the root; the benchmarks test
        // ok before they time anything.
        ok = page.As<UiScriptResource>()->State() == kState_LoadSuccess;
        if (ok)
            UiPagePrepare(ui, page.As<UiScriptResource>()->root);
    }
    // The global UiSystem pointer is cleared first, while ui still exists. The page, fonts, canvas
    // and thumbnail are then let go before the file system, whose global pointer is cleared ahead
    // of the reference that owns it.
    ~PageRun() {
        UiSystem::Set(nullptr);
        page.Reset();
        ui.ClearFonts();
        canvasRef.Reset();
        thumbnail.Reset();
        SetCurrentFsSystem(nullptr);
        root.Reset();
    }
    // One frame with the mouse at its place on the path: place, paint, submit into the queue.
    void Frame(int frame, DrRenderQueue& queue) {
        float mx, my;
        bool down;
        MousePath(frame, mx, my, down);
        WindowEvent move = {};
        move.type = kEvent_MouseMove;
        move.x = mx;
        // MousePath counts y from the top, as ImGui does, while this event carries it from the
        // bottom: my = 85 becomes 635. The window height goes along as the second argument of
        // HandleEvent.
        move.y = 720.0f - my;
        ui.HandleEvent(move, 720.0f);
        WindowEvent button = {};
        // A button event is sent in every frame, also when the state has not changed since the
        // last one. Both events precede BeginFrame, so the frame works with the new mouse state.
        button.type = down ? kEvent_ButtonDown : kEvent_ButtonUp;
        button.key = kKey_LeftButton;
        ui.HandleEvent(button, 720.0f);
        UiScriptRoot& documentRoot = page.As<UiScriptResource>()->root;
        // The page is laid out in units, not pixels: 1280 / 64 and 720 / 36 both give 20 pixels
        // per unit, so the page fills the viewport without distortion.
        float area[4] = {0, 0, 64, 36};
        ui.BeginFrame(canvas);
        ui.PushFrame(0, area);
        // Placing runs again in each frame, before painting, so the cost of layout is part of the
        // measured time.
        documentRoot.Place(UiTransform(), area, 1.0f);
        documentRoot.Paint(ui);
        ui.PopFrame();
        // The glyphs are counted while the frame is still open, after the page has painted and
        // before EndFrame.
        glyphs = UiPageGlyphs(*canvas);
        ui.EndFrame();
        canvas->Submit(&queue);
    }

    SharedRef root;
    UiGameDouble game;
    SharedRef thumbnail;
    SharedRef canvasRef;
    // Borrowed from canvasRef, which owns the canvas; it dangles once the destructor resets that
    // reference.
    UiCanvas* canvas = nullptr;
    UiSystem ui;
    SharedRef page;
    bool ok = false;
    // Overwritten by each Frame call, so after a run it holds the count of the last frame, not a
    // sum.
    uint32_t glyphs = 0;
};

void BM_UiPage_Ours(benchmark::State& state) {
    SharedRef device(new RecordingDevice);
    // With recording off the device keeps no log of calls, which would otherwise grow with the
    // iterations and add to the time.
    device.As<RecordingDevice>()->recording = false;
    GrDevice::MakeCurrent(device.As<GrDevice>());
    {
        // The inner block makes the page, canvas and textures go away while the device is still
        // current; ReleaseCurrent follows after the block.
        PageRun run(device.As<GrDevice>());
        // There is no return here: once an error is set, the benchmark loop below runs zero times,
        // and the cleanup after it still takes place.
        if (!run.ok)
            state.SkipWithError("page did not load");
        DrRenderQueue queue;
        int frame = 0;
        for (auto _ : state) {
            // One queue serves the whole run and is reset per frame, so storage it keeps can be
            // reused. A pass must be begun before the canvas submits into it.
            queue.Reset();
            queue.BeginPass();
            run.Frame(frame++, queue);
            benchmark::DoNotOptimize(queue.Sort());
        }
        queue.Release();
        state.counters["glyphs"] = double(run.glyphs);
    }
    GrDevice::ReleaseCurrent();
}
BENCHMARK(BM_UiPage_Ours)->Unit(benchmark::kMicrosecond);

void BM_UiPageDrawnAt1280x720(benchmark::State& state) {
    BenchGlWindow gl(1280, 720);
    if (!gl.ok) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    // Declared after gl, so it is destroyed first, while the OpenGL context its textures and
    // canvas depend on still exists.
    PageRun run(gl.device);
    if (!run.ok)
        state.SkipWithError("page did not load");
    DrRenderQueue queue;
    int frame = 0;
    for (auto _ : state) {
        queue.Reset();
        DrRenderPass* pass = queue.BeginPass();
        pass->flags = kPass_ClearColor;
        run.Frame(frame++, queue);
        queue.Sort();
        queue.Execute();
        // Finish waits until the drawing is done. Without it an iteration could end with the work
        // still pending, and the time would cover little more than issuing the commands.
        gl.device->Finish();
    }
    queue.Release();
}
BENCHMARK(BM_UiPageDrawnAt1280x720)->Unit(benchmark::kMillisecond);

#ifdef AQUASIM_HAVE_IMGUI
// The same page built with ImGui: labels in nine panels, four rows of buttons and toggles, a
// 100-line list and a 30-line list, a graph of 3 series, 40 icons, 6 images, sliders, number
// boxes, text fields and a wrapped text with an image.
void BM_UiPage_PeerImGui(benchmark::State& state) {
    ImGuiBench peer("DejaVuSans.ttf", 16.0f);
    ImGuiIO& io = ImGui::GetIO();
    // The texts are built before the loop, so string formatting stays out of the measured time.
    // The 54 labels are 9 panels of 6.
    std::string labels[54], buttons[32], lines[100], rows[30], fields[6];
    const char* kinds[6] = {"guppies, 3 cm", "neons, 2 cm", "ferns, 9 cm", "stones, 4 kg", "snails, 1 cm", "mosses, 5 cm"};
    for (int i = 0; i < 54; ++i) {
        const int panel = i / 6;
        labels[i] = "L" + std::to_string(panel) + "." + std::to_string(i % 6);
        // Panel 0 and panels 5 to 8 get long labels, the others short ones: i = 31 is panel 5,
        // entry 1, and reads "L5.1 neons, 2 cm", while i = 6 reads just "L1.0".
        if (panel == 0 || panel >= 5)
            labels[i] += std::string(" ") + kinds[i % 6];
    }
    const char* notes = "Tank 3, community tank: 12 neon, 4 guppy, 2 snails, 3 ferns\nWater 24.5 C, pH 7.2, nitrate 10 "
                        "mg/l, clear, no algae\nFilter 300 l/h, heater 100 W, light 8 hours, plants 5\nNext feeding in "
                        "2 hours; partial water change on Friday\nStress low for all fish; one guppy pregnant, due soon";
    const char* hint = "Buttons start tasks; toggles keep their tasks running until off";
    const char* status = "Guide: 3 of 12 pages read, next topic water chemistry";
    for (int i = 0; i < 32; ++i)
        buttons[i] = "Go " + std::to_string(i);
    for (int i = 0; i < 100; ++i)
        lines[i] = "Line " + std::to_string(i) + ": guppy, 3 cm, healthy";
    for (int i = 0; i < 30; ++i)
        rows[i] = "Tank " + std::to_string(i) + ": " + std::to_string(40 + i * 15) + " l, 24 C, 12 fish";
    char text[6][64];
    for (int i = 0; i < 6; ++i)
        std::snprintf(text[i], sizeof text[i], "Tank %d water 24.5 C pH 7.2", i);
    // Indexed by button number, so there are 32 entries although just the 8 with i % 4 == 3 are
    // shown as checkboxes.
    bool toggles[32] = {};
    float sliders[6], spinners[6];
    for (int i = 0; i < 6; ++i) {
        sliders[i] = float(i) / 5;
        spinners[i] = float(i * 3);
    }
    const float series[3][8] = {{1, 3, 2, 5, 4, 6, 5.5f, 7}, {2, 2.5f, 3, 2, 1.5f, 1, 2, 3}, {6, 5, 4.5f, 4, 3, 3.5f, 2, 1}};
    const char* guide =
        "Welcome to the aquarium. Keep the water clean and warm, feed the fish twice a day and watch their stress.";
    const char* body = "The nitrogen cycle turns ammonia into nitrite and nitrate; plants take nitrate up and the "
                       "filter bacteria need oxygen.";
    int selection = 2, row = -1, frame = 0;
    for (auto _ : state) {
        float mx, my;
        bool down;
        MousePath(frame++, mx, my, down);
        // ImGui reads the mouse from io at NewFrame, so position and button are set before it. Its
        // y axis points down, so my goes in unflipped.
        io.MousePos = ImVec2(mx, my);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        for (int k = 0; k < 9; ++k) {
            // Three columns 144 pixels apart and three rows 154 apart: k = 5 is column 2, row 1,
            // at (298, 164). The child ids start at 1 because ImGui reserves 0 for "no id".
            ImGui::SetCursorPos(ImVec2(10 + float(k % 3) * 144, 10 + float(k / 3) * 154));
            ImGui::BeginChild(k + 1, ImVec2(140, 148), true);
            for (int j = 0; j < 6; ++j)
                ImGui::TextUnformatted(labels[k * 6 + j].c_str());
            ImGui::EndChild();
        }
        ImGui::SetCursorPos(ImVec2(10, 470));
        for (int i = 0; i < 32; ++i) {
            ImGui::PushID(i);
            if (i % 8 != 0)
                ImGui::SameLine();
            if (i % 4 == 3)
                ImGui::Checkbox(buttons[i].c_str(), &toggles[i]);
            else
                ImGui::Button(buttons[i].c_str(), ImVec2(48, 30));
            // IsItemHovered asks about the item submitted last, so it has to follow the button or
            // checkbox directly.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("button %d", i);
            ImGui::PopID();
        }
        ImGui::SetCursorPos(ImVec2(10, 610));
        ImGui::TextUnformatted(notes);
        ImGui::TextUnformatted(hint);
        ImGui::SetCursorPos(ImVec2(450, 10));
        ImGui::BeginChild("list", ImVec2(260, 340), true);
        // The clipper hands out just the range of lines in view, so the 100 lines are not all
        // submitted. The 30-line list further down has no clipper and submits each of its rows.
        ImGuiListClipper clipper;
        clipper.Begin(100);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                if (ImGui::Selectable(lines[i].c_str(), i == selection))
                    selection = i;
        ImGui::EndChild();
        ImGui::SetCursorPos(ImVec2(450, 360));
        ImGui::BeginChild("rows", ImVec2(260, 170), true);
        for (int i = 0; i < 30; ++i)
            if (ImGui::Selectable(rows[i].c_str(), i == row))
                row = i;
        ImGui::EndChild();
        ImGui::SetCursorPos(ImVec2(450, 540));
        for (int s = 0; s < 3; ++s) {
            // The plots share an empty label, and ImGui derives ids from the label and the id
            // stack; the pushed number keeps them apart. The icons and the number rows below rely
            // on the same means.
            ImGui::PushID(600 + s);
            ImGui::PlotLines("", series[s], 8, 0, nullptr, 0, 8, ImVec2(260, 50));
            ImGui::PopID();
        }
        ImGui::SetCursorPos(ImVec2(720, 10));
        for (int i = 0; i < 40; ++i) {
            ImGui::PushID(700 + i);
            // Eleven icons to a row: 40 make three full rows and one of 7.
            if (i % 11 != 0)
                ImGui::SameLine();
            ImGui::ImageButton(io.Fonts->TexID, ImVec2(40, 40));
            ImGui::PopID();
        }
        for (int i = 0; i < 6; ++i) {
            if (i != 0)
                ImGui::SameLine();
            ImGui::Image(io.Fonts->TexID, ImVec2(84, 56));
        }
        ImGui::PushItemWidth(170);
        for (int i = 0; i < 6; ++i) {
            ImGui::PushID(800 + i);
            ImGui::SliderFloat("", &sliders[i], 0, 1);
            ImGui::SameLine();
            // Text after ## is not displayed but still counts towards the id, which separates the
            // number box from the text field in the same pushed scope.
            ImGui::DragFloat("##n", &spinners[i], 0.1f, 0, 20, "%.1f l");
            ImGui::SameLine();
            // The size passed is 40, less than the 64 bytes of the buffer, so an edited text holds
            // at most 39 bytes and its terminator.
            ImGui::InputText("##t", text[i], 40);
            ImGui::PopID();
        }
        ImGui::PopItemWidth();
        ImGui::TextUnformatted(status);
        ImGui::BeginChild("guide", ImVec2(540, 280), true);
        ImGui::TextWrapped("%s", guide);
        ImGui::TextUnformatted("Water chemistry");
        ImGui::TextWrapped("%s", body);
        ImGui::Image(io.Fonts->TexID, ImVec2(470, 235));
        ImGui::TextWrapped("A healthy tank shows clear water and active fish.");
        ImGui::EndChild();
        ImGui::End();
        ImGui::Render();
        // Render completes the draw lists, so the vertex total is final here. Nothing is sent to a
        // graphics device, as in the CPU-only benchmark above.
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
}
BENCHMARK(BM_UiPage_PeerImGui)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
