// Host directory trees: paths under a base folder handed to the host file services.
#include "core/FsHostTree.h"

#include <utility>

#include "core/FileStream.h"
#include "core/HostDirectoryListing.h"
#include "core/Log.h"

// Turns tree paths into host paths with HostPathOf and passes them to the host file services, so
// the tree itself holds nothing but its base. The '/' added here lets HostPathOf join by plain
// appending. OpenDirectory hands an open listing to an FsHostDirectory, which steps through it and
// closes it when destroyed.
FsHostTree::FsHostTree(String basePath) : base(std::move(basePath)) {
    if (!base.IsEmpty() && base[base.Length() - 1] != '/')
        base.AppendChar('/');
}

String FsHostTree::HostPathOf(String path) const {
    if (base.IsEmpty())
        return path;
    // Leading slashes go because the base already ends in one: base "data/" and path
    // "/fonts/a.ttf" give "data/fonts/a.ttf".
    path.TrimFront(StringView(path).SpanOf("/"));
    String host(base);
    host.Append(path);
    return host;
}

bool FsHostTree::Exists(String path) { return HostFileExists(HostPathOf(std::move(path))); }

FileInfo FsHostTree::GetInfo(String path) { return GetHostFileInfo(HostPathOf(std::move(path))); }

SharedRef FsHostTree::Open(String path, uint32_t mode) {
    return OpenFileStream(HostPathOf(std::move(path)), mode, 4096);
}

bool FsHostTree::Rename(String from, String to) {
    return RenameHostFile(HostPathOf(std::move(from)), HostPathOf(std::move(to)));
}

bool FsHostTree::Remove(String path) { return RemoveHostFile(HostPathOf(std::move(path))); }

SharedRef FsHostTree::OpenDirectory(String path) {
    String host = HostPathOf(std::move(path));
    HostDirectoryListing* listing = OpenHostDirectoryListing(host);
    if (!listing)
        return SharedRef();
    // The path is moved only now, after the listing was opened from it; the iterator keeps it to
    // build the paths Info asks about.
    return SharedRef(new FsHostDirectory(std::move(host), listing));
}

void FsHostTree::MakeDirectory(String path) {
    String host = HostPathOf(std::move(path));
    // One level at a time from the top: the host makes a directory only inside an existing one.
    const char* text = host.CStr();
    // Starts at 1 so a leading '/' does not yield an empty name: "/a/b" makes "/a" here and "/a/b"
    // after the loop.
    for (uint32_t i = 1; i < host.Length(); ++i)
        if (text[i] == '/')
            CreateHostDirectory(host.Substring(0, i));
    CreateHostDirectory(host);
    // Results of the single steps are ignored, since parents may already exist; what counts is
    // whether a directory stands there at the end.
    if (GetHostFileInfo(host).kind != kFileKindDirectory) {
        String message("FsHostTree: Could not create the directory ");
        message.Append(host);
        message.AppendChar('.');
        LogMessage(kLogError, std::move(message));
    }
}

String FsHostTree::GetNativePath(String path) { return HostPathOf(std::move(path)); }

FsHostDirectory::FsHostDirectory(String hostPath, HostDirectoryListing* hostListing)
    : path(std::move(hostPath)), listing(hostListing), valid(listing->Next()) {}

FsHostDirectory::~FsHostDirectory() {
    listing->Close();
}

String FsHostDirectory::Name() const { return String(listing->GetName()); }

uint32_t FsHostDirectory::Kind() const { return listing->GetKind(); }

FileInfo FsHostDirectory::Info() const {
    // Asks the host anew on each call, so the record reflects the file now and not when the
    // listing reached it.
    return GetHostFileInfo(StringView::JoinPath(path, '/', listing->GetName()));
}

bool FsHostDirectory::IsValid() const { return valid; }

void FsHostDirectory::Next() { valid = listing->Next(); }
