// NativeBoxAnswer on Windows: the box is the dialog (class "#32770") MessageBox makes on the calling
// thread; its buttons are pressed through the dialog's own command, as a click on them sends it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "NativeBoxAnswer.h"

namespace {

// How long a watch waits for its box at most: a box that never shows fails the test's own checks.
const int kWatchLimitMs = 60000;
const int kPollMs = 10;

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    char name[16] = {};
    if (IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, "#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

struct NativeBoxAnswer::Watch {
    DWORD thread = 0;
    bool yes = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> answered{false};
    std::atomic<HWND> owner{nullptr};
    std::thread watcher;

    void Run() {
        for (int waited = 0; waited < kWatchLimitMs && !stop.load(); waited += kPollMs) {
            HWND box = nullptr;
            EnumThreadWindows(thread, FindBox, reinterpret_cast<LPARAM>(&box));
            if (box) {
                owner.store(GetWindow(box, GW_OWNER));
                const WORD button = yes ? IDYES : IDNO;
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(box, button)));
                answered.store(true);
                return;
            }
            Sleep(kPollMs);
        }
    }
};

NativeBoxAnswer::NativeBoxAnswer(bool yes) : watch(new Watch) {
    watch->thread = GetCurrentThreadId();
    watch->yes = yes;
    watch->watcher = std::thread([this] { watch->Run(); });
}

NativeBoxAnswer::~NativeBoxAnswer() {
    watch->stop.store(true);
    watch->watcher.join();
    delete watch;
}

bool NativeBoxAnswer::Answered() const { return watch->answered.load(); }

void* NativeBoxAnswer::Owner() const { return watch->owner.load(); }

void* ActiveNativeWindow() { return GetActiveWindow(); }
