// The combining rules of the mipmap filters and the vertical pass they share: products rounded one
// by one, combined in tap order, with the tap count fixed at compile time where it can be.
#pragma once
#include <cstddef>
#include <cstdint>

struct MipCombineWeighted {
    static float Apply(float acc, float p) { return acc + p; }
};
// The kept value wins only when strictly larger: ties and NaN take the later product.
struct MipCombineMaximum {
    static float Apply(float acc, float p) { return acc > p ? acc : p; }
};
struct MipCombineMinimum {
    static float Apply(float acc, float p) { return acc < p ? acc : p; }
};

// out[k] = combination over m of taps[m] x rows[m][k], for k below n floats. FixedT 0 takes the
// tap count at run time. The rows never overlap the output.
template <class Rule, uint32_t FixedT>
inline void CombineRows(float* __restrict out, const float* const* rows, size_t n, uint32_t tapCount,
                        const float* taps) {
    if constexpr (FixedT == 1) {
        const float t0 = taps[0];
        const float* __restrict r0 = rows[0];
        for (size_t k = 0; k < n; ++k)
            out[k] = t0 * r0[k];
    } else if constexpr (FixedT == 2) {
        const float t0 = taps[0], t1 = taps[1];
        const float* __restrict r0 = rows[0];
        const float* __restrict r1 = rows[1];
        for (size_t k = 0; k < n; ++k)
            out[k] = Rule::Apply(t0 * r0[k], t1 * r1[k]);
    } else if constexpr (FixedT == 3) {
        const float t0 = taps[0], t1 = taps[1], t2 = taps[2];
        const float* __restrict r0 = rows[0];
        const float* __restrict r1 = rows[1];
        const float* __restrict r2 = rows[2];
        for (size_t k = 0; k < n; ++k)
            out[k] = Rule::Apply(Rule::Apply(t0 * r0[k], t1 * r1[k]), t2 * r2[k]);
    } else if constexpr (FixedT == 4) {
        const float t0 = taps[0], t1 = taps[1], t2 = taps[2], t3 = taps[3];
        const float* __restrict r0 = rows[0];
        const float* __restrict r1 = rows[1];
        const float* __restrict r2 = rows[2];
        const float* __restrict r3 = rows[3];
        for (size_t k = 0; k < n; ++k)
            out[k] = Rule::Apply(Rule::Apply(Rule::Apply(t0 * r0[k], t1 * r1[k]), t2 * r2[k]), t3 * r3[k]);
    } else {
        for (size_t k = 0; k < n; ++k) {
            float acc = taps[0] * rows[0][k];
            for (uint32_t m = 1; m < tapCount; ++m)
                acc = Rule::Apply(acc, taps[m] * rows[m][k]);
            out[k] = acc;
        }
    }
}

// Copies the edge pixels of a row over its margins: pixels 0 .. margin - 1 take pixel margin, and
// pixels margin + width .. take pixel margin + width - 1 (N floats each).
template <uint32_t N>
inline void RefillMargins(float* row, size_t margin, size_t width) {
    const float* first = row + margin * N;
    const float* last = row + (margin + width - 1) * N;
    for (size_t t = 0; t < margin; ++t) {
        for (uint32_t c = 0; c < N; ++c) {
            row[t * N + c] = first[c];
            row[(margin + width + t) * N + c] = last[c];
        }
    }
}
