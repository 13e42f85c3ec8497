// PosixSettingsFile: bounded reads of the config folder's files, and the home and config folders.
#include "platform/posix/PosixSettingsFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/SysRegistry.h"

namespace {

// An unset, empty or relative value fails here, so the callers fall through to their next source.
bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// Stops at one character, so "/" survives while "/home/u//" becomes "/home/u".
std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

bool PosixReadSettingsFile(const std::string& path, std::string& text) {
    text.clear();
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang; the regular-file test
    // below then refuses it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    // Asks the open descriptor, not the path, so the file checked is the file read.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) <= kSysSettingsFileLimit;
    if (ok) {
        // The file may grow while it is read: never take more than the limit.
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, size_t(n));
            if (text.size() > kSysSettingsFileLimit) {
                ok = false;
                break;
            }
        }
    }
    close(fd);
    // A read that fails midway leaves no partial text, which matters to a caller that ignores the
    // result.
    if (!ok)
        text.clear();
    return ok;
}

std::string PosixHomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home))
        return Trimmed(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; that, or a size of 1 MiB or more, falls back
    // to 16384 bytes.
    std::vector<char> buffer(size > 0 && size < (1 << 20) ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // A user without an entry yields 0 with found null, so both are tested. pw_dir points into
    // buffer; Trimmed copies it before buffer is freed.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        IsAbsolute(found->pw_dir))
        return Trimmed(found->pw_dir);
    return std::string();
}

std::string PosixConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(config))
        return Trimmed(config);
    std::string home = PosixHomeFolder();
    if (home.empty())
        return home;
    // Appending to a home of "/" would give "//.config".
    return home == "/" ? std::string("/.config") : home + "/.config";
}
