// Resources: the state machine with its log lines, and file-time watching for live updates.
#include "core/Resource.h"

#include <cstdio>
#include <utility>

#include "core/FsSystem.h"
#include "core/Log.h"

namespace {

String Concat(const char* prefix, const String& name) {
    String text(prefix);
    text.Append(name);
    return text;
}

}  // namespace

Resource::Resource(String resourceName) : state(kState_Unloaded), name(std::move(resourceName)), lock(1) {}

// The derived part is already gone here and DoUnload is pure in this class, so content can no
// longer be dropped; the check only logs. The count is printed unsigned, so -1 would read
// 4294967295.
Resource::~Resource() {
    int32_t count = RefCount();
    if (state != kState_Orphaned || count != 0) {
        char references[16];
        std::snprintf(references, sizeof references, "%u", uint32_t(count));
        String text("Tried to delete resource ");
        text.Append(name);
        text.AppendCString(" currently in state ");
        text.Append(StateName(state));
        text.AppendCString(" with ");
        text.AppendCString(references);
        text.AppendCString(" references to it. Did you forget to call Orphan()?");
        LogMessage(kLogError, std::move(text));
    }
}

StringView Resource::TypeName() const { return "Resource"; }

void Resource::Describe(String& out) const { out = name; }

String Resource::StateName(uint32_t value) {
    switch (value) {
    case kState_Null:
        return String("kState_Null");
    case kState_Unloaded:
        return String("kState_Unloaded");
    case kState_LoadFailure:
        return String("kState_LoadFailure");
    case kState_LoadSuccess:
        return String("kState_LoadSuccess");
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "?? (%d)", int32_t(value));
        return String(text);
    }
    }
}

bool Resource::Reload() {
    if (state == kState_LoadSuccess)
        DoUnload();
    // The base CanLoad accepts only kState_Unloaded, so without this reset a loaded or failed
    // resource would never load again.
    state = kState_Unloaded;
    if (CanLoad())
        state = DoLoad() ? kState_LoadSuccess : kState_LoadFailure;
    return state == kState_LoadSuccess;
}

bool Resource::CanLoad() const { return state == kState_Unloaded && !name.IsEmpty(); }

bool Resource::NeedsUpdate() { return false; }

void Resource::Load() {
    SpinLock holder(&lock);
    holder.Acquire();
    // CanLoad is virtual and an override may accept more states, so orphaned resources are ruled
    // out separately.
    if (state == kState_Orphaned || !CanLoad())
        return;
    LogMessage(kLogInfo, Concat("Loading:   ", name));
    bool loaded = DoLoad();
    state = loaded ? kState_LoadSuccess : kState_LoadFailure;
    if (!loaded)
        LogMessage(kLogWarning, String("    ... failed"));
}

void Resource::UnloadTo(uint32_t finalState) {
    SpinLock holder(&lock);
    holder.Acquire();
    // DoUnload runs only after a successful load, so a DoLoad that fails must drop its own partial
    // content.
    if (state == kState_LoadSuccess) {
        LogMessage(kLogInfo, Concat("Unloading: ", name));
        DoUnload();
    }
    state = finalState;
}

void Resource::Unload() { UnloadTo(kState_Unloaded); }

void Resource::Orphan() { UnloadTo(kState_Orphaned); }

bool Resource::Update() {
    SpinLock holder(&lock);
    holder.Acquire();
    if (state == kState_Orphaned || !NeedsUpdate())
        return false;
    LogMessage(kLogInfo, Concat("Updating: ", name));
    bool reloaded = Reload();
    if (!reloaded)
        LogMessage(kLogWarning, String("    ... failed"));
    // When CanLoad refused, Reload left kState_Unloaded; this turns that outcome into
    // kState_LoadFailure as well.
    state = reloaded ? kState_LoadSuccess : kState_LoadFailure;
    // True even after a failed reload, because the old content is gone either way.
    return true;
}

FileResource::FileResource(String resourceName) : Resource(std::move(resourceName)), sourceInfo() {}

void FileResource::WatchSource(const String& path) {
    SharedRef fs = GetCurrentFsSystem();
    if (!fs) {
        // An empty path makes NeedsUpdate answer false instead of comparing against an earlier
        // file.
        sourcePath.Clear();
        sourceInfo = FileInfo();
        return;
    }
    sourcePath = fs.As<FsSystem>()->GetNativePath(path);
    sourceInfo = GetHostFileInfo(sourcePath);
}

SharedRef FileResource::OpenWatchedSource() {
    SharedRef fs = GetCurrentFsSystem();
    if (!fs)
        return SharedRef();
    // Recorded before opening, so a write that lands during the load gets a newer time than the
    // record and causes another reload.
    WatchSource(name);
    return fs.As<FsSystem>()->Open(name, kOpenModeRead);
}

bool FileResource::NeedsUpdate() {
    if (sourcePath.IsEmpty())
        return false;
    // With a source recorded, a failed load is tried again on each Update, whatever the file times
    // say.
    if (state != kState_LoadSuccess)
        return true;
    FileInfo current = GetHostFileInfo(sourcePath);
    // Only a strictly newer time counts: with 100 recorded, 101 reloads while 100 and 99 do not.
    return current.kind == kFileKindNone || sourceInfo.writeTime < current.writeTime;
}
