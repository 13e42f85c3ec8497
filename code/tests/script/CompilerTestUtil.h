// Helpers for compiler tests: script text as a stream, tokens as ids, strings as std::string.
#pragma once
#include "core/MemoryStream.h"
#include "core/String.h"

#include <cstdlib>
#include <cstring>
#include <string>

// A memory stream owning a copy of the text (NUL bytes included).
inline SharedRef TextStream(const std::string& text) {
    void* block = std::malloc(text.size() + 1);
    std::memcpy(block, text.data(), text.size());
    return SharedRef(new MemoryStream(block, uint32_t(text.size()), true));
}

// An engine string as a standard string (NUL bytes included).
inline std::string Std(const String& s) {
    return std::string(s.Data(), s.Length());
}
