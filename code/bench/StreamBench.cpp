// Streams, the text cursor and the math helpers against their obvious alternatives: per-byte
// cursor scanning, small buffered file reads, byte-order conversion, the sort and the cube root.
#include "core/CharPrimitives.h"
#include "core/FileStream.h"
#include "core/MathTypes.h"
#include "core/MemoryStream.h"
#include "core/Sort.h"
#include "core/TextCursor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times the stream, text cursor, sort and cube root code, mostly in pairs where our code and a
// plain alternative do the same work on the same generated input. Text supplies the bytes:
// newlines at 60, 121 and so on, spaces at the other multiples of 7, and elsewhere a letter chosen
// by i % 26, so index 0 is a space and 1 is 'b'. Inputs are built before the timed loops, and sums
// passed to DoNotOptimize keep the work from being dropped.
std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (i % 61 == 60) ? '\n' : (i % 7 == 0 ? ' ' : uint8_t('a' + i % 26));
    return v;
}

// One Advance per byte over 1 MiB of text in a memory stream; the window refills every 108 bytes.
void BM_TextCursorScan(benchmark::State& state) {
    std::vector<uint8_t> text = Text(1 << 20);
    MemoryStream* stream = new MemoryStream(text.data(), uint32_t(text.size()), false);
    // keep owns the stream; the raw pointer is used for the calls and stays valid as long as keep
    // is in scope.
    SharedRef keep(stream);
    for (auto _ : state) {
        TextCursor c;
        stream->Seek(0, kSeekStart);  // the refills leave the stream where the last one sought
        c.Open(stream);
        ParseContext context;
        uint32_t letters = 0;
        TextCursor end = TextCursor::End();
        // Each turn has to move the cursor. Text makes nothing but lowercase letters, spaces and
        // newlines, so a byte is either matched as a letter or skipped as whitespace; one that
        // neither call took would keep the loop from ending.
        while (!c.AtEnd()) {
            if (MatchCharLowercase(context, c, end))
                ++letters;
            else
                SkipWhitespace(context, c, end);
        }
        benchmark::DoNotOptimize(letters);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_TextCursorScan);

// The same scan over a plain pointer range: the floor the cursor is measured against.
void BM_PointerScan(benchmark::State& state) {
    std::vector<uint8_t> text = Text(1 << 20);
    for (auto _ : state) {
        uint32_t letters = 0;
        for (uint8_t c : text)
            letters += (c >= 'a' && c <= 'z');
        benchmark::DoNotOptimize(letters);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_PointerScan);

// 4-byte reads through FileStream's buffer against stdio's fread.
std::string TempFile(size_t n) {
    char path[] = "/tmp/aquasim-bench-XXXXXX";
    int fd = mkstemp(path);
    std::vector<uint8_t> bytes = Text(n);
    // mkstemp gives -1 on failure and write then fails too, so both end here. A shorter file would
    // make the byte rates wrong, as the callers count a full 1 MiB a pass.
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        std::abort();
    close(fd);
    return path;
}

void BM_FileStreamSmallReads(benchmark::State& state) {
    state.SetLabel("ours:SmallReads");
    std::string path = TempFile(1 << 20);
    for (auto _ : state) {
        // Opening and closing are timed along with the 262,144 reads, as in BM_StdioSmallReads.
        SharedRef ref(OpenFileStream(path.c_str(), kOpenModeRead, 4096));
        Stream* s = ref.As<Stream>();
        uint32_t word, sum = 0;
        while (s->Read(&word, 4, 1, true) == 1)
            sum += word;
        benchmark::DoNotOptimize(sum);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) << 20);
}
BENCHMARK(BM_FileStreamSmallReads);

void BM_StdioSmallReads(benchmark::State& state) {
    state.SetLabel("peer:SmallReads");
    std::string path = TempFile(1 << 20);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        uint32_t word, sum = 0;
        while (std::fread(&word, 4, 1, f) == 1)
            sum += word;
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) << 20);
}
BENCHMARK(BM_StdioSmallReads);

// Big-endian 4-byte elements read from memory: the conversion's cost per byte.
void BM_BigEndianWords(benchmark::State& state) {
    std::vector<uint8_t> bytes = Text(1 << 20);
    std::vector<uint32_t> out(bytes.size() / 4);
    MemoryStream* stream = new MemoryStream(bytes.data(), uint32_t(bytes.size()), false);
    SharedRef keep(stream);
    stream->dataByteOrder = kByteOrder_Big;
    for (auto _ : state) {
        // The pass before left the stream at its end. One call then fills all 262,144 words.
        stream->Seek(0, kSeekStart);
        benchmark::DoNotOptimize(stream->Read(out.data(), 4, uint32_t(out.size()), true));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_BigEndianWords);

std::vector<FloatPair> Pairs(size_t n) {
    std::vector<FloatPair> v(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        // x >> 8 stays below 2^24, so the float holds it exactly. The fixed start value gives both
        // sorts the same pairs.
        v[i] = {float(i), float(x >> 8)};
    }
    return v;
}

void BM_SortFloatPairs(benchmark::State& state) {
    state.SetLabel("ours:SortFloatPairs");
    std::vector<FloatPair> source = Pairs(size_t(state.range(0)));
    for (auto _ : state) {
        // The sort works in place, so each pass needs a fresh unsorted copy; its cost is in both
        // results.
        std::vector<FloatPair> v = source;
        SortFloatPairs(v.data(), v.data() + v.size());
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_SortFloatPairs)->Arg(16)->Arg(1000)->Arg(100000);

void BM_StdSortFloatPairs(benchmark::State& state) {
    state.SetLabel("peer:SortFloatPairs");
    std::vector<FloatPair> source = Pairs(size_t(state.range(0)));
    for (auto _ : state) {
        std::vector<FloatPair> v = source;
        std::sort(v.begin(), v.end(), [](const FloatPair& a, const FloatPair& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_StdSortFloatPairs)->Arg(16)->Arg(1000)->Arg(100000);

void BM_CubeRoot(benchmark::State& state) {
    state.SetLabel("ours:CubeRoot");
    float x = 0.5f, sum = 0;
    for (auto _ : state) {
        sum += CubeRoot(x);
        // Gives the next pass a new input. From 4194304 on, a quarter is half a float step and
        // rounds away, so x stays there after some 16.8 million passes, here and in
        // BM_LibraryCbrt.
        x += 0.25f;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CubeRoot);

void BM_LibraryCbrt(benchmark::State& state) {
    state.SetLabel("peer:CubeRoot");
    float x = 0.5f, sum = 0;
    for (auto _ : state) {
        sum += std::cbrt(x);
        x += 0.25f;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_LibraryCbrt);

}  // namespace
