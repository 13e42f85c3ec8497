// FsArchiveTree: a zip archive as a read-only file-system node, with its directory iterator.
#pragma once
#include <cstdint>

#include "core/DtArchive.h"
#include "core/FsSystem.h"
#include "core/SpinLock.h"

// Serves the entries of one DtArchive by their archive paths (leading '/' stripped; a directory is
// found only by its stored name with the trailing '/'). Every lookup moves the archive's single
// cursor, so the node serves one operation at a time under its lock, directory walks included.
// Making and removing directories, mounting and unmounting do nothing; no path has a native path,
// so archive entries are never watched for changes.
class FsArchiveTree : public FsSystem {
public:
    // A node over the archive (a DtArchive reference).
    explicit FsArchiveTree(SharedRef archive);

    // True when an entry has exactly that name.
    bool Exists(String path) override;
    // The entry's stat record; all zero when there is none.
    FileInfo GetInfo(String path) override;
    // The entry's data as a MemoryStream; only mode 513 (read an existing file) is accepted.
    SharedRef Open(String path, uint32_t mode) override;
    // An FsArchiveDirectory over a directory entry (a name ending in '/'); null for anything else.
    SharedRef OpenDirectory(String path) override;

    // The archive served.
    DtArchive* Archive() const { return archive.As<DtArchive>(); }

private:
    friend class FsArchiveDirectory;

    SharedRef archive;
    SpinLockWord lock;
};

// Lists, in central directory order, the entries that follow a directory's own entry for as long
// as their names begin with the directory's name: entries of subdirectories are listed too, and an
// archive that does not store a directory's entries together after it lists only the leading run.
// Names are full archive paths ("fonts/micr.png" under "fonts/"). The iterator keeps its own
// place (position and index) and moves the archive's cursor under the tree's lock.
class FsArchiveDirectory : public FsDirectory {
public:
    // An iterator over directoryName, whose entry the archive's cursor stands on; the caller holds
    // the tree's lock. Starts on the entry after the directory's own.
    FsArchiveDirectory(FsArchiveTree* tree, String directoryName);

    // The current entry's full archive path.
    String Name() const override { return currentName; }
    // 3 for a directory entry, 5 for a file.
    uint32_t Kind() const override { return currentIsDirectory ? kFileKindDirectory : kFileKindFile; }
    // The current entry's stat record.
    FileInfo Info() const override { return currentInfo; }
    // True while the iterator stands on an entry of the directory.
    bool IsValid() const override { return valid; }
    // Moves to the next entry, under the tree's lock.
    void Next() override;

private:
    // Next, with the tree's lock already held.
    void Advance();

    String directoryName;
    SharedRef archive;
    SharedRef tree;  // keeps the lock word alive
    uint32_t cursorPosition;
    uint32_t cursorIndex;
    bool valid;
    bool currentIsDirectory;
    String currentName;
    FileInfo currentInfo;
};
