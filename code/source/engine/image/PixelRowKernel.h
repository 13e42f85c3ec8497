// The one loop behind every row kernel: a component conversion, a float count per pixel and a
// storage order, fixed at compile time. Offsets are formed in size_t so large levels never wrap.
#pragma once
#include <cstddef>
#include <cstdint>

inline void StoreLE16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

inline void StoreLE64(uint8_t* p, uint64_t v) {
    StoreLE32(p, (uint32_t)v);
    StoreLE32(p + 4, (uint32_t)(v >> 32));
}

inline uint32_t LoadLE16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

inline uint32_t LoadLE32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint64_t LoadLE64(const uint8_t* p) { return (uint64_t)LoadLE32(p) | ((uint64_t)LoadLE32(p + 4) << 32); }

// Float component held by storage slot s: the blue-first orders exchange slots 0 and 2.
template <bool BlueFirst>
inline uint32_t SlotComponent(uint32_t s) {
    return BlueFirst && s < 3 ? 2 - s : s;
}

// Conv provides kBytes (bytes per component), Store(uint8_t*, const float*, component) and
// Load(float*, const uint8_t*, component); the component index lets sRGB types keep alpha linear.
template <class Conv, uint32_t N, bool BlueFirst>
void EncodeRowsOf(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                  uint32_t height) {
    const size_t off = (padded - width) / 2;
    for (uint32_t i = 0; i < height; ++i) {
        uint8_t* out = destination + (size_t)i * pitch;
        const float* in = rows + ((size_t)i * padded + off) * N;
        for (size_t j = 0; j < width; ++j) {
            for (uint32_t s = 0; s < N; ++s) {
                uint32_t k = SlotComponent<BlueFirst>(s);
                Conv::Store(out + (j * N + s) * Conv::kBytes, in + j * N + k, k);
            }
        }
    }
}

// Margins repeat the first and last pixel of the row; a width of 0 writes nothing.
template <class Conv, uint32_t N, bool BlueFirst>
void DecodeRowsOf(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                  uint32_t height) {
    if (width == 0)
        return;
    const size_t off = (padded - width) / 2;
    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t* in = source + (size_t)i * pitch;
        float* out = rows + (size_t)i * padded * N;
        for (size_t p = 0; p < padded; ++p) {
            size_t q = p < off ? 0 : (p - off < width ? p - off : width - 1);
            for (uint32_t k = 0; k < N; ++k) {
                uint32_t s = SlotComponent<BlueFirst>(k);
                Conv::Load(out + p * N + k, in + (q * N + s) * Conv::kBytes, k);
            }
        }
    }
}

inline uint64_t LoadWordLE(const uint8_t* p, uint32_t bytes) {
    uint64_t w = 0;
    for (uint32_t b = 0; b < bytes; ++b)
        w |= (uint64_t)p[b] << (8 * b);
    return w;
}

inline void StoreWordLE(uint8_t* p, uint64_t w, uint32_t bytes) {
    for (uint32_t b = 0; b < bytes; ++b)
        p[b] = (uint8_t)(w >> (8 * b));
}

// Packed pixels: P provides kBytes (word bytes), kFields (floats per pixel), Pack(const float*)
// giving the word and Unpack(word, float*).
template <class P>
void EncodePackedRowsOf(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height) {
    const size_t off = (padded - width) / 2;
    for (uint32_t i = 0; i < height; ++i) {
        uint8_t* out = destination + (size_t)i * pitch;
        const float* in = rows + ((size_t)i * padded + off) * P::kFields;
        for (size_t j = 0; j < width; ++j)
            StoreWordLE(out + j * P::kBytes, P::Pack(in + j * P::kFields), P::kBytes);
    }
}

template <class P>
void DecodePackedRowsOf(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                        uint32_t height) {
    if (width == 0)
        return;
    const size_t off = (padded - width) / 2;
    for (uint32_t i = 0; i < height; ++i) {
        const uint8_t* in = source + (size_t)i * pitch;
        float* out = rows + (size_t)i * padded * P::kFields;
        for (size_t p = 0; p < padded; ++p) {
            size_t q = p < off ? 0 : (p - off < width ? p - off : width - 1);
            P::Unpack(LoadWordLE(in + q * P::kBytes, P::kBytes), out + p * P::kFields);
        }
    }
}
