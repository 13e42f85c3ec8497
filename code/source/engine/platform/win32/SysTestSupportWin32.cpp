// SysTestSupportWin32: what tests feed the Win32 backend: posted window messages, keys sent as input, clipboard text.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/Array.h"
#include "platform/SysClipboard.h"
#include "platform/SysRegistry.h"
#include "platform/SysTestSupport.h"
#include "platform/win32/Win32Platform.h"

namespace {

// Posted, so the message arrives at the next pump pass as the system's own would; nothing for a
// window without its native window.
void Post(SysWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && window->hwnd)
        PostMessageW(static_cast<HWND>(window->hwnd), message, wParam, lParam);
}

LPARAM PointOf(int32_t x, int32_t y) {
    return LPARAM(MAKELONG(uint16_t(int16_t(x)), uint16_t(int16_t(y))));
}

struct NamedKey {
    const char* name;
    WORD virtualKey;
};

const NamedKey kNamedKeys[] = {
    {"Space", VK_SPACE}, {"Return", VK_RETURN}, {"Backspace", VK_BACK}, {"Tab", VK_TAB}, {"Escape", VK_ESCAPE},
    {"Delete", VK_DELETE}, {"Insert", VK_INSERT}, {"Home", VK_HOME}, {"End", VK_END}, {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT}, {"Left", VK_LEFT}, {"Right", VK_RIGHT}, {"Up", VK_UP}, {"Down", VK_DOWN},
    {"Left Shift", VK_SHIFT}, {"Right Shift", VK_SHIFT}, {"Left Ctrl", VK_CONTROL}, {"Right Ctrl", VK_CONTROL},
    {"Left Alt", VK_MENU}, {"Right Alt", VK_MENU}, {"CapsLock", VK_CAPITAL}, {"Numlock", VK_NUMLOCK},
    {"Left GUI", VK_LWIN},
};

// The virtual key of a key name: a letter or digit, "F1" to "F12", or a name of the table; 0 if none.
WORD VirtualKeyOf(const char* name) {
    if (!name || !name[0])
        return 0;
    if (!name[1] && std::isalnum(static_cast<unsigned char>(name[0])))
        return WORD(std::toupper(static_cast<unsigned char>(name[0])));
    if ((name[0] == 'F' || name[0] == 'f') && std::isdigit(static_cast<unsigned char>(name[1]))) {
        int number = name[1] - '0';
        if (std::isdigit(static_cast<unsigned char>(name[2])) && !name[3])
            number = number * 10 + (name[2] - '0');
        else if (name[2])
            return 0;
        return number >= 1 && number <= 12 ? WORD(VK_F1 + number - 1) : 0;
    }
    for (const NamedKey& key : kNamedKeys)
        if (std::strcmp(key.name, name) == 0)
            return key.virtualKey;
    return 0;
}

