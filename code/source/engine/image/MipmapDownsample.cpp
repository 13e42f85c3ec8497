// Downsampling kernels: a horizontal pass at stride 2 into a ring of rows behind the level, then a
// vertical pass from the ring over the level's own start; pixel positions are formed in size_t.
#include "image/MipmapDownsample.h"

#include "image/MipmapCombine.h"

namespace {

// Halves a bordered float image in place, giving one template instance per combine rule, channel
// count and common tap count. Each public kernel goes through Downsample, which rejects unusable
// arguments and picks an instance of DownsampleLevel. That one filters source rows with
// DecimateRow into ring slots and combines the slots into output rows. The first T slots must be
// filled before any output, because output row 0 overwrites the start of the source. The public
// row operations reach DecimateRow without those argument checks.
template <class Rule, uint32_t N, uint32_t FixedT>
void DecimateRow(float* __restrict destination, const float* __restrict source, uint32_t count, uint32_t tapCount,
                 const float* taps) {
    const uint32_t T = FixedT ? FixedT : tapCount;
    float t[FixedT ? FixedT : 1];
    // Fixed tap counts work from a local copy, which no write to the destination can change; with
    // FixedT 0 the one-element array stays unused and w points at the caller's taps.
    if constexpr (FixedT != 0) {
        for (uint32_t k = 0; k < FixedT; ++k)
            t[k] = taps[k];
    }
    const float* w = FixedT ? t : taps;
    for (size_t i = 0; i < count; ++i) {
        const float* s = source + 2 * i * N;
        for (uint32_t c = 0; c < N; ++c) {
            // Starting from the first product rather than 0 matters for the extremes: a maximum
            // over all-negative values would otherwise come out as 0. It also means at least one
            // tap is required.
            float acc = w[0] * s[c];
            for (uint32_t k = 1; k < T; ++k)
                acc = Rule::Apply(acc, w[k] * s[k * N + c]);
            destination[i * N + c] = acc;
        }
    }
}

template <class Rule, uint32_t N>
void DecimateRowAnyTaps(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                        const float* taps) {
    // Counts 1 to 4 get a constant loop bound; larger ones take the instance that reads the count
    // at run time.
    switch (tapCount) {
    case 1:
        DecimateRow<Rule, N, 1>(destination, source, count, tapCount, taps);
        break;
    case 2:
        DecimateRow<Rule, N, 2>(destination, source, count, tapCount, taps);
        break;
    case 3:
        DecimateRow<Rule, N, 3>(destination, source, count, tapCount, taps);
        break;
    case 4:
        DecimateRow<Rule, N, 4>(destination, source, count, tapCount, taps);
        break;
    default:
        DecimateRow<Rule, N, 0>(destination, source, count, tapCount, taps);
        break;
    }
}

template <class Rule, uint32_t N, uint32_t FixedT>
void DownsampleLevel(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                     const float* taps) {
    const uint32_t T = FixedT ? FixedT : tapCount;
    const size_t margin = (pitch - width) / 2;
    // Pixels the filter reaches before the pair being halved: 0 for 1 to 3 taps, 1 for 4 taps, so
    // four taps cover pixels 2i - 1 to 2i + 2.
    const size_t lead = (T / 2 > 1 ? T / 2 : 1) - 1;
    const size_t w2 = width / 2 > 1 ? width / 2 : 1;
    const uint32_t h2 = height / 2 > 1 ? height / 2 : 1;
    const size_t pitch2 = w2 + (pitch - width);
    const uint32_t mask = NextPowerOfTwo(T) - 1;
    // The ring starts past the last source row, so filtering never writes into a row it still has
    // to read. Four taps need 4 slots of w2 pixels, at most two full rows once the width is 2 or
    // more.
    float* const ring = buffer + ((size_t)height * pitch + margin - lead) * N;
    auto ringRow = [&](uint32_t position) { return ring + (size_t)(position & mask) * w2 * N; };
    // Ring position p holds source row p - lead, clamped to the level.
    auto filter = [&](uint32_t position) {
        // Tested before subtracting because the values are unsigned. With 4 taps and height 8,
        // positions 0 to 3 hold rows 0, 0, 1, 2 and positions 6 to 9 hold rows 5, 6, 7, 7.
        uint32_t r = position < lead ? 0 : position - (uint32_t)lead;
        if (r > height - 1)
            r = height - 1;
        DecimateRow<Rule, N, FixedT>(ringRow(position), buffer + ((size_t)r * pitch + margin - lead) * N,
                                     (uint32_t)w2, T, taps);
    };
    for (uint32_t p = 0; p < T; ++p)
        filter(p);
    const float* rows[FixedT ? FixedT : 64];
    const float* const* source = rows;
    const float** more = nullptr;
    if (FixedT == 0 && T > 64)  // never from the mipmap chain, which passes 2 or 4 taps
        source = more = new const float*[T];
    for (uint32_t j = 0; j < h2; ++j) {
        const uint32_t q = 2 * j;
        const float** r = more ? more : rows;
        // Lists the slots oldest first so that each row meets its own tap. With 4 taps and j = 1,
        // positions 2 to 5 are slots 2, 3, 0, 1.
        for (uint32_t m = 0; m < T; ++m)
            r[m] = ringRow(q + m);
        float* out = buffer + (size_t)j * pitch2 * N;
        CombineRows<Rule, FixedT>(out + margin * N, source, w2 * N, T, taps);
        RefillMargins<N>(out, margin, w2);
        // Advances the window by two rows, after the combine because the new rows may replace
        // slots just used. Output row j ends at or before source row j + 1, so the rows fetched
        // here are still intact.
        if (j + 1 < h2) {
            filter(q + T);
            filter(q + T + 1);
        }
    }
    delete[] more;
}

template <class Rule, uint32_t N>
void Downsample(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                const float* taps) {
    // Zero extents or a pitch below the width would wrap the unsigned differences formed in
    // DownsampleLevel.
    if (!buffer || !taps || width == 0 || height == 0 || tapCount == 0 || pitch < width)
        return;
    switch (tapCount) {
    case 1:
        DownsampleLevel<Rule, N, 1>(buffer, pitch, width, height, tapCount, taps);
        break;
    case 2:
        DownsampleLevel<Rule, N, 2>(buffer, pitch, width, height, tapCount, taps);
        break;
    case 3:
        DownsampleLevel<Rule, N, 3>(buffer, pitch, width, height, tapCount, taps);
        break;
    case 4:
        DownsampleLevel<Rule, N, 4>(buffer, pitch, width, height, tapCount, taps);
        break;
    default:
        DownsampleLevel<Rule, N, 0>(buffer, pitch, width, height, tapCount, taps);
        break;
    }
}

}  // namespace

uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t p = 1;
    // The second condition ends the loop at 2^31; another shift would turn p into 0 and the loop
    // would never finish.
    while (p < value && p < 0x80000000u)
        p <<= 1;
    return p;
}

#define DEFINE_DOWNSAMPLE(Mode, N)                                                                               \
    void Downsample##Mode##x##N(float* buffer, uint32_t pitch, uint32_t width, uint32_t height,                  \
                                uint32_t tapCount, const float* taps) {                                          \
        Downsample<MipCombine##Mode, N>(buffer, pitch, width, height, tapCount, taps);                           \
    }                                                                                                            \
    void DecimateRow##Mode##x##N(float* destination, const float* source, uint32_t count, uint32_t tapCount,     \
                                 const float* taps) {                                                            \
        DecimateRowAnyTaps<MipCombine##Mode, N>(destination, source, count, tapCount, taps);                     \
    }

#define DEFINE_DOWNSAMPLE_MODE(Mode) \
    DEFINE_DOWNSAMPLE(Mode, 1) DEFINE_DOWNSAMPLE(Mode, 2) DEFINE_DOWNSAMPLE(Mode, 3) DEFINE_DOWNSAMPLE(Mode, 4)

DEFINE_DOWNSAMPLE_MODE(Weighted)
DEFINE_DOWNSAMPLE_MODE(Maximum)
DEFINE_DOWNSAMPLE_MODE(Minimum)
