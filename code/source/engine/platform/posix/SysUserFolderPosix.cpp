// SysUserFolder on POSIX systems: the home folder and the XDG base directories.
#include "platform/SysUserFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Only absolute paths count; relative XDG values are ignored, as the XDG rules say.
bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// The path without its trailing "/" (a lone "/" stays).
std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder followed by the name (which begins with "/"), without doubling the root's "/".
std::string Joined(const std::string& folder, const char* name) {
    return folder == "/" ? std::string(name) : folder + name;
}

// $HOME, else the password database's entry of the user; empty when neither tells.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home))
        return Trimmed(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 && size < (1 << 20) ? size_t(size) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        IsAbsolute(found->pw_dir))
        return Trimmed(found->pw_dir);
    return std::string();
}

// $XDG_DATA_HOME, else home + "/.local/share".
std::string DataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (IsAbsolute(data))
        return Trimmed(data);
    std::string home = HomeFolder();
    return home.empty() ? home : Joined(home, "/.local/share");
}

// The first absolute entry of $XDG_DATA_DIRS, else the XDG default.
std::string SharedDataFolder() {
    if (const char* dirs = std::getenv("XDG_DATA_DIRS")) {
        std::string list(dirs);
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string entry = list.substr(start, end - start);
            if (IsAbsolute(entry.c_str()))
                return Trimmed(entry);
            start = end + 1;
        }
    }
    return "/usr/local/share";
}

// A folder under home, or nothing without a home.
std::string UnderHome(const char* name) {
    std::string home = HomeFolder();
    return home.empty() ? home : Joined(home, name);
}

}  // namespace

String SysUserFolder(int32_t kind, bool allUsers) {
    std::string path;
    switch (kind) {
    case kSysFolder_UserProfile:
        if (!allUsers)
            path = HomeFolder();
        break;
    case kSysFolder_ApplicationData:
        path = allUsers ? SharedDataFolder() : DataHome();
        break;
    case kSysFolder_Desktop:
        if (!allUsers)
            path = UnderHome("/Desktop");
        break;
    case kSysFolder_Downloads:
        if (!allUsers)
            path = UnderHome("/Downloads");
        break;
    case kSysFolder_Pictures:
        if (!allUsers)
            path = UnderHome("/Pictures");
        break;
    case kSysFolder_SavedGames:
        if (!allUsers)
            path = DataHome();
        break;
    default:
        break;
    }
    return String(path.c_str(), uint32_t(path.size()));
}
