// The root file system: mount routing and the listing of the mounts.
#include "core/FsMountTable.h"

#include <utility>

namespace {

// Drops every leading '/'.
void StripLeadingSlashes(String& path) {
    path.TrimFront(StringView(path).SpanOf("/"));
}

// The mount name of a Mount or Unmount argument: leading '/' stripped, cut at its first '/'.
String MountName(String name) {
    StripLeadingSlashes(name);
    uint32_t slash = StringView(name).FindChar('/');
    // "/repo/sub" gives "repo", so anything after the first component is ignored; "/" gives an
    // empty name, which Mount and Unmount both turn away.
    return slash == kStringNotFound ? name : name.Substring(0, slash);
}

// JoinMountPath: base + rest, or the rest alone when the base is empty.
String JoinMountPath(const String& base, const String& rest) {
    if (base.IsEmpty())
        return rest;
    // Plain concatenation with no separator added: it relies on Mount having ended every non-empty
    // base path in '/'.
    String joined(base);
    joined.Append(rest);
    return joined;
}

}  // namespace

// Both flags are set on every return, and a null result with root false means an unknown mount.
// The returned pointer refers to the table's own entry, so it is good only until that mount is
// dropped.
FsMount* FsMountTable::Route(String& path, bool& bare, bool& root, String* name) {
    StripLeadingSlashes(path);
    bare = false;
    root = path.IsEmpty();
    if (root)
        return nullptr;
    uint32_t slash = StringView(path).FindChar('/');
    if (slash == kStringNotFound) {
        FsMount* mount = mounts.FindValue(path);
        if (!mount)
            return nullptr;
        bare = true;
        // The name must be copied out before the next assignment replaces path with the base path.
        if (name)
            *name = path;
        path = mount->basePath;
        return mount;
    }
    FsMount* mount = mounts.FindValue(path.Substring(0, slash));
    if (!mount)
        return nullptr;
    // With base path "data/", "repo/a/b.txt" has its slash at 4 and length 12, so the last 7
    // characters are kept and the result is "data/a/b.txt". "repo/" also comes this way: it is not
    // bare, and its result is "data/" alone.
    path = JoinMountPath(mount->basePath, path.Substring(slash + 1, path.Length() - slash - 1));
    return mount;
}

bool FsMountTable::Exists(String path) {
    bool bare, root;
    FsMount* mount = Route(path, bare, root);
    if (!mount)
        return false;
    // The node is not asked, so a mount exists even when its base path names nothing inside the
    // node.
    if (bare)
        return true;
    return mount->node.As<FsSystem>()->Exists(std::move(path));
}

FileInfo FsMountTable::GetInfo(String path) {
    bool bare, root;
    FsMount* mount = Route(path, bare, root);
    if (!mount)
        return FileInfo();
    return mount->node.As<FsSystem>()->GetInfo(std::move(path));
}

SharedRef FsMountTable::Open(String path, uint32_t mode) {
    bool bare, root;
    FsMount* mount = Route(path, bare, root);
    if (!mount)
        return SharedRef();
    return mount->node.As<FsSystem>()->Open(std::move(path), mode);
}

SharedRef FsMountTable::OpenDirectory(String path) {
    bool bare, root;
    FsMount* mount = Route(path, bare, root);
    // Route answers null for the root as well as for an unknown mount, so root has to be tested
    // first.
    if (root)
        return SharedRef(new FsMountDirectory(this));
    if (!mount)
        return SharedRef();
    return mount->node.As<FsSystem>()->OpenDirectory(std::move(path));
}

void FsMountTable::MakeDirectory(String path) {
    bool bare, root;
    FsMount* mount = Route(path, bare, root);
    if (mount)
        mount->node.As<FsSystem>()->MakeDirectory(std::move(path));
}

bool FsMountTable::Remove(String path) {
    bool bare, root;
    String name;
    FsMount* mount = Route(path, bare, root, &name);
    if (!mount)
        return false;
    SharedRef node = mount->node;  // Unmount drops the table's reference
    const bool removed = node.As<FsSystem>()->Remove(std::move(path));
    // The mount is dropped whatever the node answered; the result still reports only the node's
    // own removal.
    if (bare)
        Unmount(std::move(name));
    return removed;
}

void FsMountTable::Mount(String name, SharedRef node, String basePath) {
    String key = MountName(std::move(name));
    if (key.IsEmpty())
        return;
    if (!basePath.IsEmpty() && basePath[basePath.Length() - 1] != '/')
        basePath.AppendChar('/');
    // This test must precede FindOrInsert, which would hand back the existing entry for the
    // assignments below to overwrite.
    if (mounts.Find(key))
        return;  // a second mount under the same name has no effect
    FsMount& mount = mounts.FindOrInsert(key)->value;
    mount.node = std::move(node);
    mount.basePath = std::move(basePath);
}

void FsMountTable::Unmount(String name) {
    String key = MountName(std::move(name));
    if (key.IsEmpty())
        return;
    // Erase only unlinks the entry; FreeNode then destroys it and so releases the node reference.
    // For an unknown name Erase gives null, which FreeNode ignores.
    HashMap<String, FsMount>::Node* node = mounts.Erase(mounts.HashOf(key), key);
    HashMap<String, FsMount>::FreeNode(node);
}

String FsMountTable::GetNativePath(String path) {
    bool bare, root;
    FsMount* mount = Route(path, bare, root);
    if (!mount)
        return String();
    return mount->node.As<FsSystem>()->GetNativePath(std::move(path));
}

bool FsMountTable::Rename(String from, String to) {
    bool bare, root;
    FsMount* source = Route(from, bare, root);
    // The second Route call overwrites bare, so the source's flag has to be checked here.
    if (!source || bare)
        return false;
    FsMount* target = Route(to, bare, root);
    // Entries are compared, not nodes: one node mounted under two names counts as two mounts. An
    // unknown target is null and so differs from source.
    if (target != source || bare)
        return false;
    return source->node.As<FsSystem>()->Rename(std::move(from), std::move(to));
}

FsMountDirectory::FsMountDirectory(FsMountTable* owner)
    : table(owner), cursor(owner->Mounts().begin()), end(owner->Mounts().end()) {}

String FsMountDirectory::Name() const { return IsValid() ? cursor->key : String(); }

uint32_t FsMountDirectory::Kind() const { return 3; }

FileInfo FsMountDirectory::Info() const {
    FileInfo info = FileInfo();
    info.kind = 3;
    return info;
}

// Iterators compare by their current map node, which is null at the end, so an empty table is
// invalid from the start.
bool FsMountDirectory::IsValid() const { return cursor != end; }

void FsMountDirectory::Next() {
    if (IsValid())
        ++cursor;
}
