// ToolLog: what the developer tools quote of the engine's log.
#pragma once

#include <string>

#include "core/Log.h"

// The text of the engine log's last error line, or "no error was logged" when it holds none
// (the tools keep the log in memory only, so a failure they report quotes its reason from here).
inline std::string LastLogError() {
    std::string text = "no error was logged";
    Log* log = Log::Global();
    if (!log || !log->EnterRead())
        return text;
    for (uint32_t n = log->GetLineCount(); n > 0; --n)
        if (log->GetLevel(n - 1) >= kLogError) {
            const char* line = log->GetLine(n - 1);
            text = line ? line : "";
            break;
        }
    log->Leave();
    return text;
}
