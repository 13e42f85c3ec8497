// HostRangeLock on Windows: LockFileEx over a handle that shares the file with every reader.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "HostRangeLock.h"

struct HostRangeLock {
    HANDLE file;
};

HostRangeLock* LockHostFileRange(const std::string& path) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? size_t(n) : 0, L'\0');
    if (n <= 0 || !MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n))
        return nullptr;
    // Reading only, so that a reader that refuses writers can still open the file beside it.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        CloseHandle(file);
        return nullptr;
    }
    // Wine takes the lock but lets every read through it: there the lock would test nothing.
    HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    char byte = 0;
    DWORD got = 0;
    const bool readThrough = reader != INVALID_HANDLE_VALUE && ReadFile(reader, &byte, 1, &got, nullptr) && got == 1;
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    HostRangeLock* lock = new HostRangeLock{file};
    if (readThrough) {
        UnlockHostFileRange(lock);
        return nullptr;
    }
    return lock;
}

void UnlockHostFileRange(HostRangeLock* lock) {
    if (!lock)
        return;
    OVERLAPPED at = {};
    UnlockFileEx(lock->file, 0, MAXDWORD, MAXDWORD, &at);
    CloseHandle(lock->file);
    delete lock;
}
