// SysSession where a program keeps the terminal it was started from: nothing to attach, and the
// session's end arrives as SIGTERM or SIGHUP, not as a message.
#include "platform/SysSession.h"

#include <cstdio>

void SysAttachStartingConsole() {}

void SysWriteStandardOutput(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void SysSetSessionEndHandler(SysSessionEndHandler, void*) {}
