// AssbinRead: the peer side of the scene-loading benchmarks, assimp reading its own binary form
// (".assbin") of a scene from memory.
#pragma once
#ifdef AQUASIM_HAVE_ASSIMP
#include <benchmark/benchmark.h>

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

// Exports the scene through assimp's exporter, then times one import of the bytes per
// iteration; the counter "bytes" gives their size. Skips when the export fails.
inline void TimeAssbinRead(benchmark::State& state, const aiScene* scene) {
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = scene ? exporter.ExportToBlob(scene, "assbin") : nullptr;
    if (!blob) {
        state.SkipWithError("assimp could not export assbin");
        return;
    }
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* read = importer.ReadFileFromMemory(blob->data, blob->size, 0, "assbin");
        benchmark::DoNotOptimize(read);
    }
    state.counters["bytes"] = double(blob->size);
}
#endif
