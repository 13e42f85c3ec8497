// Data view benchmark: a data view over a database file of 1,000 records with a filter and a format
// (500 rows kept, 20 visible), its rows built again and the list painted every frame, submitted
// and sorted on a device that records nothing; again with a line function called for every kept
// row; and a data graph of 4 series of 500 points with its grid and labels. No library builds
// lines from a script database or draws such graphs this way, so the figures are measured against
// the frame budget: rows under 0.3 ms a frame, with the line function under 1.5 ms, the graph under
// 0.2 ms.

#include <cmath>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "UiBenchPages.h"
#include "platform/WindowEvent.h"
#include "scene/render/DrRenderQueue.h"
#include "ui/UiCanvas.h"
#include "ui/UiDatagraph.h"
#include "ui/UiDataview.h"
#include "ui/UiFontmap.h"
#include "ui/UiScriptResource.h"
#include "ui/UiSystem.h"

namespace {

const int kRecords = 1000;

// Records alternate between two categories, so the filter keeps half of them.
std::string DatabaseText() {
    std::string text = "[\n";
    for (int i = 0; i < kRecords; ++i) {
        text += "  {\"id\": " + std::to_string(i) + ", \"category\": \"" + (i % 2 ? "plant" : "fish") +
                "\", \"name\": \"Specimen " + std::to_string(i) + "\", \"size\": " + std::to_string(i % 37) +
                ", \"price\": " + std::to_string(i * 3 % 101) + ".5}" + (i + 1 < kRecords ? ",\n" : "\n");
    }
    return text + "]\n";
}

// The page: one view of the rows, with or without a line function.
std::string PageText(bool lineFunction) {
    return std::string("def describe(t, r) return t | \" (\" | r.size | \" cm)\" end\n") +
           "UiDataview rows is autosize := false; leftedge := 1; bottomedge := 2; width := 30; height := 20; "
           "resource := \"/bench/db.json\"; filter := \"category=fish\"; format := \"name\"; "
           "fontname := \"/repo/fonts/alegreyar.png\"; fontsize := 0.6" +
           (lineFunction ? "; linefunc := describe" : "") + " end\n";
}

const int kSeries = 4, kPoints = 500;

// A page with one graph whose data, four series of 500 points, is assigned once at the top level.
std::string GraphPageText() {
    std::string text =
        "UiDatagraph graph is\n"
        "  leftedge := 1; bottomedge := 1; width := 60; height := 30; autosize := false\n"
        "  marginleft := 4; marginbottom := 1; marginright := 1; margintop := 1; npoints := 500\n"
        "  axiscolor := UiColor(0.6, 0.6, 0.6, 1); linecolor := UiColor(1, 0.8, 0.2, 1)\n"
        "end\n"
        "graph.data := [";
    for (int s = 0; s < kSeries; ++s) {
        text += s ? ", [" : "[";
        for (int i = 0; i < kPoints; ++i) {
            char number[32];
            std::snprintf(number, sizeof(number), "%s%.3f", i ? ", " : "", 20 + 10 * std::sin(0.05 * i + s));
            text += number;
        }
        text += "]";
    }
    return text + "]\n";
}

// The database and the pages at "/bench".
struct Fixture : UiBenchPages {
    Fixture()
        : UiBenchPages({{"db.json", DatabaseText()},
                        {"plain.ui", PageText(false)},
                        {"described.ui", PageText(true)},
                        {"graph.ui", GraphPageText()}}) {}
};

// The page's view built and painted per frame, the mouse moving over it.
void DataviewFrames(benchmark::State& state, const char* path) {
    Fixture f;
    SharedRef page = UiScriptResource::FindOrCreate(String(path), kResource_Find | kResource_Create);
    page.As<UiScriptResource>()->Load();
    if (page.As<UiScriptResource>()->State() != kState_LoadSuccess) {
        state.SkipWithError("page did not compile");
        return;
    }
    UiScriptRoot& root = page.As<UiScriptResource>()->root;
    UiDataview* view = static_cast<UiDataview*>(UiAsElement(root.module.Members()[uint32_t(root.module.MemberIndex("rows"))]));
    {
        UiBenchFrame run(f.device.As<GrDevice>());
        int frame = 0;
        for (auto _ : state) {
            WindowEvent move = {};
            move.type = kEvent_MouseMove;
            move.x = float(40 + (frame * 37) % 1200);
            move.y = 720.0f - float(60 + (frame * 23) % 400);
            ++frame;
            run.ui.HandleEvent(move, 720.0f);
            run.Frame(root);
        }
        if (view->lines.Count() != kRecords / 2)
            state.SkipWithError("the filter did not keep half of the records");
    }
    state.counters["records"] = double(kRecords);
    state.counters["rows"] = double(view->lines.Count());
}

void BM_UiDataviewRows_Ours(benchmark::State& state) {
    DataviewFrames(state, "/bench/plain.ui");
    state.SetLabel("budget 300 us");
}
BENCHMARK(BM_UiDataviewRows_Ours)->Unit(benchmark::kMicrosecond);

void BM_UiDataviewRowsLinefunc_Ours(benchmark::State& state) {
    DataviewFrames(state, "/bench/described.ui");
    state.SetLabel("budget 1500 us");
}
BENCHMARK(BM_UiDataviewRowsLinefunc_Ours)->Unit(benchmark::kMicrosecond);

// The graph placed, painted (range, grid, six labels, 1,996 segments), submitted and sorted per frame.
void BM_UiDatagraph_Ours(benchmark::State& state) {
    Fixture f;
    SharedRef page = UiScriptResource::FindOrCreate(String("/bench/graph.ui"), kResource_Find | kResource_Create);
    page.As<UiScriptResource>()->Load();
    if (page.As<UiScriptResource>()->State() != kState_LoadSuccess) {
        state.SkipWithError("page did not compile");
        return;
    }
    UiScriptRoot& root = page.As<UiScriptResource>()->root;
    UiDatagraph* graph = static_cast<UiDatagraph*>(UiAsElement(root.module.Members()[uint32_t(root.module.MemberIndex("graph"))]));
    {
        UiBenchFrame run(f.device.As<GrDevice>());
        // The labels are written in the system's text style.
        run.ui.textStyles[0].SetFont(UiFontmap::FindOrCreate(String("/repo/fonts/dvmono.png"), kResource_Find | kResource_Create));
        run.ui.textStyles[0].size = 12;
        for (auto _ : state) {
            run.Frame(root);
        }
        if (graph->data.Size() != uint32_t(kSeries))
            state.SkipWithError("the graph has no data");
    }
    state.SetItemsProcessed(state.iterations() * kSeries * kPoints);
    state.SetLabel("budget 200 us");
}
BENCHMARK(BM_UiDatagraph_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
