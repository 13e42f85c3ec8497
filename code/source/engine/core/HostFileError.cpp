// HostFileError: the calling thread's last failure of a host file call, as errno is for C.
#include "core/HostFile.h"

#include <cstring>

namespace {
// Plain data: a thread's record needs no destructor, so it costs nothing at the thread's exit.
thread_local HostFileError tLastError = {HostFileFault::kNone, {0}};
}  // namespace

HostFileError LastHostFileError() { return tLastError; }

void ClearHostFileError() {
    tLastError.fault = HostFileFault::kNone;
    tLastError.text[0] = 0;
}

void AppendHostFileWords(String& text, const HostFileError& error) {
    if (!error.text[0])
        return;
    text.AppendCString(" (");
    text.AppendCString(error.text);
    text.AppendChar(')');
}

void SetHostFileError(HostFileFault fault, const char* text) {
    tLastError.fault = fault;
    size_t n = text ? std::strlen(text) : 0;
    if (n >= sizeof tLastError.text) {
        n = sizeof tLastError.text - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;   // never half a UTF-8 character
    }
    if (n)
        std::memcpy(tLastError.text, text, n);
    tLastError.text[n] = 0;
}
