// Number formatting and scanning against std::to_chars and std::from_chars.
#include "core/NumberFormat.h"
#include "core/NumberScan.h"
#include "core/String.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each engine routine is timed beside its standard library counterpart on the same 256 values,
// which Doubles and Integers generate the same way in every run. The formatting benchmarks take
// those numbers directly, while the scanning ones first turn them into text outside the timed
// loop. One iteration handles the whole set, and the item count is scaled by 256 so that the rates
// are per number. That factor is written out in each benchmark and must follow the length of the
// generated lists.
std::vector<double> Doubles() {
    std::vector<double> values;
    double x = 0.3183098861837907;
    for (int i = 0; i < 256; ++i) {
        x = x * 3.7 * (1 - x);  // logistic map: spread-out fractions
        // The map peaks at 3.7 / 4 = 0.925, so the values lie between -5000 and 4250 with both
        // signs present. The first step takes x to about 0.803 and stores about 3028.6.
        values.push_back(x * 10000 - 5000);
    }
    return values;
}

std::vector<int32_t> Integers() {
    std::vector<int32_t> values;
    uint32_t x = 2463534242u;
    for (int i = 0; i < 256; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The shift varies the length of the numbers and keeps their sign: i = 0 leaves all 32
        // bits, up to ten digits, while i = 23 leaves a value from -256 to 255. At i = 24 the
        // cycle starts again.
        values.push_back(int32_t(x) >> (i % 24));
    }
    return values;
}

void BM_FormatInt_Engine(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<int32_t> values = Integers();
    for (auto _ : state)
        for (int32_t v : values)
            benchmark::DoNotOptimize(FormatInt(v, 1, 10, 0, "-"));
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_FormatInt_Engine);

void BM_FormatInt_ToChars(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<int32_t> values = Integers();
    // The longest int32_t, -2147483648, takes 11 characters, so there is room for the terminator
    // as well.
    char text[16];
    for (auto _ : state)
        for (int32_t v : values) {
            // std::to_chars writes no terminator, so a zero is added at the returned end to make
            // the result a C string.
            std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
            *r.ptr = 0;
            benchmark::DoNotOptimize(text);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_FormatInt_ToChars);

// The JSON writer's form: 20 characters, up to 12 decimals.
void BM_FormatDouble_Engine(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<double> values = Doubles();
    for (auto _ : state)
        for (double v : values)
            benchmark::DoNotOptimize(FormatDouble(v, 1, 20, 12, "-"));
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_FormatDouble_Engine);

void BM_FormatDouble_ToCharsFixed12(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<double> values = Doubles();
    char text[64];
    for (auto _ : state)
        for (double v : values) {
            // One byte is held back for the terminator. The longest text here has 18 characters: a
            // sign, four digits, the point and twelve decimals. Fixed notation keeps trailing
            // zeros, so all twelve decimals are written each time.
            std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, 12);
            *r.ptr = 0;
            benchmark::DoNotOptimize(text);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_FormatDouble_ToCharsFixed12);

// Prints the doubles with four decimals, giving texts of at most ten characters such as
// -1234.5678. Both float scanners read this same list.
std::vector<std::string> FloatTexts() {
    std::vector<std::string> texts;
    for (double v : Doubles()) {
        char text[40];
        std::snprintf(text, sizeof text, "%.4f", v);
        texts.emplace_back(text);
    }
    return texts;
}

void BM_ScanFloat_Scanner(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<std::string> texts = FloatTexts();
    for (auto _ : state)
        for (const std::string& t : texts) {
            // The cursor and the result are made anew for each text, so nothing carries over from
            // one number to the next.
            const char* cursor = t.data();
            FloatScan number;
            ScanFloat(number, cursor, t.data() + t.size());
            // Taking the value belongs to the measured work: the scan fills a FloatScan, and the
            // number is obtained from it by Value().
            benchmark::DoNotOptimize(number.Value());
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_ScanFloat_Scanner);

void BM_ScanFloat_FromChars(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<std::string> texts = FloatTexts();
    for (auto _ : state)
        for (const std::string& t : texts) {
            float value = 0;
            // The target is a float, so the library rounds to single precision directly. The
            // returned status is not looked at; on a parse error value would keep its 0.
            std::from_chars(t.data(), t.data() + t.size(), value);
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_ScanFloat_FromChars);

void BM_ScanInt_Scanner(benchmark::State& state) {
    state.SetLabel("ours");
    std::vector<std::string> texts;
    // The texts are made before timing starts, so only the scanning is measured. The integer peer
    // below prepares the same list.
    for (int32_t v : Integers())
        texts.push_back(std::to_string(v));
    for (auto _ : state)
        for (const std::string& t : texts) {
            const char* cursor = t.data();
            int32_t value;
            ScanInt(value, cursor, t.data() + t.size());
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_ScanInt_Scanner);

void BM_ScanInt_FromChars(benchmark::State& state) {
    state.SetLabel("peer");
    std::vector<std::string> texts;
    for (int32_t v : Integers())
        texts.push_back(std::to_string(v));
    for (auto _ : state)
        for (const std::string& t : texts) {
            int32_t value = 0;
            // The default base is 10, and a leading minus sign is accepted, which the negative
            // half of the values needs.
            std::from_chars(t.data(), t.data() + t.size(), value);
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}
BENCHMARK(BM_ScanInt_FromChars);

}  // namespace
