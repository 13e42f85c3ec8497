// Host files on Win32: CreateFileW with the engine's access and sharing, ReadFile, WriteFile, stat.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/HostFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/host/win32/WidePath.h"

struct HostFileHandle {
    HANDLE handle;
    bool standard; // one of the three standard streams: never closed
};

namespace {

HostFileHandle g_standardStreams[3] = {
    {INVALID_HANDLE_VALUE, true},
    {INVALID_HANDLE_VALUE, true},
    {INVALID_HANDLE_VALUE, true},
};

// 100-nanosecond ticks since 1601 to milliseconds since 1970; a time the host does not know (0)
// stays 0 rather than becoming a date before 1970.
uint64_t Milliseconds(const FILETIME& time) {
    uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    if (ticks == 0)
        return 0;
    return ticks / 10000 - 11644473600000ull;
}

// True when the user may not list the folder the path lies in: a refusal of the file is then the
// folder's, whose access list keeps the user out of everything in it.
bool FolderRefusesListing(const wchar_t* path) {
    std::wstring pattern(path);
    const size_t slash = pattern.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return false;
    pattern.resize(slash + 1);
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing != INVALID_HANDLE_VALUE) {
        FindClose(listing);
        return false;
    }
    return GetLastError() == ERROR_ACCESS_DENIED;
}

// Records GetLastError's failure of a call on the path as the thread's last host file error, in the
// system's words. Windows answers a folder opened as a file with ERROR_ACCESS_DENIED, as it does a
// file the user may not open: the path's attributes tell the two apart.
void RecordError(DWORD error, const wchar_t* path, bool reading) {
    HostFileFault fault = reading ? HostFileFault::kReadError : HostFileFault::kOther;
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: fault = HostFileFault::kMissing; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: fault = HostFileFault::kHeld; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: {
        const DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        fault = folder ? HostFileFault::kFolder
                : error == ERROR_ACCESS_DENIED && path && FolderRefusesListing(path) ? HostFileFault::kFolderDenied
                                                                                     : HostFileFault::kDenied;
        break;
    }
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_IO_DEVICE:
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: fault = HostFileFault::kReadError; break;
    default: break;
    }
    wchar_t wide[160];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                             DWORD(sizeof wide / sizeof wide[0]), nullptr);
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' || wide[n - 1] == L'.'))
        --n;   // the system ends its words with a full stop and a line break
    char text[200];
    int bytes = n ? WideCharToMultiByte(CP_UTF8, 0, wide, int(n), text, int(sizeof text) - 1, nullptr, nullptr) : 0;
    if (bytes <= 0)
        bytes = std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(error));
    text[bytes < int(sizeof text) ? bytes : int(sizeof text) - 1] = 0;
    SetHostFileError(fault, text);
}

} // namespace

HostFileHandle* OpenHostStandardStream(uint32_t which) {
    int index = HostStandardStreamIndex(which);
    if (index < 0)
        return nullptr;
    HANDLE handle = GetStdHandle(static_cast<DWORD>(which));
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) // the process was started without it
        return nullptr;
    HostFileHandle* stream = &g_standardStreams[index];
    stream->handle = handle;
    return stream;
}

HostFileHandle* OpenHostFile(StringView path, uint32_t mode) {
    if (IsHostStandardStreamPath(path))
        return OpenHostStandardStream(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path.Text())));
    WidePath host(path);
    if (!host.Get()) {
        SetHostFileError(HostFileFault::kMissing, "The path cannot be handed to the system");
        return nullptr;
    }

    DWORD access = 0;
    DWORD sharing = 0;
    switch (mode & 0x203) {
    case 0x201: access = GENERIC_READ; sharing = FILE_SHARE_READ; break; // a reader refuses writers
    case 0x202: access = GENERIC_WRITE; break;
    case 0x203: access = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
    }
    if ((mode & 0x204) == 0x204)
        access |= FILE_APPEND_DATA;
    bool create = (mode & 0x208) == 0x208;
    DWORD disposition;
    if ((mode & 0x210) == 0x210) {
        disposition = create ? CREATE_ALWAYS : TRUNCATE_EXISTING;
        if (mode & kOpenFlagWrite)
            access |= GENERIC_WRITE;
    } else {
        disposition = create ? OPEN_ALWAYS : OPEN_EXISTING;
    }
    HANDLE handle = CreateFileW(host.Get(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        RecordError(GetLastError(), host.Get(), false);
        return nullptr;
    }
    return new HostFileHandle{handle, false};
}

bool CloseHostFile(HostFileHandle* file) {
    if (!file || file->standard)
        return true;
    const bool closed = CloseHandle(file->handle) != 0;
    delete file;
    return closed;
}

bool FlushHostFile(HostFileHandle* file) {
    if (!file)
        return false;
    return file->standard || FlushFileBuffers(file->handle) != 0;
}

int32_t ReadHostFile(HostFileHandle* file, void* buffer, uint32_t n) {
    if (!file)
        return -1;
    if (n > 0x7FFFFFFFu)
        n = 0x7FFFFFFFu;
    DWORD got = 0;
    if (!ReadFile(file->handle, buffer, n, &got, nullptr)) {
        DWORD error = GetLastError();
        // The end of a pipe or of the file reported as a failure: nothing more to read.
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
            return 0;
        RecordError(error, nullptr, true);
        return -1;
    }
    return static_cast<int32_t>(got);
}

