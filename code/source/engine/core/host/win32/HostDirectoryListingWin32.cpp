// HostDirectoryListing over FindFirstFileW and FindNextFileW.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "core/HostDirectoryListing.h"

#include <cstdlib>
#include <cstring>

#include "core/HostFile.h"
#include "core/host/win32/WidePath.h"

// Lists a directory through a wildcard search whose record holds the current entry. Opening
// already fetches the first entry, so ReadEntry moves on to the second and later ones. A null
// listing means the path could not be converted or memory ran out; a failed search still yields a
// listing, without a search attached. Close ends the search and deletes the listing, which must
// not be used afterwards.
struct HostDirectoryListing::HostSearch {
    HANDLE find;
    WIN32_FIND_DATAW record; // the current entry: attributes and UTF-16 name
};

HostDirectoryListing* OpenHostDirectoryListing(StringView path) {
    WidePath host(path, true);
    if (!host.Get())
        return nullptr;
    // The directory's path with "\*" appended: every entry in it.
    int n = host.Length();
    // Three extra units cover the separator, the star and the terminator: the 4 units of C:\a
    // become the 6 of C:\a\* plus the terminator, 7 in all.
    wchar_t* pattern = static_cast<wchar_t*>(std::malloc((size_t(n) + 3) * sizeof(wchar_t)));
    if (!pattern)
        return nullptr;
    std::memcpy(pattern, host.Get(), size_t(n) * sizeof(wchar_t));
    // A path that already ends in a backslash, such as a drive root, gets no second one.
    if (pattern[n - 1] != L'\\')
        pattern[n++] = L'\\';
    pattern[n++] = L'*';
    pattern[n] = 0;
    HostDirectoryListing* listing = new HostDirectoryListing;
    HostDirectoryListing::HostSearch* search = new HostDirectoryListing::HostSearch;
    search->find = FindFirstFileW(pattern, &search->record);
    std::free(pattern);
    // An invalid handle must not reach FindClose, so the search is dropped here.
    if (search->find == INVALID_HANDLE_VALUE)
        delete search;
    else
        listing->search = search;
    return listing;
}

bool HostDirectoryListing::ReadEntry() {
    return FindNextFileW(search->find, &search->record) != 0;
}

bool HostDirectoryListing::CopyEntryName() {
    return NarrowHostName(search->record.cFileName, name, int(sizeof name));
}

uint32_t HostDirectoryListing::GetKind() const {
    if (!valid)
        return 0;
    return (search->record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kFileKindDirectory : kFileKindFile;
}

void HostDirectoryListing::Close() {
    if (search) {
        FindClose(search->find);
        delete search;
    }
    delete this;
}
