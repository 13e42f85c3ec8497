// SysRegistry on POSIX systems: a key is a folder under the user's config folder holding one text
// file "registry", a line per value.
#include "platform/SysRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/PosixSettingsFile.h"

struct SysRegistryHandle {
    std::string folder;   // <config>/<Maker>/<Product>
    bool forWrite;
};

namespace {

const char kFileName[] = "registry";
const char kHexDigits[] = "0123456789abcdef";

bool EqualNoCase(const char* a, size_t n, const char* b, size_t m) {
    if (n != m)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One line split into name and the rest after "="; false when it has no "=". The name ends at the
// line's last "=" (type words and hex digits hold none), so names may contain "=".
bool SplitLine(const char* line, size_t n, size_t& nameLength) {
    for (size_t i = n; i > 0; --i)
        if (line[i - 1] == '=') {
            nameLength = i - 1;
            return true;
        }
    return false;
}

// The 8 bytes of a "hex:" value of exactly 16 digits, little-endian.
bool ParseValue(const char* data, size_t n, uint64_t& value) {
    static const char kType[] = "hex:";
    if (n != 4 + 16 || std::string(data, 4) != kType)
        return false;
    uint64_t result = 0;
    for (int byte = 0; byte < 8; ++byte) {
        int high = HexValue(data[4 + 2 * byte]);
        int low = HexValue(data[5 + 2 * byte]);
        if (high < 0 || low < 0)
            return false;
        result |= uint64_t(high * 16 + low) << (8 * byte);
    }
    value = result;
    return true;
}

// Calls visit(line, length, lineEnd) for each line; a trailing "\r" is not part of the line.
template <typename Visit>
void ForEachLine(const char* text, size_t size, Visit visit) {
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && text[end] != '\n')
            ++end;
        size_t length = end - start;
        if (length > 0 && text[start + length - 1] == '\r')
            --length;
        visit(text + start, length, end < size ? end + 1 : end);
        start = end + 1;
    }
}

bool NameMatches(const char* line, size_t length, const char* name, size_t nameLength) {
    size_t lineName = 0;
    return SplitLine(line, length, lineName) && EqualNoCase(line, lineName, name, nameLength);
}

bool StorableName(const char* name, size_t n) {
    if (n == 0)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (name[i] == '\n' || name[i] == '\r' || name[i] == 0)
            return false;
    return true;
}

// Makes each missing folder of the path, the last one included.
bool MakeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Writes the text to a new file beside the target and renames it over the target, so a process that
// dies mid-write leaves the old file whole.
bool ReplaceFile(const std::string& folder, const std::string& target, const char* data, size_t size) {
    std::string temporary = folder + "/.registry.XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data, size) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

}  // namespace

SysRegistryHandle* SysOpenRegistryKey(const char* identifier, bool forWrite) {
    if (!identifier)
        return nullptr;
    std::string maker, product;
    if (!SysRegistryKeyParts(identifier, maker, product))
        return nullptr;
    std::string config = PosixConfigFolder();
    if (config.empty())
        return nullptr;
    std::string folder = (config == "/" ? std::string() : config) + "/" + maker + "/" + product;
    if (forWrite) {
        if (!MakeFolders(folder))
            return nullptr;
    } else {
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return nullptr;
    }
    return new SysRegistryHandle{folder, forWrite};
}

void SysCloseRegistryKey(SysRegistryHandle* key) { delete key; }

bool SysRegistryFileFind(const char* text, size_t size, StringView name, uint64_t& value) {
    const char* wanted = name.Chars();
    size_t wantedLength = name.Length();
    if (!wanted || size > kSysSettingsFileLimit)
        return false;
    bool decided = false, found = false;
    ForEachLine(text, size, [&](const char* line, size_t length, size_t) {
        size_t nameLength = 0;
        if (decided || !SplitLine(line, length, nameLength) || !EqualNoCase(line, nameLength, wanted, wantedLength))
            return;
        // The first line of the name decides, as a registry holds one value per name.
        decided = true;
        found = ParseValue(line + nameLength + 1, length - nameLength - 1, value);
    });
    return found;
}

String SysRegistryFileReplace(const char* text, size_t size, StringView name, uint64_t value) {
    const char* wanted = name.Chars();
    size_t wantedLength = name.Length();
    if (!wanted || !StorableName(wanted, wantedLength))
        return String();
    std::string line(wanted, wantedLength);
    line += "=hex:";
    for (int byte = 0; byte < 8; ++byte) {
        uint8_t b = uint8_t(value >> (8 * byte));
        line += kHexDigits[b >> 4];
        line += kHexDigits[b & 15];
    }
    line += '\n';
    std::string out;
    bool placed = false;
    ForEachLine(text, size, [&](const char* start, size_t length, size_t next) {
        if (NameMatches(start, length, wanted, wantedLength)) {
            if (!placed)
                out += line;   // later lines of the same name would only hide behind it: dropped
            placed = true;
            return;
        }
        size_t offset = size_t(start - text);
        out.append(start, next - offset);
        if (next == offset || text[next - 1] != '\n')   // the last line had no line break
            out += '\n';
    });
    if (!placed)
        out += line;
    return String(out.c_str(), uint32_t(out.size()));
}

bool SysRegistryKey::Find(StringView name, uint64_t& value) const {
    if (!identifier.HasText())
        return false;
    String id = identifier.ToString();
    SysRegistryHandle* key = SysOpenRegistryKey(id.CStr(), false);
    if (!key)
        return false;
    std::string text;
    bool found = PosixReadSettingsFile(key->folder + "/" + kFileName, text) &&
                 SysRegistryFileFind(text.data(), text.size(), name, value);
    SysCloseRegistryKey(key);
    return found;
}

void SysRegistryKey::Write(StringView name, uint64_t value) const {
    if (!identifier.HasText())
        return;
    String id = identifier.ToString();
    SysRegistryHandle* key = SysOpenRegistryKey(id.CStr(), true);
    if (!key)
        return;
    std::string target = key->folder + "/" + kFileName;
    std::string text;
    // An unreadable or oversized file holds nothing we can keep: it is replaced.
    PosixReadSettingsFile(target, text);
    String replaced = SysRegistryFileReplace(text.data(), text.size(), name, value);
    if (!replaced.IsEmpty())
        ReplaceFile(key->folder, target, replaced.Data(), replaced.Length());
    SysCloseRegistryKey(key);
}
