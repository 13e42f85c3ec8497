// GameWindowDestroy: linked into a test build of the Windows game, it destroys the game's window on
// request without a close, as nothing but the program itself can on Windows: the window procedure
// then sees WM_DESTROY with no WM_CLOSE before it.
//
// The request is the registered message "AquasimTestDestroyWindow" posted to the game's window
// (GameEndRequest.exe destroy-window). A hook on the thread that starts the program (the one that
// makes the window and runs its messages) takes it from the queue and calls DestroyWindow on that
// thread, saying "Test hook: DestroyWindow" first on the standard output.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace {

UINT gDestroyRequest = 0;
HHOOK gHook = nullptr;

LRESULT CALLBACK OnMessageTaken(int code, WPARAM removal, LPARAM data) {
    MSG* message = reinterpret_cast<MSG*>(data);
    if (code == HC_ACTION && removal == PM_REMOVE && message && message->message == gDestroyRequest &&
        gDestroyRequest != 0 && IsWindow(message->hwnd)) {
        HWND window = message->hwnd;
        message->message = WM_NULL;   // nothing is dispatched to the window that is gone
        std::printf("Test hook: DestroyWindow\n");
        std::fflush(stdout);
        DestroyWindow(window);
    }
    return CallNextHookEx(gHook, code, removal, data);
}

struct InstallDestroyHook {
    InstallDestroyHook() {
        gDestroyRequest = RegisterWindowMessageW(L"AquasimTestDestroyWindow");
        gHook = SetWindowsHookExW(WH_GETMESSAGE, OnMessageTaken, nullptr, GetCurrentThreadId());
    }
};

const InstallDestroyHook gInstallDestroyHook;

}  // namespace
