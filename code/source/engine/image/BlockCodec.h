// Block iteration shared by the block encoders and decoders: 4 x 4 blocks in rows of
// ceil(width / 4), block row i at byte 4 x i x pitch of the stored side, offsets in size_t.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/GrFormat.h"

inline uint32_t BlockCount(uint32_t pixels) { return pixels / 4 + (pixels % 4 != 0); }

// Per-block routine: (float pixel, block bytes, stride in pixels, columns left, rows left).
typedef void (*BlockDecoder)(float* destination, const uint8_t* block, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);
typedef void (*BlockEncoder)(uint8_t* destination, const float* pixels, uint32_t stride, uint32_t columnsLeft,
                             uint32_t rowsLeft);

template <BlockDecoder decode, uint32_t N, uint32_t blockBytes>
void DecodeBlockRowsOf(float* rows, const uint8_t* source, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height) {
    const uint32_t blockRows = BlockCount(height), blockColumns = BlockCount(width);
    for (uint32_t i = 0; i < blockRows; ++i) {
        for (uint32_t j = 0; j < blockColumns; ++j) {
            decode(rows + ((size_t)4 * i * padded + (size_t)4 * j) * N,
                   source + (size_t)4 * i * pitch + (size_t)j * blockBytes, padded, width - 4 * j, height - 4 * i);
        }
    }
}

template <BlockEncoder encode, uint32_t N, uint32_t blockBytes>
void EncodeBlockRowsOf(uint8_t* destination, const float* rows, uint32_t pitch, uint32_t padded, uint32_t width,
                       uint32_t height) {
    const uint32_t blockRows = BlockCount(height), blockColumns = BlockCount(width);
    for (uint32_t i = 0; i < blockRows; ++i) {
        for (uint32_t j = 0; j < blockColumns; ++j) {
            encode(destination + (size_t)4 * i * pitch + (size_t)j * blockBytes,
                   rows + ((size_t)4 * i * padded + (size_t)4 * j) * N, padded, width - 4 * j, height - 4 * i);
        }
    }
}

inline uint32_t BlockSpan(uint32_t left) { return left < 4 ? left : 4; }

// The kernel a layout takes of a format's two: DXT1 has an RGB and an RGBA form, RGTC a one- and a
// two-channel form; any other layout has none (null).
template <typename Kernel>
Kernel BlockKernelForLayout(Kernel one, Kernel two, bool rgtc, uint32_t layout) {
    if (rgtc) {
        if (layout == kLayout_L || layout == kLayout_R)
            return one;
        if (layout == kLayout_LA || layout == kLayout_RG)
            return two;
    } else {
        if (layout == kLayout_RGB)
            return one;
        if (layout == kLayout_RGBA)
            return two;
    }
    return nullptr;
}
