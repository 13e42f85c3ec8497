// Reading the global log's lines in tests: the line count, the lines from a given one on, and a
// capture of the lines written after it began.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Log.h"

// Number of lines of the global log (0 without one).
inline uint32_t LogLineCount() {
    Log* log = Log::Global();
    if (!log || !log->EnterRead())
        return 0;
    const uint32_t n = log->GetLineCount();
    log->Leave();
    return n;
}

// The lines of the global log from line first on, empty lines as "".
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

// The lines the global log received after construction.
class LogCapture {
public:
    LogCapture() : first(LogLineCount()) {}
    // The lines written since construction, empty lines as "".
    std::vector<std::string> Lines() const { return LogLinesSince(first); }

private:
    uint32_t first;
};
