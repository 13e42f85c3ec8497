// Sharpening kernels: each source row is filtered horizontally once into the ring, and each output
// row is combined from the ring over its own source row, which no later row needs.
#include "image/MipmapSharpen.h"

#include "image/MipmapCombine.h"
#include "image/MipmapDownsample.h"

namespace {

// In floats the row filter is a plain FIR over count x N values at a stride of N floats.
template <uint32_t N, uint32_t FixedT>
void FilterRow(float* __restrict destination, const float* __restrict source, uint32_t count, uint32_t tapCount,
               const float* taps) {
    const size_t n = (size_t)count * N;
    // Three taps, the count the mipmap chain uses, become a single expression without an inner
    // loop. It adds the products in the same order as the general branch.
    if constexpr (FixedT == 3) {
        const float t0 = taps[0], t1 = taps[1], t2 = taps[2];
        for (size_t f = 0; f < n; ++f)
            destination[f] = t0 * source[f] + t1 * source[f + N] + t2 * source[f + 2 * N];
    } else {
        const uint32_t T = FixedT ? FixedT : tapCount;
        for (size_t f = 0; f < n; ++f) {
            // Reads the first tap unconditionally, so the count must be at least 1. Stepping by k
            // * N stays within one channel.
            float acc = taps[0] * source[f];
            for (uint32_t k = 1; k < T; ++k)
                acc += taps[k] * source[f + k * N];
            destination[f] = acc;
        }
    }
}

template <uint32_t N>
void FilterRowAnyTaps(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                      const float* taps) {
    if (tapCount == 3)
        FilterRow<N, 3>(destination, source, count, tapCount, taps);
    else
        FilterRow<N, 0>(destination, source, count, tapCount, taps);
}

template <uint32_t N, uint32_t FixedT>
void SharpenLevel(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height, uint32_t tapCount,
                  const float* taps) {
    const uint32_t T = FixedT ? FixedT : tapCount;
    const size_t margin = (paddedWidth - width) / 2;
    // Taps before the centre: 1 for three taps. The start is moved left by as many pixels, so the
    // first tap of pixel 0 falls in the margin.
    const uint32_t half = (T - 1) / 2;
    const uint32_t mask = NextPowerOfTwo(T) - 1;
    float* const start = buffer + (margin - half) * N;
    // Ring rows are as wide as the level, since nothing is halved here. Three taps use 4 slots,
    // which fit in four spare padded rows.
    float* const ring = start + (size_t)paddedWidth * height * N;
    auto ringRow = [&](uint32_t s) { return ring + (size_t)(s & mask) * width * N; };
    auto filter = [&](uint32_t slot, uint32_t r) {
        // Rows below the level repeat the last one; the caller handles the top edge.
        if (r > height - 1)
            r = height - 1;
        FilterRow<N, FixedT>(ringRow(slot), start + (size_t)r * paddedWidth * N, width, T, taps);
    };
    // Fills slots 0 to 2 with rows 0, 0, 1 for three taps. The test comes before the subtraction,
    // which would wrap for i below half.
    for (uint32_t i = 0; i < T; ++i)
        filter(i, i < half ? 0 : i - half);
    const float* rows[FixedT ? FixedT : 64];
    const float** more = FixedT == 0 && T > 64 ? new const float*[T] : nullptr;
    const float** r = more ? more : rows;
    for (uint32_t j = 0; j < height; ++j) {
        // For three taps these slots hold source rows j - 1, j and j + 1, clamped at the edges,
        // although row j - 1 is already overwritten in the buffer.
        for (uint32_t m = 0; m < T; ++m)
            r[m] = ringRow(j + m);
        float* out = buffer + (size_t)j * paddedWidth * N;
        CombineRows<MipCombineWeighted, FixedT>(out + margin * N, r, (size_t)width * N, T, taps);
        // The next downsampling reads the margins, so they must repeat the sharpened edge pixels
        // rather than the old ones.
        RefillMargins<N>(out, margin, width);
        // Comes after the combine because with a power-of-two tap count it replaces slot j. For
        // three taps it fetches row j + 2, which has not been overwritten unless the clamp applies
        // on the last pass.
        filter(j + T, j + T - half);  // after the last row too; that fetch is never read
    }
    delete[] more;
}

template <uint32_t N>
void Sharpen(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height, uint32_t tapCount,
             const float* taps) {
    // A zero height or tap count would wrap height - 1 or T - 1 in SharpenLevel.
    if (!buffer || !taps || paddedWidth < width || width == 0 || height == 0 || tapCount == 0)
        return;
    if (tapCount == 3)
        SharpenLevel<N, 3>(buffer, paddedWidth, width, height, tapCount, taps);
    else
        SharpenLevel<N, 0>(buffer, paddedWidth, width, height, tapCount, taps);
}

}  // namespace

// The FilterRow entries bypass the checks in Sharpen, so their callers must pass valid pointers,
// at least one tap and tapCount - 1 readable pixels beyond the count.
#define DEFINE_SHARPEN(N)                                                                                       \
    void SharpenRowsx##N(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height,                 \
                         uint32_t tapCount, const float* taps) {                                               \
        Sharpen<N>(buffer, paddedWidth, width, height, tapCount, taps);                                        \
    }                                                                                                          \
    void FilterRowx##N(float* destination, const float* source, uint32_t count, uint32_t tapCount,             \
                       const float* taps) {                                                                    \
        FilterRowAnyTaps<N>(destination, source, count, tapCount, taps);                                       \
    }

DEFINE_SHARPEN(1)
DEFINE_SHARPEN(2)
DEFINE_SHARPEN(3)
DEFINE_SHARPEN(4)
