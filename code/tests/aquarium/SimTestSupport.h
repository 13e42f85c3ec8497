// Helpers of the aquarium tests: JSON documents from text and files, and the global log's new lines.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/JsonValue.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/SharedObj.h"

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

inline uint32_t LogLineCount() {
    Log* log = Log::Global();
    if (!log || !log->EnterRead())
        return 0;
    const uint32_t n = log->GetLineCount();
    log->Leave();
    return n;
}

// The lines written to the global log since it held first lines.
inline std::vector<std::string> LogLinesSince(uint32_t first) {
    std::vector<std::string> lines;
    Log* log = Log::Global();
    if (!log || !log->EnterRead())
        return lines;
    for (uint32_t i = first; i < log->GetLineCount(); ++i) {
        const char* line = log->GetLine(i);
        lines.push_back(line ? line : "");
    }
    log->Leave();
    return lines;
}

// True when one of the lines contains the text.
inline bool AnyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}
