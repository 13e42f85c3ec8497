// SysWindowWin32: the window class, window procedure, 1 ms timer, keyboard hook, pump and warning box over user32.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/HostServices.h"
#include "core/SpinLock.h"
#include "platform/win32/Win32Platform.h"

namespace {

SpinLockWord gRegistrationLock{1};
int32_t gRegistrationCount = 0;
char gClassName[16] = "";
wchar_t gClassNameW[16] = L"";
HINSTANCE gInstance = nullptr;
HHOOK gKeyboardHook = nullptr;

std::atomic<bool> gRunFlag{false};
// SysRequestQuit's request, which the pump takes when it sees it, also one made before it started.
std::atomic<bool> gQuitRequested{false};
// Windows whose native window exists; when the last one is destroyed by a close left to the
// default processing nothing could close any more, so the pump stops.
int32_t gLiveWindows = 0;
// Counts the passes over the message queue: a window ticks at most once in each.
uint32_t gPass = 1;

const uint32_t kClassNameBytes = 16;

// The module that holds this code: its instance owns the class.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ThisModule), &module))
        return nullptr;
    return module;
}

bool Deliver(SysWindow* window, WindowEvent& event) {
    SysEventCallback callback = window->state.callback;
    return callback ? callback(window, &event, window->state.user) : false;
}

// The record of a window of our class; null for other windows (the focus may be anyone's).
SysWindow* OurWindowOf(HWND hwnd) {
    char name[kClassNameBytes] = {};
    if (!hwnd || RealGetWindowClassA(hwnd, name, kClassNameBytes) == 0 || std::strncmp(name, "KRT", 3) != 0)
        return nullptr;
    return Win32WindowOf(hwnd);
}

LRESULT CALLBACK SysKeyboardHook(int code, WPARAM virtualKey, LPARAM lParam) {
    HWND focus = GetFocus();
    SysWindow* window = OurWindowOf(focus);
    BYTE keys[256];
    if (window && GetKeyboardState(keys)) {
        WindowEvent event = {};
        UINT scanCode = MapVirtualKeyW(UINT(virtualKey), MAPVK_VK_TO_VSC);
        if (keys[VK_SHIFT] & 0x80)
            event.flags |= kEventFlag_Shift;
        if (keys[VK_CONTROL] & 0x80)
            event.flags |= kEventFlag_Control;
        if (keys[VK_MENU] & 0x80)
            event.flags |= kEventFlag_Alt;
        WCHAR unit[1] = {0};
        bool released = (uint32_t(lParam) & 0x80000000u) != 0;
        if (LOWORD(virtualKey) == VK_PACKET) {
            // A Unicode packet (input methods, SendInput's Unicode events) carries its unit in the
            // high word of lParam, where a release's mark would be; the thread's key state, which
            // changes only after the hook, still shows the packet held while its release is read.
            event.character = int32_t(HIWORD(lParam));
            released = (keys[VK_PACKET] & 0x80) != 0;
        } else if (ToUnicode(UINT(virtualKey), scanCode, keys, unit, 1, 0) == 1) {
            event.character = int32_t(unit[0]);
        }
        if (event.character == 0)
            event.key = Win32EngineKeyOf(uint32_t(virtualKey));
        if (!released) {   // releases give nothing
            event.type = kEvent_KeyDown;
            if (Deliver(window, event) && code > 1)
                return 1;
        }
    }
    return CallNextHookEx(gKeyboardHook, code, virtualKey, lParam);
}

void CALLBACK SysTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
    if (SysMessageBoxDepth() != 0)
        return;  // dropped, not deferred
    SysWindow* window = Win32WindowOf(hwnd);
    // A record whose timer was cleared ticks no more, as with SDL, while the system's timer may
    // still fire.
    if (!window || window->state.timer == 0 || window->tickedPass == gPass)
        return;
    window->tickedPass = gPass;
    WindowEvent event = {};
    event.type = kEvent_Tick;
    Deliver(window, event);
}

int32_t ButtonCodeOf(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: return kKey_LeftButton;
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: return kKey_RightButton;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: return kKey_MiddleButton;
    default: return 0;
    }
}

// The native window is gone (destroyed by the default processing of a close, or by the system):
// the record stays for SysDestroyWindow, which frees it.
void Detach(SysWindow* window, HWND hwnd) {
    if (window->state.timer != 0)
        KillTimer(hwnd, 0);
    window->state.timer = 0;
    window->hwnd = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (--gLiveWindows <= 0) {
        gLiveWindows = 0;
        gRunFlag.store(false);
    }
}

