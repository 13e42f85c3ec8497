// SysSessionWin32: the console a windowed program was started from, and the session's end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/FileStream.h"
#include "core/HostFile.h"
#include "core/Log.h"
#include "platform/SysSession.h"
#include "platform/win32/Win32Platform.h"

namespace {

SysSessionEndHandler gEndHandler = nullptr;   // read and written on the main thread only
void* gEndUser = nullptr;
UINT gStartingCodePage = 0;
// The console attached, when the C library's stdout could not be reopened on it; main thread only.
HANDLE gConsoleOutput = nullptr;

// A handle the program was started with and can write through: a console, a pipe, a file. A
// windowed program started without one has none, or a console handle of a console it is not in.
bool Usable(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void RestoreCodePage() { SetConsoleOutputCP(gStartingCodePage); }

}  // namespace

void SysAttachStartingConsole() {
    const bool outMissing = !Usable(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool errMissing = !Usable(GetStdHandle(STD_ERROR_HANDLE));
    // Started from Explorer there is no console to attach to, and none is made.
    if ((!outMissing && !errMissing) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        FreeConsole();
        return;
    }
    if (outMissing) {
        SetStdHandle(STD_OUTPUT_HANDLE, console);
        // A C library may refuse to reopen a stream that had no handle at its start (wine's does,
        // for a program started by "start /wait"): the console's handle works all the same.
        if (!std::freopen("CONOUT$", "w", stdout))
            gConsoleOutput = console;
        // The log opened the standard output at static initialisation, when there was none; it
        // writes to the handle, not through the C library's stream.
        if (Log* log = Log::Global())
            log->EchoTo(SharedRef(OpenFileStream(HostStandardStreamPath(kHostStdOutput), kOpenModeWriteExisting,
                                                 4096)));
    }
    if (errMissing) {
        SetStdHandle(STD_ERROR_HANDLE, console);
        std::freopen("CONOUT$", "w", stderr);
    }
    // The engine writes UTF-8, which the console shows in its output code page: UTF-8 while the
    // program runs, the console's own again after.
    gStartingCodePage = GetConsoleOutputCP();
    if (gStartingCodePage != 0 && gStartingCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(RestoreCodePage);
}

void SysWriteStandardOutput(const char* text) {
    if (!gConsoleOutput) {
        std::fputs(text, stdout);
        std::fflush(stdout);
        return;
    }
    size_t left = std::strlen(text);
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = left > 0x10000000u ? 0x10000000u : DWORD(left);
        if (!WriteFile(gConsoleOutput, text, chunk, &written, nullptr) || written == 0)
            return;   // the console is gone: nothing more can be shown
        text += written;
        left -= written;
    }
}

void SysSetSessionEndHandler(SysSessionEndHandler handler, void* user) {
    gEndHandler = handler;
    gEndUser = handler ? user : nullptr;
}

void Win32EndSession() {
    if (gEndHandler)
        gEndHandler(gEndUser);
}
