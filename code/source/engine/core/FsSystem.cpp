// File-system nodes: base behaviour, per-thread current directories and the per-thread binding.
#include "core/FsSystem.h"

#include <utility>

#include "core/HostServices.h"

namespace {

// The per-thread binding of the current node: thread id to a counted reference.
struct FsBindings {
    HashMap<ThreadId, SharedRef> map;
    SpinLockWord lock{1};
};

// Never destroyed: a global may bind or unbind during the program's exit.
FsBindings& Bindings() {
    static FsBindings* bindings = new FsBindings;
    return *bindings;
}

}  // namespace

StringView FsDirectory::TypeName() const { return "FsDirectory"; }

void FsDirectory::ToString(String& out) const { out = Name(); }

FsSystem::FsSystem() : lock(1) {}

FsSystem::~FsSystem() {
    SpinLock holder(&lock);
    holder.Acquire();
    currentDirectories.Clear();
}

StringView FsSystem::TypeName() const { return "FsSystem"; }

bool FsSystem::Exists(String) { return false; }

FileInfo FsSystem::GetInfo(String) { return FileInfo(); }

SharedRef FsSystem::Open(String, uint32_t) { return SharedRef(); }

SharedRef FsSystem::OpenDirectory(String) { return SharedRef(); }

void FsSystem::MakeDirectory(String) {}

bool FsSystem::Remove(String) { return false; }

void FsSystem::Mount(String, SharedRef, String) {}

void FsSystem::Unmount(String) {}

String FsSystem::GetNativePath(String) { return String(); }

bool FsSystem::Rename(String, String) { return false; }

String FsSystem::GetCurrentDirectory() {
    SpinLock holder(&lock);
    holder.Acquire();
    return currentDirectories.FindOrInsert(ThreadId(CurrentThreadId()), defaultDirectory)->value;
}

void FsSystem::SetCurrentDirectory(StringView path) {
    String text = path.ToString();
    SpinLock holder(&lock);
    holder.Acquire();
    currentDirectories.InsertOrAssign(ThreadId(CurrentThreadId()), text);
}

SharedRef GetCurrentFsSystem() {
    FsBindings& bindings = Bindings();
    SpinLock holder(&bindings.lock);
    holder.Acquire();
    return bindings.map.FindOrInsert(ThreadId(CurrentThreadId()))->value;
}

void SetCurrentFsSystem(FsSystem* node) {
    SharedRef fresh(node);
    SharedRef previous;  // released after the lock is let go: it may be the node's last reference
    FsBindings& bindings = Bindings();
    SpinLock holder(&bindings.lock);
    holder.Acquire();
    SharedRef& entry = bindings.map.FindOrInsert(ThreadId(CurrentThreadId()))->value;
    previous = std::move(entry);
    entry = std::move(fresh);
    holder.Release();
}

void ReleaseFsBindings() {
    FsBindings& bindings = Bindings();
    HashMap<ThreadId, SharedRef> released;
    {
        SpinLock holder(&bindings.lock);
        holder.Acquire();
        released = std::move(bindings.map);
    }
    // The nodes (and, with a mount table, its mounts) go here, outside the lock.
}
