// String against std::string: copies, substrings and appends of short and long texts.
#include "core/String.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Runs each string operation twice, once on String and once on std::string, with the same text and
// a label of ours or peer, so the results can be read in pairs. Sources are built before the timed
// loop and results inside it, so a pass pays for making a string and for destroying it. The two
// constants pick the kind of storage: a short key and a 53-character path.
const char kShort[] = "short.key";                                        // inline (9 characters)
const char kLong[] = "/repo/models/aquarium/decoration/driftwood_large.mesh"; // block-backed

void BM_CopyShort_String(benchmark::State& state) {
    state.SetLabel("ours");
    String source(kShort);
    for (auto _ : state) {
        String copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyShort_String);

void BM_CopyShort_StdString(benchmark::State& state) {
    state.SetLabel("peer");
    std::string source(kShort);
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyShort_StdString);

void BM_CopyLong_String(benchmark::State& state) {
    state.SetLabel("ours");
    String source(kLong);
    for (auto _ : state) {
        // The copy also gives up its share at the end of the pass, so the time covers taking and
        // dropping a reference.
        String copy(source); // one atomic increment, the block is shared
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyLong_String);

void BM_CopyLong_StdString(benchmark::State& state) {
    state.SetLabel("peer");
    std::string source(kLong);
    for (auto _ : state) {
        // 53 characters do not fit the small buffer inside a std::string in the common libraries,
        // so a pass allocates, copies and frees.
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyLong_StdString);

void BM_SubstringLong_String(benchmark::State& state) {
    state.SetLabel("ours");
    String source(kLong);
    for (auto _ : state) {
        String sub = source.Substring(6, 40); // shares the block
        benchmark::DoNotOptimize(sub);
    }
}
BENCHMARK(BM_SubstringLong_String);

void BM_SubstringLong_StdString(benchmark::State& state) {
    state.SetLabel("peer");
    std::string source(kLong);
    for (auto _ : state) {
        // 40 characters from index 6, again too many for that buffer, so the bytes are copied to a
        // new allocation.
        std::string sub = source.substr(6, 40);
        benchmark::DoNotOptimize(sub);
    }
}
BENCHMARK(BM_SubstringLong_StdString);

void BM_SubstringShort_String(benchmark::State& state) {
    state.SetLabel("ours");
    String source(kLong);
    for (auto _ : state) {
        String sub = source.Substring(6, 12); // inline copy
        benchmark::DoNotOptimize(sub);
    }
}
BENCHMARK(BM_SubstringShort_String);

void BM_SubstringShort_StdString(benchmark::State& state) {
    state.SetLabel("peer");
    std::string source(kLong);
    for (auto _ : state) {
        // Twelve characters, "models/aquar", fit the buffer inside a std::string in the common
        // libraries, so no allocation is needed.
        std::string sub = source.substr(6, 12);
        benchmark::DoNotOptimize(sub);
    }
}
BENCHMARK(BM_SubstringShort_StdString);

void BM_AppendChars_String(benchmark::State& state) {
    state.SetLabel("ours");
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Starts empty without reserving, so the cost of growing is part of the result.
        String s;
        for (int i = 0; i < n; i++)
            s.AppendChar(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(s);
    }
    // Items are characters, so the rates for 16, 256 and 4096 can be compared directly.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendChars_String)->Arg(16)->Arg(256)->Arg(4096);

void BM_AppendChars_StdString(benchmark::State& state) {
    state.SetLabel("peer");
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < n; i++)
            s.push_back(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendChars_StdString)->Arg(16)->Arg(256)->Arg(4096);

void BM_AppendPieces_String(benchmark::State& state) {
    state.SetLabel("ours");
    for (auto _ : state) {
        // Ends at 5 + 8 * (7 + 1) = 69 characters, from alternating appends of a piece and a
        // single character.
        String s("/repo");
        for (int i = 0; i < 8; i++) {
            s.AppendCString("/folder");
            s.AppendChar('_');
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AppendPieces_String);

void BM_AppendPieces_StdString(benchmark::State& state) {
    state.SetLabel("peer");
    for (auto _ : state) {
        std::string s("/repo");
        for (int i = 0; i < 8; i++) {
            s.append("/folder");
            s.push_back('_');
        }
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_AppendPieces_StdString);

} // namespace
