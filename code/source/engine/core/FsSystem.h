// File-system nodes: the FsSystem interface every file source implements, the FsDirectory
// iterator, per-thread current directories and the per-thread binding of the current node.
#pragma once
#include <cstdint>

#include "core/HashMap.h"
#include "core/HostFile.h"
#include "core/SharedObj.h"
#include "core/SpinLock.h"
#include "core/String.h"

// An iterator over the entries of one directory, standing on its first entry when created.
// The usual walk: while IsValid, read Kind and Name, then Next.
class FsDirectory : public SharedObj {
public:
    // "FsDirectory".
    StringView TypeName() const override;
    // The current entry's name (Name).
    void ToString(String& out) const override;

    // The current entry's name.
    virtual String Name() const = 0;
    // The current entry's kind, as in FileInfo (3 directory, 5 file).
    virtual uint32_t Kind() const = 0;
    // The stat record of the current entry.
    virtual FileInfo Info() const = 0;
    // True while the iterator stands on an entry.
    virtual bool IsValid() const = 0;
    // Moves to the next entry; IsValid then tells whether there was one.
    virtual void Next() = 0;
};

// A file-system node. Paths are UTF-8 with '/' separators, passed by value; leading slashes are
// insignificant. Every operation of the base answers its empty result (false, an all-zero
// FileInfo, null, the empty string) or does nothing. The node keeps one current directory per
// thread that asked, under its own lock.
class FsSystem : public SharedObj {
public:
    // A node whose threads' current directories all start empty.
    FsSystem();
    // Clears the current-directory map.
    ~FsSystem() override;
    // "FsSystem", for every file-system class.
    StringView TypeName() const override;

    // True when the path names something.
    virtual bool Exists(String path);
    // The stat record of the path; all zero when it does not exist.
    virtual FileInfo GetInfo(String path);
    // A counted Stream opened with an open mode (513 read, 538 replace or create), or null.
    virtual SharedRef Open(String path, uint32_t mode);
    // A counted FsDirectory over the path, or null.
    virtual SharedRef OpenDirectory(String path);
    // Makes the directory; the outcome is not reported.
    virtual void MakeDirectory(String path);
    // Removes the file at the path where the node can (a host folder can, an archive cannot); true
    // when a file was removed. Directories are never removed.
    virtual bool Remove(String path);
    // Mounts a node under a name with a base path inside it.
    virtual void Mount(String name, SharedRef node, String basePath);
    // Drops the mount of that name.
    virtual void Unmount(String name);
    // The host path behind the path; empty when it is no host file (no live-update watching).
    virtual String GetNativePath(String path);
    // Moves the file at from to the path to in one step, replacing what was there; false when the
    // node cannot (the base never can), and the target is then unchanged. Writers that must not
    // lose a file on a failed write write a new file and rename it over the old one.
    virtual bool Rename(String from, String to);

    // The calling thread's current directory; a thread that never set one gets the empty text.
    String GetCurrentDirectory();
    // Sets the calling thread's current directory; a plain text that nothing checks.
    void SetCurrentDirectory(StringView path);

private:
    HashMap<ThreadId, String> currentDirectories;
    SpinLockWord lock;
    String defaultDirectory;
};

// A new reference to the calling thread's current FsSystem, or null when the thread bound none.
SharedRef GetCurrentFsSystem();
// Makes node (null unbinds) the calling thread's current FsSystem; the previous one is released
// after the binding lock is let go.
void SetCurrentFsSystem(FsSystem* node);
// Clears every thread's binding, releasing the bound nodes (engine teardown).
void ReleaseFsBindings();
