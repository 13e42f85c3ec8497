// FuzzByteReader: a fuzz input read front to back as bytes, little-endian words and floats, with
// zeros once it runs out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzByteReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // The next byte, 0 past the end.
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    // The next four bytes as a little-endian word.
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w |= uint32_t(Byte()) << (8 * i);
        return w;
    }
    // The next word's bits as a float (any bits: NaNs and infinities included).
    float Float() {
        const uint32_t w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // Whether every byte was read.
    bool Done() const { return at >= size; }
};
