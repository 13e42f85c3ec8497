// HostDirectoryListing over opendir and readdir.
#include "core/HostDirectoryListing.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/HostFile.h"

// Walks a directory one entry ahead: opening reads the first entry, each later read overwrites it,
// and the name and kind are served from that one copy. A null listing means the path could not be
// converted, while a listing whose search is null means the directory could not be opened or gave
// no entry. Close frees the search and then the listing itself.
struct HostDirectoryListing::HostSearch {
    DIR* dir;
    char entryName[256];      // the current entry's name and type
    unsigned char entryType;
};

HostDirectoryListing* OpenHostDirectoryListing(StringView path) {
    HostPath host(path);
    if (!host.CStr())
        return nullptr;
    HostDirectoryListing* listing = new HostDirectoryListing;
    DIR* dir = opendir(host.CStr());
    if (!dir)
        return listing;
    listing->search = new HostDirectoryListing::HostSearch{dir, {}, 0};
    // The host search delivers its first entry at once; an empty result means no search.
    if (!listing->ReadEntry()) {
        closedir(dir);
        delete listing->search;
        listing->search = nullptr;
    }
    return listing;
}

bool HostDirectoryListing::ReadEntry() {
    errno = 0;
    dirent* entry = readdir(search->dir);
    if (!entry)
        return false;
    size_t n = std::strlen(entry->d_name);
    // Room is kept for the terminator: at most 255 bytes of a name are copied.
    if (n >= sizeof search->entryName)
        n = sizeof search->entryName - 1;
    std::memcpy(search->entryName, entry->d_name, n);
    search->entryName[n] = 0;
    search->entryType = entry->d_type;
    if (search->entryType == DT_UNKNOWN || search->entryType == DT_LNK) { // the kind of the target decides
        struct stat st;
        // Flags 0 make fstatat follow links, so a link to a directory counts as a directory; a
        // dangling link fails here and counts as a file.
        search->entryType =
            fstatat(dirfd(search->dir), search->entryName, &st, 0) == 0 && S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    return true;
}

bool HostDirectoryListing::CopyEntryName() {
    size_t n = std::strlen(search->entryName);
    // A name that does not fit with its terminator is refused whole, leaving an empty string
    // rather than a cut one.
    if (n >= sizeof name) {
        name[0] = 0;
        return false;
    }
    std::memcpy(name, search->entryName, n + 1);
    return true;
}

uint32_t HostDirectoryListing::GetKind() const {
    if (!valid)
        return 0;
    return search->entryType == DT_DIR ? kFileKindDirectory : kFileKindFile;
}

void HostDirectoryListing::Close() {
    if (search) {
        closedir(search->dir);
        delete search;
    }
    delete this;
}
