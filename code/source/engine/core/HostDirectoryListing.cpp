// HostDirectoryListing over opendir and readdir.
#include "core/HostDirectoryListing.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/HostFile.h"

namespace {
DIR* Search(void* dir) { return static_cast<DIR*>(dir); }
} // namespace

HostDirectoryListing* OpenHostDirectoryListing(StringView path) {
    HostPath host(path);
    if (!host.CStr())
        return nullptr;
    HostDirectoryListing* listing = new HostDirectoryListing;
    listing->dir = opendir(host.CStr());
    // The host search delivers its first entry at once; an empty result means no search.
    if (listing->dir && !listing->ReadEntry()) {
        closedir(Search(listing->dir));
        listing->dir = nullptr;
    }
    return listing;
}

bool HostDirectoryListing::ReadEntry() {
    errno = 0;
    dirent* entry = readdir(Search(dir));
    if (!entry)
        return false;
    size_t n = std::strlen(entry->d_name);
    if (n >= sizeof entryName)
        n = sizeof entryName - 1;
    std::memcpy(entryName, entry->d_name, n);
    entryName[n] = 0;
    entryType = entry->d_type;
    if (entryType == DT_UNKNOWN || entryType == DT_LNK) { // the kind of the target decides
        struct stat st;
        entryType = fstatat(dirfd(Search(dir)), entryName, &st, 0) == 0 && S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    return true;
}

bool HostDirectoryListing::Next() {
    if (!dir)
        return false;
    if (firstPending) {
        firstPending = false;
        valid = true;
    } else {
        valid = ReadEntry();
    }
    if (!valid)
        return false;
    size_t n = std::strlen(entryName);
    if (n >= sizeof name) {
        name[0] = 0;
        return false;
    }
    std::memcpy(name, entryName, n + 1);
    return true;
}

uint32_t HostDirectoryListing::GetKind() const {
    if (!valid)
        return 0;
    return entryType == DT_DIR ? kFileKindDirectory : kFileKindFile;
}

void HostDirectoryListing::Close() {
    if (dir)
        closedir(Search(dir));
    delete this;
}
