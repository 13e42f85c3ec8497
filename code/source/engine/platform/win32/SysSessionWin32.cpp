// SysSessionWin32: the console a windowed program was started from, and the session's end.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "core/FileStream.h"
#include "core/HostFile.h"
#include "core/Log.h"
#include "platform/SysSession.h"
#include "platform/win32/Win32Platform.h"

namespace {

SysSessionEndHandler gEndHandler = nullptr;   // read and written on the main thread only
void* gEndUser = nullptr;
UINT gStartingCodePage = 0;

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
        if (!std::freopen("CONOUT$", "w", stdout))
            return;
        // The log opened the standard output at static initialisation, when there was none.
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

void SysSetSessionEndHandler(SysSessionEndHandler handler, void* user) {
    gEndHandler = handler;
    gEndUser = handler ? user : nullptr;
}

void Win32EndSession() {
    if (gEndHandler)
        gEndHandler(gEndUser);
}
