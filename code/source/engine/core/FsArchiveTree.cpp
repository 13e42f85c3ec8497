// FsArchiveTree: archive lookups under the node's lock, and the directory walk over the cursor.
#include "core/FsArchiveTree.h"

#include <cstring>

namespace {

// The path without its leading '/'.
String ArchivePath(const String& path) {
    // "/fonts/a.png" becomes "fonts/a.png"; a path of slashes alone becomes empty, which the
    // callers refuse.
    uint32_t n = 0;
    while (n < path.Length() && path[n] == '/')
        n++;
    return path.Substring(n, path.Length() - n);
}

// True when name begins with the bytes of prefix.
bool BeginsWith(const String& name, const String& prefix) {
    uint32_t n = prefix.Length();
    // The length test comes first so that memcmp stays inside name; an empty prefix matches
    // without comparing.
    return name.Length() >= n && (n == 0 || std::memcmp(name.Data(), prefix.Data(), n) == 0);
}

} // namespace

FsArchiveTree::FsArchiveTree(SharedRef archiveRef) : archive(static_cast<SharedRef&&>(archiveRef)), lock(1) {}

bool FsArchiveTree::Exists(String path) {
    String name = ArchivePath(path);
    DtArchive* a = Archive();
    if (name.IsEmpty() || !a)
        return false;
    SpinLock hold(&lock);
    hold.Acquire();
    return a->FindEntry(name);
}

FileInfo FsArchiveTree::GetInfo(String path) {
    String name = ArchivePath(path);
    DtArchive* a = Archive();
    if (name.IsEmpty() || !a)
        return FileInfo{};
    SpinLock hold(&lock);
    hold.Acquire();
    return a->FindEntry(name) ? a->GetEntryInfo() : FileInfo{};
}

SharedRef FsArchiveTree::Open(String path, uint32_t mode) {
    String name = ArchivePath(path);
    DtArchive* a = Archive();
    if (mode != kOpenModeRead || name.IsEmpty() || !a)
        return SharedRef();
    // The lock spans both the search and the read, since OpenEntry works on whatever entry the
    // shared cursor stands on.
    SpinLock hold(&lock);
    hold.Acquire();
    return a->FindEntry(name) ? a->OpenEntry() : SharedRef();
}

SharedRef FsArchiveTree::OpenDirectory(String path) {
    String name = ArchivePath(path);
    DtArchive* a = Archive();
    if (name.IsEmpty() || !a)
        return SharedRef();
    SpinLock hold(&lock);
    hold.Acquire();
    if (!a->FindEntry(name) || a->GetEntryInfo().kind != kFileKindDirectory)
        return SharedRef();
    // Built while the lock is held: the constructor copies the cursor FindEntry has just placed
    // and then advances it.
    return SharedRef(new FsArchiveDirectory(this, name));
}

FsArchiveDirectory::FsArchiveDirectory(FsArchiveTree* owner, String name)
    : directoryName(static_cast<String&&>(name)), archive(owner->archive), tree(owner),
      cursorPosition(owner->Archive()->GetEntryPosition()), cursorIndex(owner->Archive()->GetEntryIndex()),
      valid(true), currentIsDirectory(false), currentInfo{} {
    // The saved place is the directory's own entry, so this first step lands on the one after it.
    // Next would take the lock the caller already holds.
    Advance();
}

void FsArchiveDirectory::Next() {
    SpinLock hold(&tree.As<FsArchiveTree>()->lock);
    hold.Acquire();
    Advance();
}

void FsArchiveDirectory::Advance() {
    // Once the walk has ended it stays ended, even if later entries would match again.
    if (!valid)
        return;
    DtArchive* a = archive.As<DtArchive>();
    // The index travels with the position: other lookups may have left the cursor anywhere.
    a->SeekEntry(cursorPosition, cursorIndex);
    // At the end of the archive, name and info keep the values of the last entry read.
    if (!a->NextEntry()) {
        valid = false;
        return;
    }
    currentName = a->GetEntryName();
    currentInfo = a->GetEntryInfo();
    currentIsDirectory = currentInfo.kind == kFileKindDirectory;
    // The first name outside the directory ends the walk: under "fonts/", reaching "img/a.png"
    // clears valid, although the current fields already describe that entry.
    if (!BeginsWith(currentName, directoryName))
        valid = false;
    cursorPosition = a->GetEntryPosition();
    cursorIndex = a->GetEntryIndex();
}
