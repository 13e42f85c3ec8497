// HashMap against std::unordered_map: insertion, lookup and erasure with 32-bit and String keys.
#include "core/HashMap.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Scrambled keys so neither map sees them in bucket order.
std::vector<uint32_t> IntegerKeys(size_t n) {
    std::vector<uint32_t> keys(n);
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        keys[i] = x;
    }
    return keys;
}

std::vector<std::string> TextKeys(size_t n) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "/repo/db/item_%zu.json", i * 7919);
        keys.emplace_back(name);
    }
    return keys;
}

// Holds one node of the 32-byte pool, as a running program does, so that emptying the benchmark's
// map does not hand the pool's blocks back to the system on every iteration.
struct WarmPool {
    HashMap<uint32_t, uint32_t> anchor;
    WarmPool() { anchor.FindOrInsert(0u, 0u); }
};

void BM_InsertInt_HashMap(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    WarmPool warm;
    for (auto _ : state) {
        HashMap<uint32_t, uint32_t> map;
        for (uint32_t key : keys)
            map.FindOrInsert(key, key);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertInt_HashMap)->Arg(1000)->Arg(100000);

// The same with the pool emptied each time: the blocks beyond the pool's spares are unmapped and
// mapped again every iteration (1000 keys fit the spares, 100000 do not).
void BM_InsertInt_HashMapColdPool(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    for (auto _ : state) {
        HashMap<uint32_t, uint32_t> map;
        for (uint32_t key : keys)
            map.FindOrInsert(key, key);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertInt_HashMapColdPool)->Arg(1000)->Arg(100000);

// Emptied and trimmed each time: every block is unmapped and mapped again, as when an emptied pool
// kept nothing.
void BM_InsertInt_HashMapTrimmedPool(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    for (auto _ : state) {
        {
            HashMap<uint32_t, uint32_t> map;
            for (uint32_t key : keys)
                map.FindOrInsert(key, key);
            benchmark::DoNotOptimize(map.Count());
        }
        TrimGlobalPools();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertInt_HashMapTrimmedPool)->Arg(1000)->Arg(100000);

void BM_InsertInt_StdUnorderedMap(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint32_t> map;
        for (uint32_t key : keys)
            map.emplace(key, key);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertInt_StdUnorderedMap)->Arg(1000)->Arg(100000);

void BM_FindInt_HashMap(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    HashMap<uint32_t, uint32_t> map;
    for (uint32_t key : keys)
        map.FindOrInsert(key, key);
    for (auto _ : state)
        for (uint32_t key : keys)
            benchmark::DoNotOptimize(map.Find(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindInt_HashMap)->Arg(1000)->Arg(100000);

void BM_FindInt_StdUnorderedMap(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    std::unordered_map<uint32_t, uint32_t> map;
    for (uint32_t key : keys)
        map.emplace(key, key);
    for (auto _ : state)
        for (uint32_t key : keys)
            benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindInt_StdUnorderedMap)->Arg(1000)->Arg(100000);

void BM_InsertEraseInt_HashMap(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    WarmPool warm;
    for (auto _ : state) {
        HashMap<uint32_t, uint32_t> map;
        for (uint32_t key : keys)
            map.FindOrInsert(key, key);
        for (uint32_t key : keys)
            map.Remove(key);
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertEraseInt_HashMap)->Arg(1000)->Arg(100000);

void BM_InsertEraseInt_StdUnorderedMap(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<uint32_t> keys = IntegerKeys(size_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<uint32_t, uint32_t> map;
        for (uint32_t key : keys)
            map.emplace(key, key);
        for (uint32_t key : keys)
            map.erase(key);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InsertEraseInt_StdUnorderedMap)->Arg(1000)->Arg(100000);

void BM_FindText_HashMap(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<std::string> keys = TextKeys(size_t(state.range(0)));
    HashMap<String, uint32_t> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.FindOrInsert(keys[i].c_str(), uint32_t(i));
    // The probes are the map's own key type made before the loop, as the peer's are: a String
    // knows its length, as a std::string does.
    std::vector<String> probes;
    for (const std::string& key : keys)
        probes.emplace_back(key.c_str());
    for (auto _ : state)
        for (const String& key : probes)
            benchmark::DoNotOptimize(map.Find(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindText_HashMap)->Arg(1000);

void BM_FindText_StdUnorderedMap(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<std::string> keys = TextKeys(size_t(state.range(0)));
    std::unordered_map<std::string, uint32_t> map;
    for (size_t i = 0; i < keys.size(); ++i)
        map.emplace(keys[i], uint32_t(i));
    for (auto _ : state)
        for (const std::string& key : keys)
            benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindText_StdUnorderedMap)->Arg(1000);

}  // namespace
