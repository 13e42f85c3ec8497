// Host files on POSIX: open, read, write, seek and stat over file descriptors.
#include "core/HostFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/String.h"

struct HostFileHandle {
    int fd;
    bool canRead;  // the open mode granted reading
    bool canWrite; // the open mode granted writing
    bool standard; // one of the three standard streams: never closed
};

namespace {

HostFileHandle g_standardStreams[3] = {
    {STDIN_FILENO, true, true, true},
    {STDOUT_FILENO, true, true, true},
    {STDERR_FILENO, true, true, true},
};

uint64_t Milliseconds(int64_t seconds, int64_t nanoseconds) {
    return static_cast<uint64_t>(seconds * 1000 + nanoseconds / 1000000);
}

uint32_t KindOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return kFileKindDirectory;
    if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) return kFileKindDevice;
    return kFileKindFile;
}

// True when the user may not search the folder the host path lies in (every step of its path is
// searched to reach it): a refusal of the file is then the folder's.
bool FolderRefusesSearch(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    if (!slash)
        return access(".", X_OK) != 0 && errno == EACCES;
    const std::string folder(path, slash == path ? 1 : size_t(slash - path));
    return access(folder.c_str(), X_OK) != 0 && errno == EACCES;
}

// Records errno's failure as the thread's last host file error, in the system's words; path, when
// given, is the host path the call was refused.
void RecordError(int error, bool reading, const char* path = nullptr) {
    HostFileFault fault = HostFileFault::kOther;
    switch (error) {
    case ENOENT:
    case ENOTDIR: fault = HostFileFault::kMissing; break;
    case EACCES: fault = path && FolderRefusesSearch(path) ? HostFileFault::kFolderDenied : HostFileFault::kDenied; break;
    case EPERM:
    case EROFS: fault = HostFileFault::kDenied; break;
    case EISDIR: fault = HostFileFault::kFolder; break;
    case ETXTBSY:
    case EAGAIN: fault = HostFileFault::kHeld; break;
    case EIO: fault = HostFileFault::kReadError; break;
    default: fault = reading ? HostFileFault::kReadError : HostFileFault::kOther; break;
    }
    char words[160];
    const char* text = strerror_r(error, words, sizeof words);   // GNU: may answer a static text
    SetHostFileError(fault, text);
}

} // namespace

// ---- Files ----

HostFileHandle* OpenHostStandardStream(uint32_t which) {
    int index = HostStandardStreamIndex(which);
    if (index < 0)
        return nullptr;
    HostFileHandle* handle = &g_standardStreams[index];
    if (fcntl(handle->fd, F_GETFD) == -1) // the process was started without this stream
        return nullptr;
    return handle;
}

