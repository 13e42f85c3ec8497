// PNG pixel kernels: undoing the row filters, and widening the unfiltered samples in place (each
// row from its last pixel to its first, so no pixel's input is overwritten before it is read).
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/DtImagePng.h"

namespace {

// Sample j of a row of `bits`-bit samples, most significant bits first.
template <uint32_t bits>
uint32_t SubByteSample(const uint8_t* row, uint32_t j) {
    const uint32_t perByte = 8 / bits;
    const uint32_t shift = 8 - bits * (j % perByte + 1);
    return (row[j / perByte] >> shift) & ((1u << bits) - 1);
}

template <uint32_t bits>
void ExpandGrey(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch) {
    constexpr uint32_t perByte = 8 / bits;
    uint8_t levels[1u << bits];  // v / (2^bits - 1) x 255 + 0.5 in single precision, truncated
    for (uint32_t v = 0; v < (1u << bits); ++v) {
        float scaled = (float)v / (float)((1u << bits) - 1) * 255.0f + 0.5f;
        levels[v] = (uint8_t)(scaled > 255.0f ? 255.0f : scaled);
    }
    // Every packed byte at once: its perByte output bytes from one table entry.
    uint8_t table[256][perByte];
    for (uint32_t v = 0; v < 256; ++v) {
        const uint8_t byte = (uint8_t)v;
        for (uint32_t k = 0; k < perByte; ++k)
            table[v][k] = levels[SubByteSample<bits>(&byte, k)];
    }
    const uint32_t whole = width / perByte, rest = width % perByte;
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        // From the last byte back: byte j is read before bytes j x perByte onwards are written.
        if (rest) {
            const uint8_t* entry = table[row[whole]];
            for (uint32_t k = 0; k < rest; ++k)
                row[(size_t)whole * perByte + k] = entry[k];
        }
        for (uint32_t j = whole; j-- > 0;)
            std::memcpy(row + (size_t)j * perByte, table[row[j]], perByte);
    }
}

template <uint32_t bits, uint32_t channels>
void ExpandPalette(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const PngPaletteEntry* palette) {
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        for (uint32_t j = width; j-- > 0;) {
            const uint32_t index = bits == 8 ? row[j] : SubByteSample<bits>(row, j);
            const PngPaletteEntry& e = palette[index];
            uint8_t* out = row + (size_t)j * channels;
            out[0] = e.red;
            out[1] = e.green;
            out[2] = e.blue;
            if (channels == 4)
                out[3] = e.alpha;
        }
    }
}

// The Paeth predictor without branches (the choice is data-dependent, so branches mispredict).
inline uint8_t PaethSelect(uint32_t a, uint32_t u, uint32_t c) {
    const int pa = std::abs((int)u - (int)c), pb = std::abs((int)a - (int)c);
    const int pc = std::abs((int)a + (int)u - 2 * (int)c);
    const uint32_t best = pb < pa ? u : a;
    const int distance = pb < pa ? pb : pa;
    return (uint8_t)(pc < distance ? c : best);
}

#ifdef __SSE2__
// Whole pixels of S bytes (4 or 8) as 16-bit lanes: the left neighbour of each byte is the
// same lane of the previous pixel, so one pixel is one step of the serial chain.
template <uint32_t S>
inline __m128i LoadPixel(const uint8_t* p) {
    uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(bytes, p, S);
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), _mm_setzero_si128());
}

