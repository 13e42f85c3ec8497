// A memory stream over an owned copy of one fuzz input.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/MemoryStream.h"

// The copy is exactly as long as the input, so the sanitizer catches a read past its end.
inline SharedRef StreamOf(const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    return SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true));
}