HostFileHandle* OpenHostFile(StringView path, uint32_t mode) {
    if (IsHostStandardStreamPath(path))
        return OpenHostStandardStream(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path.Text())));
    HostPath host(path);
    if (!host.CStr()) {
        SetHostFileError(HostFileFault::kMissing, "The path cannot be handed to the system");
        return nullptr;
    }

    bool canRead = false;
    bool canWrite = false;
    switch (mode & 0x203) {
    case 0x201: canRead = true; break;
    case 0x202: canWrite = true; break;
    case 0x203: canRead = canWrite = true; break;
    default: break; // no access rights: the handle can be opened but not read or written
    }
    int flags = O_CLOEXEC;
    if ((mode & 0x204) == 0x204 && !canWrite) {
        flags |= O_APPEND; // append access alone writes at the end only
        canWrite = true;
    }
    flags |= canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    bool create = (mode & 0x208) == 0x208;
    if ((mode & 0x210) == 0x210)
        flags |= O_TRUNC;
    if (create)
        flags |= O_CREAT;

    int fd;
    do {
        fd = open(host.CStr(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        RecordError(errno, false, host.CStr());
        return nullptr;
    }
    struct stat st;
    const int refused = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (refused) { // a directory is not a file to open
        RecordError(refused, false);
        close(fd);
        return nullptr;
    }
    HostFileHandle* handle = new HostFileHandle;
    handle->fd = fd;
    handle->canRead = canRead;
    handle->canWrite = canWrite;
    handle->standard = false;
    return handle;
}

bool CloseHostFile(HostFileHandle* file) {
    if (!file || file->standard)
        return true;
    // Not retried on EINTR: the descriptor is gone either way, and a retry could close another's.
    const bool closed = close(file->fd) == 0;
    delete file;
    return closed;
}

bool FlushHostFile(HostFileHandle* file) {
    if (!file)
        return false;
    if (file->standard)
        return true;
    int result;
    do {
        result = fsync(file->fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

int32_t ReadHostFile(HostFileHandle* file, void* buffer, uint32_t n) {
    if (!file || !file->canRead)
        return -1;
    if (n > 0x7FFFFFFFu)
        n = 0x7FFFFFFFu;
    ssize_t got;
    do {
        got = read(file->fd, buffer, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        RecordError(errno, true);
        return -1;
    }
    return static_cast<int32_t>(got);
}

int32_t WriteHostFile(HostFileHandle* file, const void* buffer, uint32_t n) {
    if (!file || !file->canWrite)
        return -1;
    if (n > 0x7FFFFFFFu)
        n = 0x7FFFFFFFu;
    const char* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < n) { // pipes and terminals may take part of a write
        ssize_t put = write(file->fd, p + done, n - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(done);
}

uint32_t SeekHostFile(HostFileHandle* file, int32_t offset, uint32_t origin) {
    if (!file)
        return kSeekSuccess;
    int whence;
    switch (origin) {
    case kSeekStart: whence = SEEK_SET; break;
    case kSeekEnd: whence = SEEK_END; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    default: return kSeekError;
    }
    if (lseek(file->fd, offset, whence) >= 0)
        return kSeekSuccess;
    return errno == ESPIPE ? kSeekUnsupported : kSeekError;
}

uint32_t TellHostFile(HostFileHandle* file) {
    if (!file)
        return 0;
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

bool HostFileExists(StringView path) {
    HostPath host(path);
    struct stat st;
    return host.CStr() && stat(host.CStr(), &st) == 0;
}

FileInfo GetHostFileInfo(StringView path) {
    FileInfo info = {};
    HostPath host(path);
    if (!host.CStr())
        return info;
    struct statx sx;
    if (statx(AT_FDCWD, host.CStr(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        info.kind = KindOfMode(sx.stx_mode);
        info.size = sx.stx_size;
        info.mode = (sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? kFileModeReadWrite : kFileModeReadOnly;
        info.accessTime = Milliseconds(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
        info.writeTime = Milliseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        if (sx.stx_mask & STATX_BTIME)
            info.creationTime = Milliseconds(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        return info;
    }
    if (errno != ENOSYS && errno != EPERM) // a kernel or sandbox without statx falls back to stat
        return info;
    struct stat st;
    if (stat(host.CStr(), &st) != 0)
        return info;
    info.kind = KindOfMode(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mode = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? kFileModeReadWrite : kFileModeReadOnly;
    info.accessTime = Milliseconds(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    info.writeTime = Milliseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return info; // plain stat has no creation time: 0, not known
}

bool CreateHostDirectory(StringView path) {
    HostPath host(path);
    return host.CStr() && mkdir(host.CStr(), 0777) == 0;
}

namespace {

// Flushes the entries of the folder that holds the path, so that a rename into it is on the disk.
// False when the disk reports that it could not keep them; a folder this file system cannot open or
// flush at all (it refuses the open, or answers that folders cannot be flushed) counts as flushed,
// as nothing more can be done there.
bool FlushFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    std::string folder = slash ? std::string(path, size_t(slash - path) + (slash == path ? 1 : 0)) : std::string(".");
    int fd;
    do {
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return true;
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    const int error = result == 0 ? 0 : errno;
    close(fd);
    return error == 0 || error == EINVAL || error == EROFS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

bool RenameHostFile(StringView from, StringView to) {
    HostPath source(from);
    HostPath target(to);
    if (!source.CStr() || !target.CStr() || std::rename(source.CStr(), target.CStr()) != 0)
        return false;
    return FlushFolderOf(target.CStr());
}

bool RemoveHostFile(StringView path) {
    HostPath host(path);
    return host.CStr() && unlink(host.CStr()) == 0;
}

// ---- Holds ----

// An open description locked with flock: the lock belongs to the description, so a second open of
// the same file, in this process too, is refused, and the kernel drops it when the process dies.
struct HostFileLock {
    int fd;
};

HostFileLock* LockHostFile(StringView path, bool& heldElsewhere) {
    heldElsewhere = false;
    HostPath host(path);
    if (!host.CStr())
        return nullptr;
    int fd;
    do {
        fd = open(host.CStr(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    int taken;
    do {
        taken = flock(fd, LOCK_EX | LOCK_NB);
    } while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        heldElsewhere = errno == EWOULDBLOCK;
        close(fd);
        return nullptr;
    }
    return new HostFileLock{fd};
}

void UnlockHostFile(HostFileLock* lock) {
    if (!lock)
        return;
    close(lock->fd);   // closing the only descriptor of the description ends the lock
    delete lock;
}

// ---- Paths for the user ----

namespace {

// The current folder as the kernel names it; empty when it cannot tell (removed, or out of reach).
std::string CurrentFolder() {
    std::vector<char> buffer(256);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer[0] == '/' ? std::string(buffer.data()) : std::string();   // not "(unreachable)/..."
}

}  // namespace

// Resolved by text alone: the folder may not exist, and a name that is a link stays as written (the
// ".." after it takes the name back, where the kernel would go to the link target's parent). Empty
// for a path the host is not handed (empty, reserved, not UTF-8); relative still when the current
// folder cannot be told.
String HostPathForUser(StringView path) {
    HostPath host(path);
    if (!host.CStr())
        return String();
    std::string text = host.CStr();
    if (text[0] != '/') {
        const std::string folder = CurrentFolder();
        if (!folder.empty())
            text = folder + "/" + text;
    }
    const bool absolute = text[0] == '/';
    std::vector<std::string> names;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        if (name == "..") {
            if (!names.empty() && names.back() != "..")
                names.pop_back();
            else if (!absolute)
                names.push_back(name);   // above a relative start: nothing to take back
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            result += '/';
        result += names[i];
    }
    if (text.back() == '/' && !names.empty())
        result += '/';
    if (result.empty())
        result = ".";
    return String(result.data(), uint32_t(result.size()));
}
