// PNG pixel kernels: undoing the row filters, and widening the unfiltered samples in place (each
// row from its last pixel to its first, so no pixel's input is overwritten before it is read).
#include <cstdlib>

#include "image/DtImagePng.h"

namespace {

uint8_t Paeth(uint8_t a, uint8_t u, uint8_t c) {
    const int p = (int)a + u - c;
    const int pa = std::abs(p - a), pb = std::abs(p - u), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? u : c;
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
    for (uint32_t r = 0; r < height; ++r) {
        uint8_t* row = pixels + (size_t)r * rowPitch;
        for (uint32_t j = width; j-- > 0;) {
            float scaled = (float)SubByteSample<bits>(row, j) / (float)((1u << bits) - 1) * 255.0f + 0.5f;
            row[j] = (uint8_t)(scaled > 255.0f ? 255.0f : scaled);
        }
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
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t* in = filtered + (size_t)r * (rowBytes + 1);
        const uint8_t type = in[0];
        const uint8_t* x = in + 1;
        uint8_t* o = pixels + (size_t)r * rowPitch;
        const uint8_t* up = r > 0 ? o - rowPitch : nullptr;
        switch (type) {
        case 0:
            for (uint32_t i = 0; i < rowBytes; ++i)
                o[i] = x[i];
            break;
        case 1:
            for (uint32_t i = 0; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + (i >= stride ? o[i - stride] : 0));
            break;
        case 2:
            for (uint32_t i = 0; i < rowBytes; ++i)
                o[i] = (uint8_t)(x[i] + (up ? up[i] : 0));
            break;
        case 3:
            for (uint32_t i = 0; i < rowBytes; ++i) {
                uint32_t a = i >= stride ? o[i - stride] : 0, u = up ? up[i] : 0;
                o[i] = (uint8_t)(x[i] + (a + u) / 2);
            }
            break;
        case 4:
            for (uint32_t i = 0; i < rowBytes; ++i) {
                uint8_t a = i >= stride ? o[i - stride] : 0, u = up ? up[i] : 0;
                uint8_t c = up && i >= stride ? up[i - stride] : 0;
                o[i] = (uint8_t)(x[i] + Paeth(a, u, c));
            }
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
