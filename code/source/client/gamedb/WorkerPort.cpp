// WorkerPort: the link to the worker and the names of image cache files.
#include "gamedb/WorkerPort.h"

GameWorkerPort* g_workerPort = nullptr;
uint32_t g_awaitedRequest = 0;

bool IsCacheablePid(StringView pid) {
    const uint32_t n = pid.Length();
    if (n == 0)
        return false;
    const char* text = pid.Chars();
    for (uint32_t i = 0; i < n; ++i) {
        // The unsigned cast lets bytes of 128 and above, such as UTF-8 text, pass instead of
        // comparing as negative control codes.
        const uint8_t c = uint8_t(text[i]);
        if (c < 32 || c == 127 || c == '/' || c == '\\')
            return false;
        // Single dots pass: "a.b" is accepted, "a..b" refused. The bound keeps the look-ahead
        // inside the pid.
        if (c == '.' && i + 1 < n && text[i + 1] == '.')
            return false;
    }
    return true;
}

String ImageCachePath(StringView pid) {
    String path("/repo/images/cache/");
    path.AppendBytes(pid.Chars(), pid.Length());
    path.AppendCString(".yt");
    return path;
}
