// Host services on Win32: the performance counter, thread ids, Sleep, VirtualAlloc pages, module paths,
// the console's end requests.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/HostServices.h"

#include "core/host/win32/WidePath.h"

#include <atomic>
#include <cwchar>
#include <vector>

namespace {

std::atomic<PerfCounterSource> g_counterSource{nullptr};
std::atomic<int64_t> g_counterFrequency{1};

int64_t HostFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

} // namespace

int64_t PerfCounter() {
    PerfCounterSource source = g_counterSource.load(std::memory_order_acquire);
    if (source)
        return source();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

int64_t PerfFrequency() {
    return g_counterSource.load(std::memory_order_acquire) ? g_counterFrequency.load() : HostFrequency();
}

void SetPerfCounterSource(PerfCounterSource counter, int64_t frequency) {
    g_counterFrequency.store(counter ? frequency : 1);
    g_counterSource.store(counter, std::memory_order_release);
}

uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

void* PageAlloc(size_t n) {
    if (n == 0)
        return nullptr;
    return VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void PageFree(void* pages) {
    if (pages)
        VirtualFree(pages, 0, MEM_RELEASE);
}

String GetModulePath(const void* codeAddress) {
    HMODULE module = nullptr;
    if (!codeAddress || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                            static_cast<LPCWSTR>(codeAddress), &module))
        return String();
    // The UTF-16 form: the 8-bit one is in the ANSI code page, which cannot hold every folder name
    // (and is not the UTF-8 the engine reads). However long the install folder's path is: a buffer
    // that the path filled may have cut it.
    std::vector<wchar_t> buffer(256);
    for (;;) {
        DWORD n = GetModuleFileNameW(module, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return String();
        if (n < buffer.size()) {
            // A program started through the extended form "\\?\" has its path in that form: the
            // engine's paths are plain ones (the host functions make the extended form again).
            const wchar_t* path = buffer.data();
            if (n >= 8 && std::wcsncmp(path, L"\\\\?\\UNC\\", 8) == 0) {
                buffer[6] = L'\\';   // \\?\UNC\server\share becomes \\server\share
                path += 6;
                n -= 6;
            } else if (n >= 4 && std::wcsncmp(path, L"\\\\?\\", 4) == 0) {
                path += 4;
                n -= 4;
            }
            return EnginePathOf(path, int(n));
        }
        if (buffer.size() >= 32768)
            return String();
        buffer.resize(buffer.size() * 2);
    }
}

__attribute__((noinline)) String GetCallerModulePath() {
    return GetModulePath(__builtin_return_address(0));
}

namespace {

std::atomic<void (*)(int32_t)> g_endHandler{nullptr};
std::atomic<bool> g_endHeld{false};
std::atomic<bool> g_endPending{false};
std::atomic<int32_t> g_endPendingRequest{0};
std::atomic<bool> g_consoleHandlerSet{false};

// The system ends the processes of a closing console a few seconds after it asked them (5 s, and
// up to 20 s at shutdown) whatever they answer: waiting longer gains nothing.
const DWORD kProgramEndWaitMs = 10000;

int32_t RequestOf(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: return kEndRequest_Interrupt;
    case CTRL_CLOSE_EVENT: return kEndRequest_ConsoleClose;
    default: return kEndRequest_SessionEnd;
    }
}

// The console's close, log off and shutdown: the process ends as soon as the handlers return.
bool EndsProcess(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

HANDLE ProgramEndEvent() {
    static HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return ended;
}

// Runs on a thread the console starts. A request that ends the process keeps that thread until the
// program has shut down and saved on its own thread, also without a handler here (a windowed
// program's message pump takes the console's requests with a handler of its own).
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const bool ending = EndsProcess(event);
    if (!ending && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    void (*handler)(int32_t) = g_endHandler.load();
    if (g_endHeld.load()) {
        g_endPendingRequest = RequestOf(event);
        g_endPending = true;
    } else if (handler) {
        handler(RequestOf(event));
    }
    else if (!ending)
        return FALSE;
    if (ending)
        AwaitProgramEnd(kProgramEndWaitMs);
    return TRUE;
}

// The console's requests arrive on a thread that another process starts in this one. Under wine one
// of this process's threads makes it: one that waits on a kernel object when there is one, else
// whichever a signal interrupts where it stands; interrupted inside the C library's allocator (as
// the main thread is whenever the GL driver allocates) it deadlocks, and the process with it. This
// thread waits on the process's own end, so that there is always a waiting one to make it.
DWORD WINAPI WaitForRemoteThreads(void*) {
    WaitForSingleObject(GetCurrentProcess(), INFINITE);
    return 0;
}

const SIZE_T kWaitingThreadStack = 64 * 1024;

void SetConsoleHandlerOnce() {
    if (g_consoleHandlerSet.exchange(true))
        return;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    if (HANDLE waiting = CreateThread(nullptr, kWaitingThreadStack, WaitForRemoteThreads, nullptr,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr))
        CloseHandle(waiting);
}

}  // namespace

void InstallEndRequestHandler(void (*handler)(int32_t)) {
    g_endHandler = handler;
    SetConsoleHandlerOnce();
}

const char* EndRequestName(int32_t request) {
    switch (request) {
    case kEndRequest_Interrupt: return "the console's Ctrl+C";
    case kEndRequest_ConsoleClose: return "the console's close";
    case kEndRequest_SessionEnd: return "the end of the user's session";
    default: return "an end request";
    }
}

// Console events are process-wide rather than per thread: holding them holds them for all threads.
void HoldEndRequests() {
    g_endHeld = true;
    SetConsoleHandlerOnce();
}

void ReleaseEndRequests() {
    g_endHeld = false;
    if (!g_endPending.exchange(false))
        return;
    void (*handler)(int32_t) = g_endHandler.load();
    if (handler)
        handler(g_endPendingRequest.load());
    else
        ExitProcess(STATUS_CONTROL_C_EXIT);
}

void ConfirmProgramEnd() {
    HANDLE ended = ProgramEndEvent();
    if (ended)
        SetEvent(ended);
}

bool AwaitProgramEnd(uint32_t ms) {
    HANDLE ended = ProgramEndEvent();
    return ended && WaitForSingleObject(ended, ms) == WAIT_OBJECT_0;
}

namespace {

struct Watchdog {
    uint32_t ms;
    int status;
    const char* line;
};
Watchdog g_watchdog;
std::atomic<bool> g_watchdogStarted{false};

DWORD WINAPI RunWatchdog(void*) {
    Sleep(g_watchdog.ms);
    // WriteFile and TerminateProcess take no lock of the C library's or the loader's: the thread that
    // holds one may be the stuck one.
    const char* line = g_watchdog.line;
    DWORD length = 0;
    while (line && line[length])
        ++length;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (length > 0 && error && error != INVALID_HANDLE_VALUE)
        WriteFile(error, line, length, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(g_watchdog.status));
    return 0;
}

}  // namespace

void StartExitWatchdog(uint32_t ms, int status, const char* line) {
    if (g_watchdogStarted.exchange(true))
        return;
    g_watchdog = {ms, status, line};
    if (HANDLE thread = CreateThread(nullptr, 64 * 1024, RunWatchdog, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr))
        CloseHandle(thread);
    else
        g_watchdogStarted = false;
}
