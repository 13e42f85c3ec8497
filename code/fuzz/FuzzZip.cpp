// Fuzz target for zip archives: any bytes opened as an archive, every entry walked and some opened,
// then the archive served as a file system with lookups and directory walks.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "core/DtArchive.h"
#include "core/FsArchiveTree.h"
#include "core/MemoryStream.h"

namespace {

const uint32_t kMaxOpened = 32;   // inflating is the slow part; a few entries show its faults
const uint32_t kMaxLookups = 16;  // each lookup walks the directory from its start
const uint32_t kMaxSteps = 100000; // every header is 46 bytes or more, so walks end long before

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    SharedRef stream(new MemoryStream(const_cast<uint8_t*>(data), uint32_t(size), false));
    SharedRef archiveRef = DtArchive::OpenZip(stream);
    DtArchive* archive = archiveRef.As<DtArchive>();
    if (!archive)
        return 0;

    std::vector<String> names;
    uint32_t opened = 0;
    uint32_t steps = 0;
    for (bool more = archive->FirstEntry(); more && steps < kMaxSteps; more = archive->NextEntry(), steps++) {
        FileInfo info = archive->GetEntryInfo();
        if (info.kind != kFileKindDirectory && info.kind != kFileKindFile)
            __builtin_trap();
        if (steps < kMaxLookups) {
            names.push_back(archive->GetEntryName());
            // Every listed name is found again (duplicates find their first); then back to the walk.
            uint32_t position = archive->GetEntryPosition();
            uint32_t index = archive->GetEntryIndex();
            if (!archive->FindEntry(archive->GetEntryName()))
                __builtin_trap();
            if (!archive->SeekEntry(position, index))
                __builtin_trap();
        }
        if (opened < kMaxOpened) {
            opened++;
            SharedRef entry = archive->OpenEntry();
            MemoryStream* m = entry.As<MemoryStream>();
            if (entry && (!m || m->Size() != info.size))  // an opened entry is complete
                __builtin_trap();
        }
    }
    if (steps >= kMaxSteps)
        __builtin_trap();

    SharedRef treeRef(new FsArchiveTree(archiveRef));
    FsSystem* tree = treeRef.As<FsSystem>();
    for (const String& name : names) {
        if (!name.IsEmpty() && name[0] != '/' && !tree->Exists(name))
            __builtin_trap();
        tree->GetInfo(name);
        tree->Open(name, kOpenModeRead);
        SharedRef dir = tree->OpenDirectory(name);
        uint32_t walked = 0;
        for (FsDirectory* d = dir.As<FsDirectory>(); d && d->IsValid() && walked < kMaxSteps; d->Next(), walked++)
            d->Info();
        if (walked >= kMaxSteps)
            __builtin_trap();
    }
    return 0;
}