int32_t WriteHostFile(HostFileHandle* file, const void* buffer, uint32_t n) {
    if (!file)
        return -1;
    if (n > 0x7FFFFFFFu)
        n = 0x7FFFFFFFu;
    const char* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < n) { // pipes and consoles may take part of a write
        DWORD put = 0;
        if (!WriteFile(file->handle, p + done, n - done, &put, nullptr))
            return -1;
        if (put == 0)
            return -1;
        done += put;
    }
    return static_cast<int32_t>(done);
}

uint32_t SeekHostFile(HostFileHandle* file, int32_t offset, uint32_t origin) {
    if (!file)
        return kSeekSuccess;
    DWORD method;
    switch (origin) {
    case kSeekStart: method = FILE_BEGIN; break;
    case kSeekEnd: method = FILE_END; break;
    case kSeekCurrent: method = FILE_CURRENT; break;
    default: return kSeekError;
    }
    // Pipes and consoles have no position; the host does not always refuse to move one.
    DWORD type = GetFileType(file->handle);
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR)
        return kSeekUnsupported;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    if (SetFilePointerEx(file->handle, distance, nullptr, method))
        return kSeekSuccess;
    return GetLastError() == ERROR_SEEK_ON_DEVICE ? kSeekUnsupported : kSeekError;
}

uint32_t TellHostFile(HostFileHandle* file) {
    if (!file)
        return 0;
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(file->handle, zero, &position, FILE_CURRENT))
        return 0;
    return static_cast<uint32_t>(position.QuadPart);
}

bool HostFileExists(StringView path) {
    WidePath host(path);
    return host.Get() && GetFileAttributesW(host.Get()) != INVALID_FILE_ATTRIBUTES;
}

FileInfo GetHostFileInfo(StringView path) {
    FileInfo info = {};
    WidePath host(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!host.Get() || !GetFileAttributesExW(host.Get(), GetFileExInfoStandard, &data))
        return info;
    DWORD attributes = data.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_VIRTUAL)
        info.kind = kFileKindVirtual;
    else if (attributes & FILE_ATTRIBUTE_DEVICE)
        info.kind = kFileKindDevice;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        info.kind = kFileKindDirectory;
    else
        info.kind = kFileKindFile;
    info.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.mode = (attributes & FILE_ATTRIBUTE_READONLY) ? kFileModeReadOnly : kFileModeReadWrite;
    info.accessTime = Milliseconds(data.ftLastAccessTime);
    info.writeTime = Milliseconds(data.ftLastWriteTime);
    info.creationTime = Milliseconds(data.ftCreationTime);
    return info;
}

bool CreateHostDirectory(StringView path) {
    WidePath host(path, true);
    return host.Get() && CreateDirectoryW(host.Get(), nullptr);
}

bool RenameHostFile(StringView from, StringView to) {
    WidePath source(from);
    WidePath target(to);
    return source.Get() && target.Get() &&
           MoveFileExW(source.Get(), target.Get(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

bool RemoveHostFile(StringView path) {
    WidePath host(path);
    return host.Get() && DeleteFileW(host.Get());
}

// ---- Holds ----

// A handle opened without any sharing: every other open of the file fails with a sharing violation
// until it is closed, which the system does when the process ends.
struct HostFileLock {
    HANDLE handle;
};

HostFileLock* LockHostFile(StringView path, bool& heldElsewhere) {
    heldElsewhere = false;
    WidePath host(path);
    if (!host.Get())
        return nullptr;
    HANDLE handle = CreateFileW(host.Get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        heldElsewhere = GetLastError() == ERROR_SHARING_VIOLATION;
        return nullptr;
    }
    return new HostFileLock{handle};
}

void UnlockHostFile(HostFileLock* lock) {
    if (!lock)
        return;
    CloseHandle(lock->handle);
    delete lock;
}

// ---- Paths for the user ----

// The system's own resolution (GetFullPathNameW), which works on the text alone, as the folder may
// not exist: the current drive and folder, '/' as '\\', doubled separators, "." and ".." as Windows
// reads them, without the "\\?\" form that the file functions get for long paths. Empty for a path
// the host is not handed (empty, reserved, not UTF-8); as written, with '\\', when the system
// cannot resolve it.
String HostPathForUser(StringView path) {
    HostPath host(path);
    if (!host.CStr())
        return String();
    const int bytes = int(std::strlen(host.CStr()));
    std::wstring wide(size_t(MultiByteToWideChar(CP_UTF8, 0, host.CStr(), bytes, nullptr, 0)), L'\0');
    if (wide.empty() || MultiByteToWideChar(CP_UTF8, 0, host.CStr(), bytes, &wide[0], int(wide.size())) <= 0)
        return String();
    std::wstring full(wide.size() + MAX_PATH, L'\0');
    for (;;) {   // too small a buffer is answered with the size needed, and the current folder may grow
        const DWORD got = GetFullPathNameW(wide.c_str(), DWORD(full.size()), &full[0], nullptr);
        if (got == 0) {
            full = wide;
            for (wchar_t& c : full)
                if (c == L'/')
                    c = L'\\';
            break;
        }
        if (got < full.size()) {
            full.resize(got);
            break;
        }
        full.resize(got);
    }
    const int need = WideCharToMultiByte(CP_UTF8, 0, full.c_str(), int(full.size()), nullptr, 0, nullptr, nullptr);
    if (need <= 0)
        return String();
    std::string narrow(size_t(need), '\0');
    WideCharToMultiByte(CP_UTF8, 0, full.c_str(), int(full.size()), &narrow[0], need, nullptr, nullptr);
    return String(narrow.data(), uint32_t(narrow.size()));
}
