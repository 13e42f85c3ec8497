// Fuzz target for the DEFLATE decoder: two bytes give the output block's size, the rest is the data,
// decoded from memory and through a cursor; both must agree.
#include "core/Inflate.h"
#include "core/MemoryStream.h"
#include "core/TextCursor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t outSize = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    uint32_t inSize = uint32_t(size - 2);
    // Exactly the block's size on the heap, so a write or read past it is caught.
    std::vector<uint8_t> out(outSize);
    int32_t written = InflateBuffer(out.data(), outSize, data + 2, inSize);
    if (written < -1 || written > int32_t(outSize))
        std::abort();

    std::vector<uint8_t> input(data + 2, data + size);  // a stream of exactly the data
    MemoryStream stream(input.data(), inSize, false);
    TextCursor cursor;
    cursor.Open(&stream);
    std::vector<uint8_t> viaCursor(outSize);
    int32_t cursorWritten = InflateFromCursor(viaCursor.data(), outSize, cursor, inSize);
    if (cursorWritten != written)
        std::abort();
    if (written > 0 && std::memcmp(out.data(), viaCursor.data(), size_t(written)) != 0)
        std::abort();
    return 0;
}
