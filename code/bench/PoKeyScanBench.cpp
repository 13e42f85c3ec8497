// The translation export's key scan over a generated data tree of about 50 MB (JSON databases,
// quest scripts and UI documents with a key every few dozen bytes), in MB/s. No library does this
// job, so there is no peer; the goal is at least 100 MB/s.
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "game/PoKeyCollector.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int kFilesPerTree = 100;
const size_t kFileBytes = 170 * 1024;   // 3 trees x 100 files x 170 KiB = about 50 MB

// One file of the given kind, about kFileBytes long, with keys drawn from distinctKeys per kind.
std::string MakeFile(int tree, int file, int distinctKeys) {
    std::string text;
    char line[256];
    for (int i = 0; text.size() < kFileBytes; ++i) {
        const int key = (file * 1000 + i) % distinctKeys;
        if (tree == 0)
            std::snprintf(line, sizeof line,
                          "  {\"pid\": \"proto%d\", \"info\": {\"name\": \"@item_name_%d\", \"text\": \"@item_text_%d\"},"
                          " \"value\": %d.5, \"plain\": \"a plain text\"},\n", i, key, key, i);
        else if (tree == 1)
            std::snprintf(line, sizeof line,
                          "function OnStep%d(q) { if (q.count > %d) game.Say(\"@quest_line_%d\"); }\n", i, i, key);
        else
            std::snprintf(line, sizeof line,
                          "label%d.text = '@ui_label_%d'; label%d.x = %d; // a note with \"quotes\"\n", i, key, i, i);
        text += line;
    }
    return text;
}

// The tree under a temporary folder, removed at the end; "/repo" mounts it.
struct GeneratedTree {
    std::string folder;
    size_t bytes = 0;
    SharedRef root{new FsMountTable};

    explicit GeneratedTree(int distinctKeys) {
        char pattern[] = "/tmp/aquasim-pokeys-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "";
        const char* trees[] = {"db", "quests", "ui"};
        const char* extensions[] = {".json", ".proc", ".ui"};
        for (int t = 0; t < 3; ++t) {
            const std::string dir = folder + "/" + trees[t];
            mkdir(dir.c_str(), 0755);
            for (int f = 0; f < kFilesPerTree; ++f) {
                const std::string text = MakeFile(t, f, distinctKeys);
                const std::string path = dir + "/file" + std::to_string(f) + extensions[t];
                FILE* out = std::fopen(path.c_str(), "wb");
                if (!out)
                    continue;
                std::fwrite(text.data(), 1, text.size(), out);
                std::fclose(out);
                bytes += text.size();
            }
        }
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(folder.c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
    }
    ~GeneratedTree() {
        SetCurrentFsSystem(nullptr);
        std::system(("rm -rf '" + folder + "'").c_str());
    }
};

void BM_PoKeyScan_Ours(benchmark::State& state) {
    GeneratedTree tree(int(state.range(0)));
    uint32_t keys = 0;
    for (auto _ : state) {
        PoKeyCollector collector;
        for (const char* path : {"/repo/db", "/repo/quests", "/repo/ui"})
            collector.ScanTree(path, GetCurrentFsSystem());
        keys = collector.keys.Count();
        benchmark::DoNotOptimize(keys);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tree.bytes));
    state.counters["keys"] = double(keys);
    state.counters["MB"] = double(tree.bytes) / 1e6;
}
// A game's texts number in the thousands, each used many times over (2,000 per kind); 50,000 per
// kind shows the cost of a large key map.
BENCHMARK(BM_PoKeyScan_Ours)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