LRESULT CALLBACK SysWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The client area is as small as asked: the system's smallest tracking size would hold a
    // framed window wider than a small one is made (also while it is being created).
    if (message == WM_GETMINMAXINFO) {
        LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
        return result;
    }
    SysWindow* window = Win32WindowOf(hwnd);
    if (!window)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    WindowEvent event = {};
    switch (message) {
    case WM_SIZE:
        // Receivers divide by the client size: nothing is reported while minimised or for an
        // empty client area.
        if (wParam == SIZE_MINIMIZED || LOWORD(lParam) == 0 || HIWORD(lParam) == 0)
            return DefWindowProcW(hwnd, message, wParam, lParam);
        event.type = kEvent_Resize;
        event.flags = window->state.fullscreen ? kEventFlag_Fullscreen : 0;
        break;
    case WM_KILLFOCUS: event.type = kEvent_FocusLost; break;
    case WM_CLOSE: event.type = kEvent_Close; break;
    case WM_MOUSEMOVE: {
        event.type = kEvent_MouseMove;
        TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        break;
    }
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
        SetFocus(hwnd);
        SetCapture(hwnd);
        event.type = kEvent_ButtonDown;
        break;
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
        ReleaseCapture();
        event.type = kEvent_ButtonUp;
        break;
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
        SetFocus(hwnd);
        SetCapture(hwnd);
        event.type = kEvent_DoubleClick;
        break;
    case WM_MOUSEWHEEL:
        event.type = kEvent_Wheel;
        event.wheelY = float(int16_t(HIWORD(wParam))) / 120.0f;
        break;
    case WM_MOUSEHWHEEL:
        event.type = kEvent_Wheel;
        event.wheelX = float(int16_t(HIWORD(wParam))) / 120.0f;
        break;
    case WM_MOUSELEAVE: event.type = kEvent_MouseLeave; break;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
        // The process may be ended as soon as this returns: the program shuts down and saves here.
        if (wParam)
            Win32EndSession();
        return 0;
    case WM_DESTROY:
        // Destroyed without a close that the default processing answered (the program detaches its
        // windows before it destroys them): nobody asked, and nothing more can be drawn or asked in it.
        if (!window->closing)
            SysNoteDisplayEnd(kSysDisplayEnd_WindowDestroyed, "the window was destroyed without being asked to close");
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        Detach(window, hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_SYSCOMMAND:
        // F10 or Alt pressed alone would put the window into the keyboard menu mode, a modal loop
        // in which no frame is drawn until a click ends it, though the window has no menu and F10
        // is the program's own key. Alt with a letter (Alt+Space opens the window menu) and Alt+F4
        // keep their meaning.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0)
            return 0;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK) {
        event.x = float(int16_t(LOWORD(lParam)));
        event.y = float(int16_t(HIWORD(lParam)));
        event.key = ButtonCodeOf(message);
    }
    if (Deliver(window, event))
        return 0;
    // The callback may have destroyed the window; then there is nothing left to process.
    if (!IsWindow(hwnd))
        return 0;
    // A close left to the default processing destroys the window: that end was asked.
    if (message == WM_CLOSE)
        if (SysWindow* closed = Win32WindowOf(hwnd))
            closed->closing = true;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The client rectangle (left and top 0); false for a null window or one whose native window is gone.
bool ClientRectOf(SysWindow* window, RECT& client) {
    return window && window->hwnd && GetClientRect(static_cast<HWND>(window->hwnd), &client);
}

}  // namespace

SysWindow* Win32WindowOf(void* hwnd) {
    if (!hwnd)
        return nullptr;
    return reinterpret_cast<SysWindow*>(GetWindowLongPtrW(static_cast<HWND>(hwnd), GWLP_USERDATA));
}

