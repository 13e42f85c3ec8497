// Script values: temporaries from the context arena against the heap, and array append and sort.
#include "script/DomArray.h"
#include "script/DomArrayDomain.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomString.h"
#include "script/DomValues.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// 500 numbers and 500 strings per frame, destroyed together when the frame is released.
void BM_FrameOfTemporaries_Arena(benchmark::State& state) {
    DomContext context;
    for (auto _ : state) {
        context.PushFrameMark();
        for (int i = 0; i < 500; ++i) {
            context.PushNumber(i);
            benchmark::DoNotOptimize(context.NewStringFromCStr("temporary"));
        }
        context.ReleaseFrame();
        context.PopFrameMark();
        context.Pop(context.StackCount());
    }
}
BENCHMARK(BM_FrameOfTemporaries_Arena);

// The same values, each taken from and returned to the general heap.
void BM_FrameOfTemporaries_Heap(benchmark::State& state) {
    std::vector<std::unique_ptr<DomValue>> values;
    values.reserve(1000);
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            values.emplace_back(new DomNumber(i));
            values.emplace_back(new DomString(String("temporary")));
        }
        values.clear();
    }
}
BENCHMARK(BM_FrameOfTemporaries_Heap);

// Appending 1000 numbers to an array: elements inline, geometric growth.
void BM_ArrayAppend(benchmark::State& state) {
    DomNumber value(1.0);
    for (auto _ : state) {
        DomArray array;
        DomNumber prototype(0.0);
        array.InitWith(&prototype, 0);
        for (int i = 0; i < 1000; ++i)
            array.Append(&value);
        benchmark::DoNotOptimize(array.Size());
    }
}
BENCHMARK(BM_ArrayAppend);

// Sorting n pseudo-random numbers through their Less, against std::sort of plain doubles.
std::vector<double> RandomNumbers(int64_t n) {
    std::vector<double> values;
    uint32_t seed = 1;
    for (int64_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(double(seed >> 8));
    }
    return values;
}

void BM_ArraySort(benchmark::State& state) {
    std::vector<double> values = RandomNumbers(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        DomArray array;
        DomNumber prototype(0.0);
        array.InitWith(&prototype, 0);
        for (double v : values) {
            DomNumber n(v);
            array.Append(&n);
        }
        state.ResumeTiming();
        array.Sort(1, array.Size() + 1);
        benchmark::DoNotOptimize(array.Slot(1));
    }
}
BENCHMARK(BM_ArraySort)->Arg(6)->Arg(1000);

void BM_StdSortDoubles(benchmark::State& state) {
    std::vector<double> values = RandomNumbers(state.range(0));
    for (auto _ : state) {
        std::vector<double> copy = values;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_StdSortDoubles)->Arg(6)->Arg(1000);

}  // namespace