template <uint32_t S>
inline void StorePixel(uint8_t* p, __m128i lanes) {
    uint8_t bytes[8];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(lanes, lanes));
    std::memcpy(p, bytes, S);
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Sub (type 1), Average (3) or Paeth (4) on a row of whole S-byte pixels; `up` null on row 0.
template <uint32_t S, uint32_t type>
void UnfilterPixels(uint8_t* o, const uint8_t* x, const uint8_t* up, uint32_t rowBytes) {
    const __m128i low = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (uint32_t i = 0; i + S <= rowBytes; i += S) {
        const __m128i b = up ? LoadPixel<S>(up + i) : _mm_setzero_si128();
        __m128i predicted;
        if (type == 1) {
            predicted = a;
        } else if (type == 3) {
            predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
            const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
            const __m128i upCloser = _mm_cmplt_epi16(pb, pa);
            const __m128i best = Select(upCloser, b, a);
            const __m128i distance = _mm_min_epi16(pa, pb);
            predicted = Select(_mm_cmplt_epi16(pc, distance), c, best);
        }
        a = _mm_and_si128(_mm_add_epi16(predicted, LoadPixel<S>(x + i)), low);
        StorePixel<S>(o + i, a);
        c = b;
    }
}
#endif

// One row filter of each type over rows of S-byte steps (S = 0: the run-time stride). The
// filtered rows may lie in the same buffer as the output, at or after each row's output: every
// filtered byte is read before the output byte at its index is written, and output rows are never
// written over once finished.
template <uint32_t S>
bool UnfilterRows(uint8_t* pixels, const uint8_t* filtered, uint32_t rowBytes, uint32_t height, uint32_t rowPitch,
                  uint32_t runtimeStride) {
    const uint32_t stride = S ? S : runtimeStride;
    const uint32_t lead = stride < rowBytes ? stride : rowBytes;  // bytes without a left neighbour
#ifdef __SSE2__
    constexpr bool kLanes = S == 4 || S == 8;  // other widths are faster as scalar bytes
    const bool lanes = kLanes && rowBytes % stride == 0;
#endif
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* in = filtered + (size_t)r * (rowBytes + 1);
        const uint8_t type = in[0];
        const uint8_t* x = in + 1;
        uint8_t* o = pixels + (size_t)r * rowPitch;
        // Row 0 has an up row of zeros: Up copies, Average halves the left byte, Paeth is Sub.
        const uint8_t* up = r > 0 ? o - rowPitch : nullptr;
        uint32_t i;
#ifdef __SSE2__
        if constexpr (kLanes) {
            if (lanes && (type == 1 || type == 3 || type == 4)) {
                if (type == 1 || (type == 4 && !up))
                    UnfilterPixels<S, 1>(o, x, up, rowBytes);
                else if (type == 3)
                    UnfilterPixels<S, 3>(o, x, up, rowBytes);
                else
                    UnfilterPixels<S, 4>(o, x, up, rowBytes);
                continue;
            }
        }
#endif
        switch (type) {
        case 0:
            std::memmove(o, x, rowBytes);
            break;
        case 1:
            std::memmove(o, x, lead);
            for (i = lead; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + o[i - stride]);
            break;
        case 2:
            if (!up) {
                std::memmove(o, x, rowBytes);
                break;
            }
            for (i = 0; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + up[i]);
            break;
        case 3:
            if (!up) {
                std::memmove(o, x, lead);
                for (i = lead; i < rowBytes; ++i)
                    o[i] = (uint8_t)(x[i] + o[i - stride] / 2);
                break;
            }
            for (i = 0; i < lead; ++i)
                o[i] = (uint8_t)(x[i] + up[i] / 2);
            for (; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + ((uint32_t)o[i - stride] + up[i]) / 2);
            break;
        case 4:
            if (!up) {
                std::memmove(o, x, lead);
                for (i = lead; i < rowBytes; ++i)
                    o[i] = (uint8_t)(x[i] + o[i - stride]);
                break;
            }
            for (i = 0; i < lead; ++i)  // a = c = 0: the predictor is the up byte
                o[i] = (uint8_t)(x[i] + up[i]);
            for (; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + PaethSelect(o[i - stride], up[i], up[i - stride]));
            break;
        default:
            return false;
        }
    }
    return true;
}

}  // namespace

