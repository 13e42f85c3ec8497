// The root file system: mounts named nodes and routes "/mount/path" to the node under "mount".
#pragma once
#include "core/FsSystem.h"

// One mount: the node (one counted reference) and a base path inside it, empty or ending in '/'.
struct FsMount {
    SharedRef node;
    String basePath;
};

// Routes every path by its first component, the mount name (compared exactly). "/repo", "repo"
// and "//repo" name the same mount; a bare mount name addresses the node's base path; "/" lists
// the mounts. No lock: mounts are made before other threads start and dropped only by Unmount or
// by removing a bare mount name.
class FsMountTable : public FsSystem {
public:
    // An empty table.
    FsMountTable() = default;
    // Releases every mount.
    ~FsMountTable() override = default;

    // The node's answer for the routed path; a bare mount name exists whenever it is mounted.
    bool Exists(String path) override;
    // The node's answer for the routed path; all zero for "/" and unknown mounts.
    FileInfo GetInfo(String path) override;
    // The node's stream for the routed path, opened with the caller's mode.
    SharedRef Open(String path, uint32_t mode) override;
    // An FsMountDirectory over the mounts for "/" and the empty path, else the node's directory.
    SharedRef OpenDirectory(String path) override;
    // The node makes the routed directory.
    void MakeDirectory(String path) override;
    // The node removes a routed path; a bare mount name is removed from the node and unmounted.
    bool Remove(String path) override;
    // Mounts node under the first component of name with the base path (a '/' is appended when
    // missing); a name that is already mounted keeps its mount; an empty name does nothing.
    void Mount(String name, SharedRef node, String basePath) override;
    // Drops the mount named by the first component of name, releasing its node.
    void Unmount(String name) override;
    // The node's host path for the routed path.
    String GetNativePath(String path) override;
    // The node renames when both paths route into the same mount; false otherwise.
    bool Rename(String from, String to) override;

    // The mounts, in the map's iteration order.
    const HashMap<String, FsMount>& Mounts() const { return mounts; }

private:
    // Resolves path in place to the path inside its mount; null for "/" or an unknown mount.
    // bare tells whether the path was a mount name alone, root whether it was "/".
    FsMount* Route(String& path, bool& bare, bool& root, String* name = nullptr);

    HashMap<String, FsMount> mounts;
};

// Lists the mounts of a table: kind 3 for each, in the mount map's bucket order.
class FsMountDirectory : public FsDirectory {
public:
    // Stands on the first mount of the table, which it holds a reference to.
    explicit FsMountDirectory(FsMountTable* table);

    // The current mount name.
    String Name() const override;
    // Always 3.
    uint32_t Kind() const override;
    // Kind 3, every other field 0.
    FileInfo Info() const override;
    // True while a mount is current.
    bool IsValid() const override;
    // The following mount in bucket order.
    void Next() override;

private:
    SharedRef table;
    HashMap<String, FsMount>::Iterator cursor;
    HashMap<String, FsMount>::Iterator end;
};
