// Host directory trees: a folder of the host file system served as an FsSystem node.
#pragma once
#include "core/FsSystem.h"

class HostDirectoryListing;

// A host folder rooted at a base path that ends in '/' (or is empty: the path is then handed to
// the host as it is). Stateless after construction, so any thread may use it.
class FsHostTree : public FsSystem {
public:
    // Keeps the base with a '/' appended unless it is empty or already ends in one.
    explicit FsHostTree(String basePath);

    // The host knows the host path.
    bool Exists(String path) override;
    // The host's stat record of the host path.
    FileInfo GetInfo(String path) override;
    // A FileStream over the host path with a 4096-byte buffer, or null.
    SharedRef Open(String path, uint32_t mode) override;
    // An FsHostDirectory over the host path, or null when it cannot be listed.
    SharedRef OpenDirectory(String path) override;
    // Makes the directory and every missing parent; a directory still missing afterwards is
    // reported in the log.
    void MakeDirectory(String path) override;
    // The host path: base + path with its leading '/' stripped (the path alone with no base).
    String GetNativePath(String path) override;
    // The host renames the one host path over the other.
    bool Rename(String from, String to) override;
    // The host removes the file at the host path.
    bool Remove(String path) override;

    // The base path.
    const String& BasePath() const { return base; }

private:
    String HostPathOf(String path) const;

    String base;
};

// The entries of one host directory in the host's order, "." and ".." included.
class FsHostDirectory : public FsDirectory {
public:
    // Takes the listing and advances it onto its first entry.
    FsHostDirectory(String hostPath, HostDirectoryListing* listing);
    // Closes the listing.
    ~FsHostDirectory() override;

    // The current entry's name, empty when there is none.
    String Name() const override;
    // The current entry's kind: 3 directory, 5 anything else, 0 when there is none.
    uint32_t Kind() const override;
    // The host's stat record of the directory path joined with the name.
    FileInfo Info() const override;
    // The answer of the last advance.
    bool IsValid() const override;
    // Advances the listing.
    void Next() override;

private:
    String path;
    HostDirectoryListing* listing;
    bool valid;
};
