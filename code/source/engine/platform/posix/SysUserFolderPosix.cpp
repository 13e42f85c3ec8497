// SysUserFolder on POSIX systems: the home folder, the XDG base directories and the folders named
// in the user's "user-dirs.dirs".
#include "platform/SysUserFolder.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/SysRegistry.h"
#include "platform/posix/PosixSettingsFile.h"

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

// $XDG_DATA_HOME, else home + "/.local/share".
std::string DataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (IsAbsolute(data))
        return Trimmed(data);
    std::string home = PosixHomeFolder();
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

// The folder user-dirs.dirs names for the key, else home + the fallback name; nothing without a home.
std::string NamedUnderHome(const char* key, const char* fallback) {
    std::string home = PosixHomeFolder();
    if (home.empty())
        return home;
    std::string config = PosixConfigFolder();
    std::string text;
    if (!config.empty() && PosixReadSettingsFile(Joined(config, "/user-dirs.dirs"), text)) {
        String named = SysUserDirsFind(text.data(), text.size(), key, StringView(home.c_str()));
        if (!named.IsEmpty())
            return std::string(named.Data(), named.Length());
    }
    return Joined(home, fallback);
}

// The quoted value of a line after its "=": the text with escapes undone; false when unquoted or
// unterminated.
bool QuotedValue(const char* p, const char* end, std::string& value) {
    if (p == end || *p != '"')
        return false;
    ++p;
    value.clear();
    while (p < end && *p != '"') {
        if (*p == '\\' && p + 1 < end)
            ++p;
        value += *p++;
    }
    if (p == end)
        return false;
    // Only blanks and a comment may follow the closing quote.
    for (++p; p < end && (*p == ' ' || *p == '\t'); ++p) {
    }
    return p == end || *p == '#';
}

}  // namespace

String SysUserDirsFind(const char* text, size_t size, const char* key, StringView home) {
    if (!text || !key || size > kSysSettingsFileLimit)
        return String();
    const size_t keyLength = std::strlen(key);
    std::string homeText = home.HasText() ? std::string(home.Chars(), home.Length()) : std::string();
    std::string result;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        const char* p = text + start;
        const char* lineEnd = text + end;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;
        start = end + 1;
        while (p < lineEnd && (*p == ' ' || *p == '\t'))
            ++p;
        if (size_t(lineEnd - p) <= keyLength || std::memcmp(p, key, keyLength) != 0 || p[keyLength] != '=')
            continue;
        std::string value;
        if (!QuotedValue(p + keyLength + 1, lineEnd, value) || value.find('\0') != std::string::npos)
            continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            if (homeText.empty())
                continue;
            value = Trimmed(homeText == "/" ? value.substr(5) : homeText + value.substr(5));
            if (value.empty())
                value = "/";
        } else if (IsAbsolute(value.c_str())) {
            value = Trimmed(value);
        } else {
            continue;   // relative paths are not allowed
        }
        result = value;
    }
    return String(result.c_str(), uint32_t(result.size()));
}

String SysUserFolder(int32_t kind, bool allUsers) {
    std::string path;
    switch (kind) {
    case kSysFolder_UserProfile:
        if (!allUsers)
            path = PosixHomeFolder();
        break;
    case kSysFolder_ApplicationData:
        path = allUsers ? SharedDataFolder() : DataHome();
        break;
    case kSysFolder_Desktop:
        if (!allUsers)
            path = NamedUnderHome("XDG_DESKTOP_DIR", "/Desktop");
        break;
    case kSysFolder_Downloads:
        if (!allUsers)
            path = NamedUnderHome("XDG_DOWNLOAD_DIR", "/Downloads");
        break;
    case kSysFolder_Pictures:
        if (!allUsers)
            path = NamedUnderHome("XDG_PICTURES_DIR", "/Pictures");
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