void Win32PumpPass() {
    ++gPass;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

int32_t SysRegisterWindowClass() {
    SpinLock lock(&gRegistrationLock);
    lock.Acquire();
    if (++gRegistrationCount == 1) {
        SysForgetDisplayEnd();   // the display serves anew until it ends
        std::snprintf(gClassName, sizeof gClassName, "KRT%08lx", static_cast<unsigned long>(clock()));
        for (uint32_t i = 0; i < kClassNameBytes; ++i)
            gClassNameW[i] = wchar_t(gClassName[i]);
        gInstance = ThisModule();
        WNDCLASSW windowClass = {};
        windowClass.style = CS_OWNDC | CS_DBLCLKS | CS_GLOBALCLASS;
        windowClass.lpfnWndProc = &SysWindowProc;
        windowClass.hInstance = gInstance;
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = gClassNameW;
        RegisterClassW(&windowClass);
        gKeyboardHook = SetWindowsHookExW(WH_KEYBOARD, &SysKeyboardHook, nullptr, GetCurrentThreadId());
    }
    return gRegistrationCount;
}

void SysUnregisterWindowClass() {
    SpinLock lock(&gRegistrationLock);
    lock.Acquire();
    if (gRegistrationCount <= 0)
        return;
    if (--gRegistrationCount == 0) {
        if (gKeyboardHook)
            UnhookWindowsHookEx(gKeyboardHook);
        gKeyboardHook = nullptr;
        UnregisterClassW(gClassNameW, gInstance);
        gClassName[0] = 0;
        gClassNameW[0] = 0;
    }
}

String SysWindowClassName() {
    SpinLock lock(&gRegistrationLock);
    lock.Acquire();
    return String(gClassName);
}

SysWindow* SysCreateWindow(SysEventCallback callback, uint32_t width, uint32_t height, uint64_t user) {
    SysRegisterWindowClass();
    // The outer size is worked out from twice the client size, which must stay a valid extent.
    if (width > 0x3FFFFFFF || height > 0x3FFFFFFF)
        return nullptr;
    // A window larger than the screen's work area opens at the largest size of its shape that fits.
    const SysWindowPlacement place = Win32PlaceNewWindow(width, height, WS_OVERLAPPEDWINDOW, WS_EX_NOPARENTNOTIFY);
    width = place.width, height = place.height;
    HWND hwnd = CreateWindowExW(WS_EX_NOPARENTNOTIFY, gClassNameW, gClassNameW, WS_OVERLAPPEDWINDOW, place.left,
                                place.top, int(width), int(height), nullptr, nullptr, gInstance, nullptr);
    if (!hwnd)
        return nullptr;
    SysWindow* window = new SysWindow();
    window->hwnd = hwnd;
    RECT client, outer;
    if (GetClientRect(hwnd, &client) && GetWindowRect(hwnd, &outer))
        MoveWindow(hwnd, outer.left, outer.top, int(2 * width) - client.right, int(2 * height) - client.bottom, FALSE);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    window->state.callback = callback;
    window->state.user = user;
    window->state.timer = SetTimer(hwnd, 0, 1, &SysTimerProc);
    window->state.fullscreen = false;
    ++gLiveWindows;
    ShowWindow(hwnd, SW_SHOW);
    return window;
}

bool Win32RecreateWindow(SysWindow* window) {
    HWND old = window ? static_cast<HWND>(window->hwnd) : nullptr;
    RECT outer;
    if (!old || !GetWindowRect(old, &outer))
        return false;
    LONG style = GetWindowLongW(old, GWL_STYLE);
    wchar_t title[256] = L"";
    GetWindowTextW(old, title, 256);
    HWND hwnd = CreateWindowExW(GetWindowLongW(old, GWL_EXSTYLE), gClassNameW, title, DWORD(style) & ~WS_VISIBLE,
                                outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                nullptr, gInstance, nullptr);
    if (!hwnd)
        return false;
    // Creation holds a framed window to the system's smallest tracking size; a move does not, and
    // the client area comes out as the old one's.
    RECT oldClient, newClient;
    MoveWindow(hwnd, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top, FALSE);
    if (GetClientRect(old, &oldClient) && GetClientRect(hwnd, &newClient))
        MoveWindow(hwnd, outer.left, outer.top, outer.right - outer.left + oldClient.right - newClient.right,
                   outer.bottom - outer.top + oldClient.bottom - newClient.bottom, FALSE);
    // Detached first, as in SysDestroyWindow: the window lives on in the new native window.
    if (window->state.timer != 0)
        KillTimer(old, 0);
    SetWindowLongPtrW(old, GWLP_USERDATA, 0);
    DestroyWindow(old);
    window->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    if (window->state.timer != 0)
        window->state.timer = SetTimer(hwnd, 0, 1, &SysTimerProc);
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return true;
}

void SysDestroyWindow(SysWindow* window) {
    if (window) {
        HWND hwnd = static_cast<HWND>(window->hwnd);
        if (hwnd) {
            if (window->state.timer != 0)
                KillTimer(hwnd, 0);
            // Detached first: destroying on purpose does not stop the pump.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            --gLiveWindows;
            DestroyWindow(hwnd);
        }
        delete window;
    }
    SysUnregisterWindowClass();
}

SysWindowState* SysGetWindowState(SysWindow* window) {
    return window ? &window->state : nullptr;
}

uint32_t SysWindowWidth(SysWindow* window) {
    RECT client;
    return ClientRectOf(window, client) ? uint32_t(client.right) : 0;
}

uint32_t SysWindowHeight(SysWindow* window) {
    RECT client;
    return ClientRectOf(window, client) ? uint32_t(client.bottom) : 0;
}

void SysWindowRect(SysWindow* window, int32_t rect[4]) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    RECT client;
    if (!ClientRectOf(window, client))
        return;
    POINT origin = {0, 0};
    ClientToScreen(static_cast<HWND>(window->hwnd), &origin);
    rect[0] = origin.x, rect[1] = origin.y;
    rect[2] = origin.x + client.right, rect[3] = origin.y + client.bottom;
}

