// Helpers of the aquarium tests: JSON documents from text and files, and the global log's new lines.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "core/SharedObj.h"

#include "../support/LogCapture.h"

// The document read from text; parsed must say whether the reader accepted it.
inline JsonValue ParseJson(const std::string& text, bool* parsed = nullptr) {
    std::string copy = text;
    JsonValue doc;
    const bool ok = doc.Parse(SharedRef(new MemoryStream(copy.data(), uint32_t(copy.size()), false)));
    if (parsed)
        *parsed = ok;
    return doc;
}

// The bytes of a file of the source tree (path relative to its root); empty when unreadable.
inline std::string ReadSourceFile(const char* path) {
    std::string text;
    if (FILE* f = std::fopen((std::string(AQUASIM_SOURCE_DIR) + "/" + path).c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// True when one of the lines contains the text.
inline bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
