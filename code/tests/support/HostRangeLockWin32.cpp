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
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    OVERLAPPED at = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        CloseHandle(file);
        return nullptr;
    }
    return new HostRangeLock{file};
}

void UnlockHostFileRange(HostRangeLock* lock) {
    if (!lock)
        return;
    OVERLAPPED at = {};
    UnlockFileEx(lock->file, 0, MAXDWORD, MAXDWORD, &at);
    CloseHandle(lock->file);
    delete lock;
}