void SendKey(WORD virtualKey, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.wScan = WORD(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

// The system's own pointer to a point inside the window's client area; a point outside stays a
// posted message only, as a captured pointer's would be.
void MoveSystemPointer(SysWindow* window, int32_t x, int32_t y) {
    HWND hwnd = window ? static_cast<HWND>(window->hwnd) : nullptr;
    RECT client;
    if (!hwnd || !GetClientRect(hwnd, &client) || x < 0 || y < 0 || x >= client.right || y >= client.bottom)
        return;
    POINT at = {x, y};
    if (ClientToScreen(hwnd, &at))
        SetCursorPos(at.x, at.y);
}

// A character typed as a Unicode packet, pressed and released: no key of the layout is involved.
void SendUnit(uint16_t unit) {
    INPUT input[2] = {};
    for (int i = 0; i < 2; ++i) {
        input[i].type = INPUT_KEYBOARD;
        input[i].ki.wScan = unit;
        input[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
    }
    SendInput(2, input, sizeof input[0]);
}

// True when the key with the modifiers types the unit in the keyboard layout in use.
bool LayoutTypes(WORD key, uint32_t modifiers, uint16_t unit) {
    SHORT scan = VkKeyScanW(wchar_t(unit));   // low byte the key, high byte shift 1, control 2, alt 4
    return scan != -1 && LOBYTE(scan) == key && (HIBYTE(scan) & 7u) == (modifiers & 7u);
}

}  // namespace

void SysTestPumpPass() {
    Win32PumpPass();
}

void SysTestPostClose(SysWindow* window) { Post(window, WM_CLOSE, 0, 0); }

void SysTestPostResize(SysWindow* window, int32_t width, int32_t height) {
    Post(window, WM_SIZE, SIZE_RESTORED, PointOf(width, height));
}

void SysTestPostMinimize(SysWindow* window, bool restored) {
    if (restored)
        Post(window, WM_SIZE, SIZE_RESTORED, PointOf(int32_t(SysWindowWidth(window)), int32_t(SysWindowHeight(window))));
    else
        Post(window, WM_SIZE, SIZE_MINIMIZED, 0);
}

void SysTestPostLeave(SysWindow* window) { Post(window, WM_MOUSELEAVE, 0, 0); }

void SysTestPostFocusLost(SysWindow* window) { Post(window, WM_KILLFOCUS, 0, 0); }

// The system's own pointer goes there too: left where it was, outside a small window, it would
// have the window report a leave between a posted press and its release.
void SysTestPostMotion(SysWindow* window, int32_t x, int32_t y) {
    MoveSystemPointer(window, x, y);
    Post(window, WM_MOUSEMOVE, 0, PointOf(x, y));
}

void SysTestPostButton(SysWindow* window, int32_t button, bool down, int32_t x, int32_t y) {
    MoveSystemPointer(window, x, y);
    UINT message = 0;
    switch (button) {
    case 1: message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case 2: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case 3: message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    default: return;
    }
    Post(window, message, 0, PointOf(x, y));
}

// Real input, so the system judges double clicks as it does a user's: by the time stamps of the
// presses, whenever the pump reads them.
void SysTestPostButtonBefore(SysWindow* window, int32_t button, bool down, int32_t x, int32_t y, uint32_t ageMs) {
    HWND hwnd = window ? static_cast<HWND>(window->hwnd) : nullptr;
    POINT at = {x, y};
    if (!hwnd || !ClientToScreen(hwnd, &at))
        return;
    DWORD flags = 0;
    switch (button) {
    case 1: flags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
    case 2: flags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
    case 3: flags = down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
    default: return;
    }
    SetCursorPos(at.x, at.y);
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    input.mi.time = GetTickCount() - ageMs;   // 0 would stand for now, which it is near anyway
    SendInput(1, &input, sizeof input);
}

void SysTestParkPointer() {
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
}

// The system reports wheels in the hardware's sense, so the desktop's setting does not enter.
void SysTestPostWheel(SysWindow* window, float x, float y, bool) {
    if (y != 0.0f)
        Post(window, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(int16_t(y * 120.0f))), 0);
    if (x != 0.0f)
        Post(window, WM_MOUSEHWHEEL, MAKEWPARAM(0, uint16_t(int16_t(x * 120.0f))), 0);
}

// Keys go through the system's input, where the keyboard hook sees them; they reach the window
// that has the keyboard focus. The key goes down and stays held when the layout types the text
// with it (or there is none); other text is typed unit by unit as Unicode packets in its place,
// whatever the layout. The modifier keys are pressed around it and give their own key events; a
// modifier key pressed with its own bit stays held, as the key itself does.
void SysTestPostKey(SysWindow*, const char* keyName, uint32_t modifiers, const char* text, bool) {
    WORD key = VirtualKeyOf(keyName);
    if (key == 0)
        return;
    Array<uint16_t> units;   // the text's units and their terminator
    if (text)
        Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), units);
    const uint32_t count = units.Count() > 0 ? units.Count() - 1 : 0;
    const WORD modifierKeys[3] = {VK_SHIFT, VK_CONTROL, VK_MENU};
    for (int i = 0; i < 3; ++i)
        if ((modifiers & (1u << i)) && modifierKeys[i] != key)
            SendKey(modifierKeys[i], true);
    if (count == 0 || (count == 1 && LayoutTypes(key, modifiers, units[0]))) {
        SendKey(key, true);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            SendUnit(units[i]);
    }
    for (int i = 2; i >= 0; --i)
        if ((modifiers & (1u << i)) && modifierKeys[i] != key)
            SendKey(modifierKeys[i], false);
}

void SysTestPostKeyUp(SysWindow*, const char* keyName) {
    WORD key = VirtualKeyOf(keyName);
    if (key != 0)
        SendKey(key, false);
}

void SysTestSetClipboardText(const char* text) {
    // Data is set only by a clipboard opened for a window: a hidden message-only one serves.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!OpenClipboard(owner)) {
        if (owner)
            DestroyWindow(owner);
        return;
    }
    EmptyClipboard();
    if (text && text[0]) {
        Array<uint16_t> units;
        Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), units);
        SIZE_T bytes = SIZE_T(units.Count()) * 2;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        void* target = block ? GlobalLock(block) : nullptr;
        if (target) {
            std::memcpy(target, units.Data(), bytes);
            GlobalUnlock(block);
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        } else if (block) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
    if (owner)
        DestroyWindow(owner);
}