bool PngUnfilterRows(uint8_t* pixels, const uint8_t* filtered, uint32_t rowBytes, uint32_t height, uint32_t rowPitch,
                     uint32_t stride) {
    switch (stride) {
    case 1:
        return UnfilterRows<1>(pixels, filtered, rowBytes, height, rowPitch, 1);
    case 2:
        return UnfilterRows<2>(pixels, filtered, rowBytes, height, rowPitch, 2);
    case 3:
        return UnfilterRows<3>(pixels, filtered, rowBytes, height, rowPitch, 3);
    case 4:
        return UnfilterRows<4>(pixels, filtered, rowBytes, height, rowPitch, 4);
    case 6:
        return UnfilterRows<6>(pixels, filtered, rowBytes, height, rowPitch, 6);
    case 8:
        return UnfilterRows<8>(pixels, filtered, rowBytes, height, rowPitch, 8);
    default:
        return UnfilterRows<0>(pixels, filtered, rowBytes, height, rowPitch, stride);
    }
}

void PngExpandGrey1(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch) { ExpandGrey<1>(p, w, h, pitch); }
void PngExpandGrey2(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch) { ExpandGrey<2>(p, w, h, pitch); }
void PngExpandGrey4(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch) { ExpandGrey<4>(p, w, h, pitch); }

void PngExpandPalette1Rgb(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<1, 3>(p, w, h, pitch, e); }
void PngExpandPalette2Rgb(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<2, 3>(p, w, h, pitch, e); }
void PngExpandPalette4Rgb(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<4, 3>(p, w, h, pitch, e); }
void PngExpandPalette8Rgb(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<8, 3>(p, w, h, pitch, e); }
void PngExpandPalette1Rgba(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<1, 4>(p, w, h, pitch, e); }
void PngExpandPalette2Rgba(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<2, 4>(p, w, h, pitch, e); }
void PngExpandPalette4Rgba(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<4, 4>(p, w, h, pitch, e); }
void PngExpandPalette8Rgba(uint8_t* p, uint32_t w, uint32_t h, uint32_t pitch, const PngPaletteEntry* e) { ExpandPalette<8, 4>(p, w, h, pitch, e); }

void PngSwapSamples16(uint8_t* pixels, uint32_t, uint32_t height, uint32_t rowPitch) {
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        for (uint32_t k = 0; k < rowPitch / 2; ++k) {
            uint8_t t = row[2 * k];
            row[2 * k] = row[2 * k + 1];
            row[2 * k + 1] = t;
        }
    }
}

void PngKeyAlphaGrey8(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, uint8_t key) {
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        for (uint32_t j = width; j-- > 0;) {
            const uint8_t g = row[j];
            row[2 * j] = g;
            row[2 * j + 1] = g == key ? 0 : 255;
        }
    }
}

void PngKeyAlphaRgb8(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const uint8_t key[3]) {
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        for (uint32_t j = width; j-- > 0;) {
            const uint8_t red = row[3 * j], green = row[3 * j + 1], blue = row[3 * j + 2];
            uint8_t* out = row + (size_t)4 * j;
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = red == key[0] && green == key[1] && blue == key[2] ? 0 : 255;
        }
    }
}

void PngKeyAlphaGrey16(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, uint16_t key) {
    for (uint32_t r = 0; r < height; ++r) {
        uint16_t* row = reinterpret_cast<uint16_t*>(pixels + (size_t)r * rowPitch);
        for (uint32_t j = width; j-- > 0;) {
            const uint16_t g = row[j];
            row[2 * j] = g;
            row[2 * j + 1] = g == key ? 0 : 65535;
        }
    }
}

void PngKeyAlphaRgb16(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch, const uint16_t key[3]) {
    for (uint32_t r = 0; r < height; ++r) {
        uint16_t* row = reinterpret_cast<uint16_t*>(pixels + (size_t)r * rowPitch);
        for (uint32_t j = width; j-- > 0;) {
            const uint16_t red = row[3 * j], green = row[3 * j + 1], blue = row[3 * j + 2];
            uint16_t* out = row + (size_t)4 * j;
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = red == key[0] && green == key[1] && blue == key[2] ? 0 : 65535;
        }
    }
}
