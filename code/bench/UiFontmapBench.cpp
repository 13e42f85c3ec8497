// Font benchmark: measuring and building the glyph quads of a 2,000-character page with entities,
// beside Dear ImGui measuring and building the same text from the same TrueType font.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/MemoryStream.h"
#include "ui/UiFontTable.h"
#include "../tests/support/HostFileBytes.h"

#ifdef AQUASIM_HAVE_IMGUI
#include "ImGuiBench.h"
#endif

namespace {

// About 2,000 characters in lines of about 80; entities in ours, their characters in the peer's.
std::string Page(bool entities) {
    const char* sentence = entities ? "The quick brown fox &amp; the &lt;lazy&gt; dog: 42 &deg;C, &frac12; done. "
                                    : "The quick brown fox & the <lazy> dog: 42 \xC2\xB0" "C, \xC2\xBD done. ";
    std::string page;
    size_t characters = 0, line = 0;
    while (characters < 2000) {
        page += sentence;
        characters += 58;
        line += 58;
        if (line > 80) {
            page += '\n';
            line = 0;
        }
    }
    return page;
}

struct OurFont {
    std::vector<uint8_t> file = ReadHostFileBytes(std::string(AQUASIM_SOURCE_DIR) + "/repo/fonts/alegreyar.png");
    UiFontTable table;
    OurFont() {
        MemoryStream stream(file.data(), static_cast<uint32_t>(file.size()), false);
        table.Read(stream);
    }
};

void BM_FontMeasure_Ours(benchmark::State& state) {
    OurFont font;
    std::string page = Page(true);
    if (!font.table.IsLoaded())
        state.SkipWithError("font missing");
    for (auto _ : state) {
        float bounds[4];
        font.table.MeasureBounds(page.data(), page.size(), bounds);
        benchmark::DoNotOptimize(bounds[2]);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FontMeasure_Ours);

void BM_FontBuild_Ours(benchmark::State& state) {
    OurFont font;
    std::string page = Page(true);
    UiPen pen;
    pen.a = pen.d = 0.05f;
    uint32_t vertices = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vertices = font.table.BuildGlyphVertices(pen, page.data(), page.size()));
    state.SetItemsProcessed(state.iterations() * 2000);
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_FontBuild_Ours);

#ifdef AQUASIM_HAVE_IMGUI
struct ImGuiFont : ImGuiBench {
    ImGuiFont() : ImGuiBench("DejaVuSans.ttf", 32.0f) { ImGui::NewFrame(); }
    ~ImGuiFont() { ImGui::EndFrame(); }
};

void BM_FontMeasure_PeerImGui(benchmark::State& state) {
    ImGuiFont peer;
    std::string page = Page(false);
    for (auto _ : state) {
        ImVec2 size = peer.font->CalcTextSizeA(32.0f, 1e30f, 0.0f, page.data(), page.data() + page.size());
        benchmark::DoNotOptimize(size.x);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_FontMeasure_PeerImGui);

void BM_FontBuild_PeerImGui(benchmark::State& state) {
    ImGuiFont peer;
    std::string page = Page(false);
    ImDrawList list(ImGui::GetDrawListSharedData());
    for (auto _ : state) {
        list._ResetForNewFrame();
        // The whole page is inside the clip rectangle, so both sides build every glyph.
        list.PushClipRect(ImVec2(-1e6f, -1e6f), ImVec2(1e6f, 1e6f));
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.AddText(peer.font, 32.0f, ImVec2(0, 0), 0xFFFFFFFF, page.data(), page.data() + page.size());
        benchmark::DoNotOptimize(list.VtxBuffer.Size);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    // ImGui writes 4 indexed vertices per glyph (and 6 indices).
    state.counters["vertices"] = list.VtxBuffer.Size;
}
BENCHMARK(BM_FontBuild_PeerImGui);
#endif

}  // namespace
