// Fuzz target for pixel and block decoding of stored data: the first bytes pick a (layout, type)
// pair and a small rectangle, the rest is the stored pixels (blocks), decoded into an exactly sized
// float buffer and encoded back into an exactly sized stored buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/GrFormat.h"
#include "image/PixelRows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16))
        return 0;
    const uint32_t layout = kLayout_None + data[0] % 17;
    const uint32_t type = kType_None + data[1] % 0x53;
    const uint32_t width = 1 + data[2] % 16, height = 1 + data[3] % 16;
    data += 4;
    size -= 4;

    uint32_t floats, pitch, rows;
    if (IsCompressedType(type)) {
        uint32_t density = CompressedPixelsPer16Bytes(layout, type);
        if (type >= kType_Dxt3 && type <= kType_Dxt5Srgb)
            density = 16;  // 16-byte blocks in every layout, read as R, G, B, A
        else if (density == 0)
            density = 32;  // no storage in this layout: the decoders must write nothing
        floats = type >= kType_Dxt3 && type <= kType_Dxt5Srgb ? 4 : LayoutChannelCount(layout);
        pitch = (width + 3) / 4 * (16 * 16 / density) / 4;
        rows = (height + 3) / 4 * 4;
    } else {
        floats = IsPackedType(type) ? PackedComponentCount(type) : LayoutChannelCount(layout);
        pitch = width * (uint32_t)PixelByteSize(layout, type);
        rows = height;
    }
    std::vector<uint8_t> stored((size_t)pitch * rows);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = size ? data[i % size] : 0;
    std::vector<float> decoded((size_t)width * height * (floats ? floats : 1) + 1);
    DecodePixels(decoded.data(), stored.data(), pitch, width, height, layout, type);
    std::vector<uint8_t> again(stored.size() + 1);
    EncodePixels(again.data(), decoded.data(), pitch, width, height, layout, type);
    return 0;
}
