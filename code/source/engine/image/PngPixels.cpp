// PNG pixel kernels: undoing the row filters, and widening the unfiltered samples in place (each
// row from its last pixel to its first, so no pixel's input is overwritten before it is read).
#include <cstdlib>
#include <cstring>

#include "image/DtImagePng.h"

namespace {

// The predictor nearest to a + u - c, ties to a, then u: |p - a| = |u - c| and so on, picked by
// strict comparisons so that ties keep the earlier candidate.
inline uint8_t Paeth(uint8_t a, uint8_t u, uint8_t c) {
    int pa = std::abs((int)u - c), pb = std::abs((int)a - c), pc = std::abs((int)a + u - 2 * c);
    uint8_t best = a;
    if (pb < pa) {
        pa = pb;
        best = u;
    }
    return pc < pa ? c : best;
}

// Sample j of a row of `bits`-bit samples, most significant bits first.
template <uint32_t bits>
uint32_t SubByteSample(const uint8_t* row, uint32_t j) {
    const uint32_t perByte = 8 / bits;
    const uint32_t shift = 8 - bits * (j % perByte + 1);
    return (row[j / perByte] >> shift) & ((1u << bits) - 1);
}

template <uint32_t bits>
void ExpandGrey(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch) {
    uint8_t levels[1u << bits];  // v / (2^bits - 1) x 255 + 0.5 in single precision, truncated
    for (uint32_t v = 0; v < (1u << bits); ++v) {
        float scaled = (float)v / (float)((1u << bits) - 1) * 255.0f + 0.5f;
        levels[v] = (uint8_t)(scaled > 255.0f ? 255.0f : scaled);
    }
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        for (uint32_t j = width; j-- > 0;)
            row[j] = levels[SubByteSample<bits>(row, j)];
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

}  // namespace

bool PngUnfilterRows(uint8_t* pixels, const uint8_t* filtered, uint32_t rowBytes, uint32_t height, uint32_t rowPitch,
                     uint32_t stride) {
    const uint32_t lead = stride < rowBytes ? stride : rowBytes;  // bytes without a left neighbour
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* in = filtered + (size_t)r * (rowBytes + 1);
        const uint8_t type = in[0];
        const uint8_t* x = in + 1;
        uint8_t* o = pixels + (size_t)r * rowPitch;
        // Row 0 has an up row of zeros: Up copies, Average halves the left byte, Paeth is Sub.
        const uint8_t* up = r > 0 ? o - rowPitch : nullptr;
        uint32_t i;
        switch (type) {
        case 0:
            std::memcpy(o, x, rowBytes);
            break;
        case 1:
            std::memcpy(o, x, lead);
            for (i = lead; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + o[i - stride]);
            break;
        case 2:
            if (!up) {
                std::memcpy(o, x, rowBytes);
                break;
            }
            for (i = 0; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + up[i]);
            break;
        case 3:
            if (!up) {
                std::memcpy(o, x, lead);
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
                std::memcpy(o, x, lead);
                for (i = lead; i < rowBytes; ++i)
                    o[i] = (uint8_t)(x[i] + o[i - stride]);
                break;
            }
            for (i = 0; i < lead; ++i)  // a = c = 0: the predictor is the up byte
                o[i] = (uint8_t)(x[i] + up[i]);
            for (; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + Paeth(o[i - stride], up[i], up[i - stride]));
            break;
        default:
            return false;
        }
    }
    return true;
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
