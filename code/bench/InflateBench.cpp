// Inflate throughput (uncompressed MB/s) on text and on filtered image rows at levels 1, 6 and 9,
// from memory and through a cursor over a memory stream, beside zlib and libdeflate decoding the
// same streams. The streams are made with zlib.
#include "core/Inflate.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#ifdef AQUASIM_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef AQUASIM_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#ifdef AQUASIM_HAVE_ZLIB
namespace {

using Bytes = std::vector<uint8_t>;

struct Random {
    uint64_t state;
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
};

// About 1 MiB of prose-like text: a 3000-word vocabulary of syllable words drawn with a Zipf-like
// bias, with punctuation and line breaks.
Bytes MakeText() {
    static const char* const kSyllables[] = {"ta", "ne", "ko", "ri", "sa", "mu", "lo", "pe", "qui", "dra",
                                             "ex", "on", "ar", "el", "st", "ing", "the", "and", "ion", "er"};
    Random rng{11};
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        for (uint64_t n = 1 + rng.Next() % 4; n > 0; --n)
            w += kSyllables[rng.Next() % 20];
        words.push_back(w);
    }
    Bytes text;
    size_t column = 0;
    while (text.size() < (1u << 20)) {
        // A cubed uniform draw favours the low ranks, as word frequencies do.
        double u = double(rng.Next() >> 11) / double(1ull << 53);
        const std::string& w = words[size_t(u * u * u * double(words.size()))];
        text.insert(text.end(), w.begin(), w.end());
        column += w.size() + 1;
        uint64_t r = rng.Next() % 16;
        if (column > 70) {
            text.push_back('\n');
            column = 0;
        } else {
            text.push_back(r == 0 ? ',' : r == 1 ? '.' : ' ');
        }
    }
    return text;
}

// A 512 x 512 RGBA picture of smooth gradients with a little noise, as the rows a PNG encoder hands
// to deflate: one filter-type byte per row, then the row under the Sub filter.
Bytes MakeImageRows() {
    const int width = 512, height = 512;
    Random rng{12};
    Bytes rows;
    std::vector<uint8_t> row(width * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int noise = int(rng.Next() % 5) - 2;
            row[x * 4 + 0] = uint8_t(x / 2 + noise);
            row[x * 4 + 1] = uint8_t(y / 2 + ((x / 64 + y / 64) % 2) * 40);
            row[x * 4 + 2] = uint8_t((x + y) / 4 - noise);
            row[x * 4 + 3] = 255;
        }
        rows.push_back(1);
        for (int i = 0; i < width * 4; ++i)
            rows.push_back(uint8_t(row[i] - (i >= 4 ? row[i - 4] : 0)));
    }
    return rows;
}

struct Sample {
    Bytes raw;
    Bytes packed;
};

// Sample by (data: 0 text, 1 image rows; level), compressed once with raw deflate and a 32 KiB window.
const Sample& GetSample(int data, int level) {
    static std::map<std::pair<int, int>, Sample> samples;
    Sample& s = samples[{data, level}];
    if (s.raw.empty()) {
        s.raw = data == 0 ? MakeText() : MakeImageRows();
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        s.packed.resize(deflateBound(&z, uLong(s.raw.size())));
        z.next_in = s.raw.data();
        z.avail_in = uInt(s.raw.size());
        z.next_out = s.packed.data();
        z.avail_out = uInt(s.packed.size());
        deflate(&z, Z_FINISH);
        s.packed.resize(z.total_out);
        deflateEnd(&z);
    }
    return s;
}

// The label names the side and the case, so that the closing table of scripts/bench.sh pairs each of
// ours with each peer on the same data (data:0 text, data:1 image rows) and level.
void Describe(benchmark::State& state, const Sample& s, const char* side) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.raw.size()));
    state.SetLabel(side);
    state.counters["ratio"] = double(s.raw.size()) / double(s.packed.size());
}

void BM_InflateBuffer(benchmark::State& state) {
    const Sample& s = GetSample(int(state.range(0)), int(state.range(1)));
    Bytes out(s.raw.size());
    for (auto _ : state) {
        int32_t n = InflateBuffer(out.data(), uint32_t(out.size()), s.packed.data(), uint32_t(s.packed.size()));
        if (n != int32_t(s.raw.size()))
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), s.raw.data(), out.size()) != 0)
        state.SkipWithError("wrong bytes");
    Describe(state, s, "ours:Inflate");
}

void BM_InflateFromCursor(benchmark::State& state) {
    const Sample& s = GetSample(int(state.range(0)), int(state.range(1)));
    Bytes out(s.raw.size());
    MemoryStream stream(const_cast<uint8_t*>(s.packed.data()), uint32_t(s.packed.size()), false);
    TextCursor cursor;
    cursor.Open(&stream);
    for (auto _ : state) {
        int32_t n = InflateFromCursor(out.data(), uint32_t(out.size()), cursor, uint32_t(s.packed.size()));
        if (n != int32_t(s.raw.size()))
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(out.data());
    }
    Describe(state, s, "ours:Inflate");
}

void BM_Zlib(benchmark::State& state) {
    const Sample& s = GetSample(int(state.range(0)), int(state.range(1)));
    Bytes out(s.raw.size());
    z_stream z{};
    inflateInit2(&z, -15);
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = const_cast<uint8_t*>(s.packed.data());
        z.avail_in = uInt(s.packed.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    Describe(state, s, "peer:Inflate");
}

#ifdef AQUASIM_HAVE_LIBDEFLATE
void BM_Libdeflate(benchmark::State& state) {
    const Sample& s = GetSample(int(state.range(0)), int(state.range(1)));
    Bytes out(s.raw.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        if (libdeflate_deflate_decompress(d, s.packed.data(), s.packed.size(), out.data(), out.size(), nullptr) !=
            LIBDEFLATE_SUCCESS)
            state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    Describe(state, s, "peer:Inflate");
}
#endif

// Each case's runs go one after another, ours beside the peers, so that on a loaded machine a ratio
// compares runs made under much the same load.
const bool kRegistered = [] {
    for (int data : {0, 1})
        for (int level : {1, 6, 9}) {
            benchmark::RegisterBenchmark("BM_InflateBuffer", BM_InflateBuffer)->Args({data, level})->ArgNames({"data", "level"});
            benchmark::RegisterBenchmark("BM_InflateFromCursor", BM_InflateFromCursor)
                ->Args({data, level})
                ->ArgNames({"data", "level"});
            benchmark::RegisterBenchmark("BM_Zlib", BM_Zlib)->Args({data, level})->ArgNames({"data", "level"});
#ifdef AQUASIM_HAVE_LIBDEFLATE
            benchmark::RegisterBenchmark("BM_Libdeflate", BM_Libdeflate)->Args({data, level})->ArgNames({"data", "level"});
#endif
        }
    return true;
}();

}  // namespace

#endif  // AQUASIM_HAVE_ZLIB
