// GameEndRequest: asks the running Windows game (aquasim.exe) to end as the system would, for tests
// under wine: the end of the user's session sent to its window, or a console event run on a new
// thread of its process at the console's control routine (how the system delivers them).
//
// Usage: GameEndRequest.exe session|console-close|ctrl-c|ctrl-break|destroy-window|running
//   session        WM_QUERYENDSESSION, then WM_ENDSESSION (TRUE, ENDSESSION_LOGOFF), to the game's
//                  window; once the message has returned the game's process is ended.
//   destroy-window the registered message "AquasimTestDestroyWindow" posted to the game's window,
//                  which a test build of the game (support/GameWindowDestroy.cpp) answers by
//                  destroying that window without a close; the game goes on as it decides.
//   running        asks nothing: prints how many aquasim.exe processes run ("0 aquasim.exe running").
//   console-close  CTRL_CLOSE_EVENT; once the handlers have returned the game's process is ended.
//   ctrl-c         CTRL_C_EVENT; the game goes on as its handlers decide.
//   ctrl-break     CTRL_BREAK_EVENT; likewise.
// Prints what it did; exits 0 when the request was delivered, 1 when it could not be.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

const DWORD kWaitMs = 60000;   // what the system gives an ending program is less; the test is patient

// The one process running aquasim.exe; 0 when there is none or more than one (count tells how many).
DWORD GameProcess(int* running = nullptr) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD found = 0;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, L"aquasim.exe") == 0) {
            found = entry.th32ProcessID;
            ++count;
        }
    CloseHandle(snapshot);
    if (running)
        *running = count;
    return count == 1 ? found : 0;
}

struct WindowSearch {
    DWORD process;
    HWND window;
};

BOOL CALLBACK OnWindow(HWND window, LPARAM user) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(user);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[16] = {};
    if (process == search->process && IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) > 0 &&
        std::strncmp(name, "KRT", 3) == 0) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

// Ends the process as the system does once an ending program has answered; true when it has ended.
bool EndAfterAnswer(HANDLE process, const char* what) {
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        std::printf("the game ended itself while it handled %s\n", what);
        return true;
    }
    std::printf("the game is ended after it handled %s\n", what);
    TerminateProcess(process, 1);
    return WaitForSingleObject(process, kWaitMs) == WAIT_OBJECT_0;
}

int SessionEnd(DWORD id, HANDLE process) {
    WindowSearch search = {id, nullptr};
    EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.window) {
        std::printf("the game has no window\n");
        return 1;
    }
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(search.window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, kWaitMs, &answer)) {
        std::printf("the game did not answer WM_QUERYENDSESSION\n");
        return 1;
    }
    std::printf("WM_QUERYENDSESSION answered %s\n", answer ? "TRUE" : "FALSE");
    if (!answer)
        return 1;
    // The game may end while it handles the message: the send then fails, which is no error here.
    SendMessageTimeoutW(search.window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, kWaitMs, &answer);
    return EndAfterAnswer(process, "WM_ENDSESSION") ? 0 : 1;
}

int DestroyWindowRequest(DWORD id) {
    WindowSearch search = {id, nullptr};
    EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.window) {
        std::printf("the game has no window\n");
        return 1;
    }
    const UINT request = RegisterWindowMessageW(L"AquasimTestDestroyWindow");
    if (request == 0 || !PostMessageW(search.window, request, 0, 0)) {
        std::printf("the request to destroy the window could not be posted (%lu)\n", GetLastError());
        return 1;
    }
    std::printf("the request to destroy the window was posted\n");
    return 0;
}

struct RemoteStart {
    HANDLE process;
    LPTHREAD_START_ROUTINE start;
    DWORD event;
    HANDLE thread;   // the game's new thread; null when it could not be started
    DWORD error;
};

DWORD WINAPI StartRemote(void* user) {
    RemoteStart* remote = static_cast<RemoteStart*>(user);
    remote->thread = CreateRemoteThread(remote->process, nullptr, 0, remote->start,
                                        reinterpret_cast<void*>(uintptr_t(remote->event)), 0, nullptr);
    remote->error = remote->thread ? 0 : GetLastError();
    return 0;
}

int ConsoleEvent(HANDLE process, DWORD event, bool endAfter) {
    // The control routine lies in a system library that every process maps at the same place.
    FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (!routine)
        routine = GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
    if (!routine) {
        std::printf("no CtrlRoutine to start\n");
        return 1;
    }
    RemoteStart remote = {process, nullptr, event, nullptr, 0};
    static_assert(sizeof remote.start == sizeof routine, "code addresses of one size");
    std::memcpy(&remote.start, &routine, sizeof remote.start);   // an address in another process
    // Under wine the game's process makes the thread, and a game that cannot (one stuck for good)
    // would keep this call waiting without end: it is made on a thread of its own, waited for as
    // long as the rest.
    HANDLE starter = CreateThread(nullptr, 0, StartRemote, &remote, 0, nullptr);
    if (!starter) {
        std::printf("no thread to start the game's (%lu)\n", GetLastError());
        return 1;
    }
    if (WaitForSingleObject(starter, kWaitMs) != WAIT_OBJECT_0) {
        std::printf("the game did not start the console's thread within %lu s\n", kWaitMs / 1000);
        std::fflush(stdout);
        ExitProcess(1);   // the starter cannot be stopped; the process ends with it
    }
    CloseHandle(starter);
    HANDLE thread = remote.thread;
    if (!thread) {
        std::printf("no thread started in the game (%lu)\n", remote.error);
        return 1;
    }
    // The handlers have returned when the thread has ended (or the process with it).
    HANDLE both[2] = {thread, process};
    WaitForMultipleObjects(2, both, FALSE, kWaitMs);
    CloseHandle(thread);
    std::printf("the game's console handlers returned\n");
    if (!endAfter)
        return 0;
    return EndAfterAnswer(process, "the console's close") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: GameEndRequest.exe session|console-close|ctrl-c|ctrl-break|destroy-window|running\n");
        return 2;
    }
    int running = 0;
    DWORD id = GameProcess(&running);
    if (std::strcmp(argv[1], "running") == 0) {
        std::printf("%d aquasim.exe running\n", running);
        return 0;
    }
    if (id == 0) {
        std::printf("not one aquasim.exe running\n");
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
    if (!process) {
        std::printf("aquasim.exe (%lu) cannot be opened\n", id);
        return 1;
    }
    int status = 2;
    if (std::strcmp(argv[1], "session") == 0)
        status = SessionEnd(id, process);
    else if (std::strcmp(argv[1], "console-close") == 0)
        status = ConsoleEvent(process, CTRL_CLOSE_EVENT, true);
    else if (std::strcmp(argv[1], "ctrl-c") == 0)
        status = ConsoleEvent(process, CTRL_C_EVENT, false);
    else if (std::strcmp(argv[1], "ctrl-break") == 0)
        status = ConsoleEvent(process, CTRL_BREAK_EVENT, false);
    else if (std::strcmp(argv[1], "destroy-window") == 0)
        status = DestroyWindowRequest(id);
    else
        std::printf("unknown request %s\n", argv[1]);
    std::fflush(stdout);
    CloseHandle(process);
    return status;
}
