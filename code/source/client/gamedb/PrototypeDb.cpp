// PrototypeDb: the pid index and the lookups of prototypes by pid.
#include "gamedb/PrototypeDb.h"

#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/ResourceFinder.h"

// Maps each pid to its list position and finds a picture for it. Reindexing fills the map and, as
// it goes, asks the worker for images already in the cache; Thumbnail asks for one when it has no
// entry and shows the placeholder meanwhile. StoreThumbnail takes the worker's answer, and from
// then on the pid is served from the thumbnails. Each accepted request overwrites
// g_awaitedRequest, so the latest one posted is the one awaited.
PrototypeDb g_prototypeDb;
ResourceTextureGetter g_resourceTexture = nullptr;

namespace {

const char* const kPlaceholderPath = "/repo/images/loading.png";

// The member's text when it is a non-empty string or number, else empty.
String MemberText(const JsonValue* prototype, const char* name) {
    String text;
    if (!JsonValue::ToString(prototype->Find(name), text))
        text.Clear();
    return text;
}

}  // namespace

PrototypeDb::PrototypeDb() : GameDb(nullptr, nullptr) {}

PrototypeDb::~PrototypeDb() {
    thumbnails.Clear();
    placeholder.Reset();
}

void PrototypeDb::Reset() {
    pidIndex.Clear();
    thumbnails.Clear();
    placeholder.Reset();
    GameDb::Reset();
}

bool PrototypeDb::Contains(StringView pid) const {
    return pid.HasText() && pidIndex.FindValue(pid) != nullptr;
}

const JsonValue* PrototypeDb::Find(StringView pid) const {
    const int32_t position = IndexOf(pid);
    return position < 0 ? &gJsonSharedNil : ItemAt(position);
}

int32_t PrototypeDb::IndexOf(StringView pid) const {
    if (!pid.HasText())
        return -1;
    const uint32_t* position = pidIndex.FindValue(pid);
    // Checked against the present list, since the index may be older than it: position 5 in a list
    // of 5 answers -1.
    return position && *position < Count() ? int32_t(*position) : -1;
}

void PrototypeDb::Reindex() {
    GameDb::Reindex();
    BuildPidIndex();
}

void PrototypeDb::ReloadIfChanged() {
    if (DbResource* database = Resource())
        if (database->Update())
            Reindex();
}

void PrototypeDb::BuildPidIndex() {
    pidIndex.Clear();
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i) {
        String pid;
        if (!JsonValue::ToString(ItemAt(int32_t(i))->Find("pid"), pid)) {
            LogMessage(kLogError, String("Error in prototype db: prototype without pid."));
            continue;
        }
        // Keys are text, so a numeric pid 12 and the string "12" count as duplicates.
        if (pidIndex.FindValue(pid)) {
            String message("Error in prototype db: duplicate pid ");
            message += pid;
            LogMessage(kLogError, static_cast<String&&>(message));
            continue;
        }
        pidIndex.InsertOrAssign(pid, i);
        // A pid that could name a file outside the cache folder never reaches a file name.
        if (!g_workerPort || !IsCacheablePid(pid))
            continue;
        SharedRef files = GetCurrentFsSystem();
        if (!files || !files.As<FsSystem>()->Exists(ImageCachePath(pid)))
            continue;
        // A sequence of 0 leaves the earlier awaited request in place.
        if (int32_t sequence = g_workerPort->PostCachedImage(pid))
            g_awaitedRequest = uint32_t(sequence);
    }
}

SharedObj* PrototypeDb::Thumbnail(StringView pid) {
    // An entry with a null texture is a hit too, which keeps a pid the worker made nothing for
    // from being requested again.
    if (SharedRef* cached = thumbnails.FindValue(pid))
        return cached->Get();
    // While the worker is busy nothing is queued here; a later call for the pid posts the request.
    if (g_workerPort && g_workerPort->IsIdle() && Contains(pid)) {
        const JsonValue* prototype = Find(pid);
        int32_t sequence = 0;
        String path = MemberText(prototype, "icon");
        if (!path.IsEmpty()) {
            sequence = g_workerPort->PostIconThumbnail(pid, path);
        } else {
            path = MemberText(prototype, "asset");
            if (!path.IsEmpty())
                sequence = g_workerPort->PostAssetThumbnail(pid, path);
        }
        if (sequence)
            g_awaitedRequest = uint32_t(sequence);
    }
    return Placeholder();
}

void PrototypeDb::StoreThumbnail(WorkerThumbnail record) {
    // Replacing an entry releases its reference, so a bare pointer from Thumbnail must not be
    // relied on past this call.
    thumbnails.InsertOrAssign(record.pid, record.texture);
}

SharedObj* PrototypeDb::Placeholder() {
    if (placeholder)
        return placeholder.Get();
    SharedRef resource = FindOrCreateResource("GrTextureResource", String(kPlaceholderPath),
                                              kResource_Create | kResource_Find);
    if (!resource)
        return nullptr;
    ::Resource* texture = resource.As<::Resource>();
    texture->Load();
    // Without the getter the placeholder stays null even after a good load, and the next call
    // tries again.
    if (texture->State() == kState_LoadSuccess && g_resourceTexture)
        placeholder = g_resourceTexture(*texture);
    return placeholder.Get();
}
