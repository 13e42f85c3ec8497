// Reads the lines that the global log received after a capture began.
#pragma once
#include "core/Log.h"

#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() : start(Count()) {}
    // The lines written since construction, empty lines as "".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        Log* log = Log::Global();
        if (!log || !log->EnterRead())
            return lines;
        for (uint32_t i = start; i < log->GetLineCount(); ++i) {
            const char* line = log->GetLine(i);
            lines.push_back(line ? line : "");
        }
        log->Leave();
        return lines;
    }

private:
    static uint32_t Count() {
        Log* log = Log::Global();
        if (!log || !log->EnterRead())
            return 0;
        uint32_t n = log->GetLineCount();
        log->Leave();
        return n;
    }
    uint32_t start;
};
