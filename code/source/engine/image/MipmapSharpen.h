// Sharpening kernels of the mipmap chain: a separable filter applied in place to one level of
// bordered float rows, with a ring of filtered rows kept behind the level.
#pragma once
#include <cstdint>

// Kernels (buffer, paddedWidth, width, height, tapCount, taps): output(x, y) = sum over m of
// taps[m] x H(x, y + m - half), H(x, r) = sum over k of taps[k] x P(x + k - half, r), with
// half = (tapCount - 1) / 2, edges clamped through the margins and the row index, every product
// rounded on its own and summed in tap order; nothing is clamped. The margins of every row are
// refilled from its new edge pixels. A null buffer or taps, a zero width, height or tap count, or a
// padded width below the width leave the buffer untouched. With 1 to 4 taps and two margin pixels
// a side the ring fits in four rows of the padded width behind the level.
void SharpenRowsx1(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height, uint32_t tapCount,
                   const float* taps);
void SharpenRowsx2(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height, uint32_t tapCount,
                   const float* taps);
void SharpenRowsx3(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height, uint32_t tapCount,
                   const float* taps);
void SharpenRowsx4(float* buffer, uint32_t paddedWidth, uint32_t width, uint32_t height, uint32_t tapCount,
                   const float* taps);

// Row filters (destination, source, count, tapCount, taps): destination pixel i = taps[0] x source
// pixel i, plus taps[k] x source pixel i + k for k = 1 .. tapCount - 1 in order.
void FilterRowx1(float* destination, const float* source, uint32_t count, uint32_t tapCount, const float* taps);
void FilterRowx2(float* destination, const float* source, uint32_t count, uint32_t tapCount, const float* taps);
void FilterRowx3(float* destination, const float* source, uint32_t count, uint32_t tapCount, const float* taps);
void FilterRowx4(float* destination, const float* source, uint32_t count, uint32_t tapCount, const float* taps);