namespace {

// The console's Ctrl+C and Ctrl+Break end the pump as a close would, so the program still shuts down
// and saves (as SIGINT does on other hosts) instead of being ended where it stands. The pump's return
// is the program's shutdown, so the handler stays from the first pump on: a Ctrl+C during the
// shutdown's save finds it and is taken, where the system's default would end the process in the
// middle of the save. Its close, log off and shutdown end the process as soon as the handlers
// return: this thread then waits until the main thread has shut down and saved.
std::atomic<bool> gConsoleHandlerSet{false};
const uint32_t kConsoleEndWaitMs = 10000;   // the system ends the process after 5 s (20 s at shutdown)

BOOL WINAPI QuitOnConsoleBreak(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        gRunFlag.store(false);
        return TRUE;
    }
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    gRunFlag.store(false);
    AwaitProgramEnd(kConsoleEndWaitMs);
    return TRUE;
}

// The run flag, cleared by a quit request and for good by the display's end.
bool Running() {
    if (gQuitRequested.exchange(false))
        gRunFlag.store(false);
    return gRunFlag.load() && SysDisplayEnded() == kSysDisplayEnd_None;
}

}  // namespace

void SysPumpMessages() {
    gRunFlag.store(true);
    // Never removed: removal waits for handlers that may be waiting for this thread's save.
    if (!gConsoleHandlerSet.exchange(true))
        SetConsoleCtrlHandler(QuitOnConsoleBreak, TRUE);
    if (!Running())
        return;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            if (!Running())
                return;
        }
        ++gPass;
        if (!Running())
            return;
    }
}

void SysQuit() {
    gRunFlag.store(false);
}

void SysRequestQuit() {
    gQuitRequested.store(true);
}

namespace {

// The engine's texts are UTF-8, which the ANSI forms would read in the user's code page; a text
// that is not UTF-8 comes out as the code page reads it, as before.
std::wstring WideText(const char* text) {
    int bytes = int(std::strlen(text));
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, bytes, nullptr, 0);
    UINT codePage = CP_UTF8;
    if (n <= 0 && bytes > 0) {
        codePage = CP_ACP;
        n = MultiByteToWideChar(codePage, 0, text, bytes, nullptr, 0);
    }
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, text, bytes, &wide[0], n);
    return wide;
}

}  // namespace

namespace {

BOOL CALLBACK FindOwner(HWND hwnd, LPARAM found) {
    if (!IsWindowVisible(hwnd) || !OurWindowOf(hwnd))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// The program's window on this thread, which owns its boxes: when a box closes the system gives the
// activation back to its owner, where a box without one leaves no window active. Null when the
// thread has none; the box is then modal to all of the thread's windows.
HWND BoxOwner() {
    HWND owner = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindOwner, reinterpret_cast<LPARAM>(&owner));
    return owner;
}

UINT BoxModality(HWND owner) { return owner ? MB_APPLMODAL : MB_TASKMODAL; }

}  // namespace

bool SysShowNativeWarningBox(const char* caption, const char* text) {
    HWND owner = BoxOwner();
    return MessageBoxW(owner, WideText(text).c_str(), WideText(caption).c_str(),
                       BoxModality(owner) | MB_ICONWARNING | MB_OKCANCEL) == IDOK;
}

// MessageBoxW cannot label its buttons: they read Yes and No, which the question's text is worded for.
// No is the default, so that Return alone loses nothing.
bool SysShowNativeQuestionBox(const char* caption, const char* text, const char*, const char*) {
    HWND owner = BoxOwner();
    return MessageBoxW(owner, WideText(text).c_str(), WideText(caption).c_str(),
                       BoxModality(owner) | MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}