namespace {

// The identifier's key path under HKEY_CURRENT_USER in UTF-16 units; false when the key cannot open.
bool KeyPathOf(const char* identifier, Array<uint16_t>& units) {
    std::string maker, product;
    if (!SysRegistryKeyParts(identifier, maker, product))
        return false;
    const std::string path = "Software\\" + maker + "\\" + product;
    Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(path.c_str()), uint32_t(path.size()), units);
    return true;
}

}  // namespace

void SysTestRemoveRegistryKey(const char* identifier) {
    Array<uint16_t> path;
    if (KeyPathOf(identifier, path))
        RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.Data()));
}

bool SysTestPutRegistryValue(const char* identifier, const char* name, uint32_t type, const void* bytes,
                             uint32_t size) {
    Array<uint16_t> path, valueName;
    if (!name || !KeyPathOf(identifier, path))
        return false;
    Utf8ToUtf16Units(reinterpret_cast<const uint8_t*>(name), uint32_t(std::strlen(name)), valueName);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(path.Data()), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool stored = RegSetValueExW(key, reinterpret_cast<const wchar_t*>(valueName.Data()), 0, DWORD(type),
                                       static_cast<const BYTE*>(bytes), DWORD(size)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return stored;
}

void SysTestResizeWindow(SysWindow* window, int32_t width, int32_t height) {
    HWND hwnd = window ? static_cast<HWND>(window->hwnd) : nullptr;
    RECT outer, client;
    if (!hwnd || !GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client))
        return;
    // The frame keeps its size: the outer size grows by what the client area should gain.
    MoveWindow(hwnd, outer.left, outer.top, outer.right - outer.left + width - client.right,
               outer.bottom - outer.top + height - client.bottom, FALSE);
}

bool SysTestGlContextCurrent() {
    return wglGetCurrentContext() != nullptr;
}

int32_t SysTestGlSwapInterval() {
    typedef int(WINAPI * GetSwapIntervalProc)();
    GetSwapIntervalProc get =
        reinterpret_cast<GetSwapIntervalProc>(reinterpret_cast<void*>(wglGetProcAddress("wglGetSwapIntervalEXT")));
    return get ? get() : -1;
}

size_t SysTestThreadStackSize() {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);   // the whole reservation, not what is committed
    return size_t(high - low);
}

void* SysTestReserveMemory(size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
}

bool SysTestCommitMemory(void* at, size_t bytes) {
    return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void SysTestReleaseMemory(void* block, size_t) {
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

namespace {

void (*gBoxSeen)(const char*, const char*) = nullptr;
HHOOK gBoxHook = nullptr;

// A window's text in UTF-8.
std::string Utf8TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring wide(size_t(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &wide[0], length + 1);
    wide.resize(size_t(got > 0 ? got : 0));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &text[0], bytes, nullptr, nullptr);
    return text;
}

// The box's text is its static control that has one (the other holds the icon).
BOOL CALLBACK FindBoxText(HWND child, LPARAM found) {
    wchar_t name[16];
    if (GetClassNameW(child, name, 16) && lstrcmpiW(name, L"Static") == 0 && GetWindowTextLengthW(child) > 0) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

// The system's box is a dialog of its own class; its texts are in place, and the buttons it does not
// use gone, once it has handled its WM_INITDIALOG.
LRESULT CALLBACK AnswerBox(int code, WPARAM wParam, LPARAM lParam) {
    const CWPRETSTRUCT* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    wchar_t name[16];
    if (code == HC_ACTION && gBoxSeen && sent->message == WM_INITDIALOG && GetClassNameW(sent->hwnd, name, 16) &&
        lstrcmpW(name, L"#32770") == 0) {
        HWND text = nullptr;
        EnumChildWindows(sent->hwnd, FindBoxText, reinterpret_cast<LPARAM>(&text));
        gBoxSeen(Utf8TextOf(sent->hwnd).c_str(), text ? Utf8TextOf(text).c_str() : "");
        const int answer = GetDlgItem(sent->hwnd, IDCANCEL) ? IDCANCEL : IDNO;
        PostMessageW(sent->hwnd, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

bool SysTestAnswerBoxes(void (*seen)(const char* caption, const char* text)) {
    if (gBoxHook)
        UnhookWindowsHookEx(gBoxHook);
    gBoxHook = seen ? SetWindowsHookExW(WH_CALLWNDPROCRET, AnswerBox, nullptr, GetCurrentThreadId()) : nullptr;
    gBoxSeen = gBoxHook ? seen : nullptr;
    return gBoxHook != nullptr;
}
