// Fuzz target for the DEFLATE decoder: two bytes give the output block's size, the rest is the data.
#include "core/Inflate.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t outSize = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    // Exactly the block's size on the heap, so a write or read past it is caught.
    std::vector<uint8_t> out(outSize);
    int32_t written = InflateBuffer(out.data(), outSize, data + 2, uint32_t(size - 2));
    if (written < -1 || written > int32_t(outSize))
        std::abort();
    return 0;
}
