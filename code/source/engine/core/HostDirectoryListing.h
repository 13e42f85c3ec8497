// HostDirectoryListing: one pass over the entries of a host directory, "." and ".." included.
#pragma once
#include <cstdint>

#include "core/String.h"

// The state of one host directory listing. Made by OpenHostDirectoryListing, ended by Close.
class HostDirectoryListing {
public:
    // Moves to the next entry; true when there is one and its UTF-8 name fits 259 bytes, false
    // when the listing has ended or the name does not fit.
    bool Next();
    // The current entry's NUL-terminated name, null when the listing stands on no entry.
    const char* GetName() const { return valid ? name : nullptr; }
    // 3 for a directory (a link to one included), 5 for anything else, 0 when on no entry.
    uint32_t GetKind() const;
    // Ends the host search and frees the listing.
    void Close();

private:
    friend HostDirectoryListing* OpenHostDirectoryListing(StringView path);
    HostDirectoryListing() = default;
    ~HostDirectoryListing() = default;
    // The host's directory search with its record of the current entry; each host defines it.
    struct HostSearch;
    // Takes the next entry from the host into the search's record; false at the end.
    bool ReadEntry();
    // Copies the current entry's name into name as UTF-8 with '/' separators; false when it does
    // not fit 259 bytes.
    bool CopyEntryName();

    HostSearch* search = nullptr;   // null when the search found nothing
    char name[260] = {};            // the current entry's name, NUL-terminated
    bool valid = false;             // the listing stands on an entry
    bool firstPending = true;       // the search already delivered the first entry
};

// A listing of the directory with first pending set, even when the search found nothing (then it
// has no entries); null for an empty, reserved or unconvertible path.
HostDirectoryListing* OpenHostDirectoryListing(StringView path);
