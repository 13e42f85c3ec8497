// Host threads on Win32: CreateThread with a chosen stack size, join by waiting, give up by closing.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/HostThread.h"

#include <new>

#include "core/Log.h"
#include "core/String.h"

struct HostThreadHandle;

namespace {

// The small record that carries the entry and its argument into the new thread; the thread frees it.
struct StartRecord {
    HostThreadEntry entry;
    void* argument;
};

DWORD WINAPI ThreadTrampoline(LPVOID data) {
    StartRecord* record = static_cast<StartRecord*>(data);
    HostThreadEntry entry = record->entry;
    void* argument = record->argument;
    delete record;
    return entry(argument);
}

HANDLE Native(HostThreadHandle* handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

HostThreadHandle* StartThread(uint32_t stackSize, HostThreadEntry entry, void* argument, uint32_t* threadId) {
    if (!entry)
        return nullptr;
    StartRecord* record = new (std::nothrow) StartRecord{entry, argument};
    if (!record)
        return nullptr;
    DWORD id = 0;
    // The size reserves the stack, as on other hosts, rather than committing it all at once.
    HANDLE thread = CreateThread(nullptr, stackSize, ThreadTrampoline, record,
                                 stackSize ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, &id);
    if (!thread) {
        delete record;
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return reinterpret_cast<HostThreadHandle*>(thread);
}

uint32_t JoinThread(HostThreadHandle* handle) {
    if (!handle)
        return 0xFFFFFFFFu;
    WaitForSingleObject(Native(handle), INFINITE);
    DWORD code = 0;
    uint32_t result = GetExitCodeThread(Native(handle), &code) ? code : 0xFFFFFFFFu;
    CloseHandle(Native(handle));
    return result;
}

void KillThread(HostThreadHandle* handle) {
    if (!handle)
        return;
    // Terminating a thread that may hold locks or half-updated data is never safe; leave it running.
    LogMessage(kLogWarning, String("KillThread: a thread its owner did not join was detached, not stopped"));
    CloseHandle(Native(handle));
}
