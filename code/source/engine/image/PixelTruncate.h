// Float-to-integer truncation and clamping with the results stored pixel data relies on, including
// for NaN, infinities and values out of range (where a plain cast is undefined).
#pragma once
#include <cstdint>

// x truncated toward zero; NaN, infinities and values whose truncation does not fit give -2^31.
inline int32_t TruncateToInt32(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f)
        return (int32_t)x;
    return INT32_MIN;
}

// x truncated toward zero; NaN, infinities and values whose truncation does not fit give -2^63.
inline int64_t TruncateToInt64(float x) {
    if (x >= -9223372036854775808.0f && x < 9223372036854775808.0f)
        return (int64_t)x;
    return INT64_MIN;
}

// Clamps t to [low, high] testing the low bound first: NaN gives high, -inf low.
inline float ClampNanHigh(float t, float low, float high) {
    if (t < low)
        return low;
    if (!(t < high))
        return high;
    return t;
}

inline double ClampNanHigh(double t, double low, double high) {
    if (t < low)
        return low;
    if (!(t < high))
        return high;
    return t;
}
