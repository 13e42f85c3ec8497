// Downsampling kernels of the mipmap chain: one level of bordered float rows becomes the next
// smaller level, in place at the start of the same buffer, by a separable filter at stride 2.
#pragma once
#include <cstdint>

// Smallest power of two not below the value (1 for 0 and 1); values above 2^31 give 2^31.
uint32_t NextPowerOfTwo(uint32_t value);

// Kernels (buffer, pitch, width, height, tapCount, taps). The level is `height` rows of `pitch`
// pixels of N floats: (pitch - width) / 2 margin pixels, then the pixels, then the margin again,
// margins holding copies of the edge pixels. The result is max(width / 2, 1) x max(height / 2, 1)
// pixels at pitch (result width + pitch - width), margins refilled. Every tap product is rounded on
// its own and combined in tap order, horizontally into a ring of NextPowerOfTwo(tapCount) rows kept
// behind the source rows, then vertically. Weighted sums the products; Maximum and Minimum start
// from the first product and take each later product unless the kept value is strictly larger
// (smaller), so ties and NaN give the later one. A null buffer or taps, a zero width, height or
// tap count, or a pitch below the width leave the buffer untouched. With the pitch width + 4 and
// 1 to 4 taps the kernel stays inside (height + 4) x pitch pixels.
void DownsampleWeightedx1(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                          const float* taps);
void DownsampleWeightedx2(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                          const float* taps);
void DownsampleWeightedx3(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                          const float* taps);
void DownsampleWeightedx4(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                          const float* taps);
void DownsampleMaximumx1(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMaximumx2(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMaximumx3(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMaximumx4(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMinimumx1(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMinimumx2(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMinimumx3(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);
void DownsampleMinimumx4(float* buffer, uint32_t pitch, uint32_t width, uint32_t height, uint32_t tapCount,
                         const float* taps);

// Row operations (destination, source, count, tapCount, taps): destination pixel i combines
// taps[k] x source pixel 2i + k over k in tap order, by the rule of the kernel of the same name.
void DecimateRowWeightedx1(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                           const float* taps);
void DecimateRowWeightedx2(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                           const float* taps);
void DecimateRowWeightedx3(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                           const float* taps);
void DecimateRowWeightedx4(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                           const float* taps);
void DecimateRowMaximumx1(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMaximumx2(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMaximumx3(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMaximumx4(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMinimumx1(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMinimumx2(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMinimumx3(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
void DecimateRowMinimumx4(float* destination, const float* source, uint32_t count, uint32_t tapCount,
                          const float* taps);
