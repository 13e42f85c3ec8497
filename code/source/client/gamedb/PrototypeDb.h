// PrototypeDb: the content database of item prototypes, indexed by their "pid" text.
#pragma once
#include <cstdint>

#include "core/Resource.h"
#include "core/SharedObj.h"
#include "core/String.h"
#include "gamedb/GameDb.h"
#include "gamedb/WorkerPort.h"

// The texture a loaded texture resource holds (counted), or null; filled in by the graphics device
// when it registers its texture resources. Null: no resource gives a texture.
typedef SharedRef (*ResourceTextureGetter)(Resource& textureResource);
extern ResourceTextureGetter g_resourceTexture;

// The prototypes of "/repo/db/prototypes.json": what every kind of fish, plant, decoration, piece of
// hardware and tank is. Read-only while the game runs; keyed by the text of each prototype's "pid".
// It keeps the thumbnail textures the worker made (pid -> counted texture, null entries kept: the
// worker answered without one) and the placeholder shown until a thumbnail arrives; the thumbnails
// survive a reindex. Main thread only.
class PrototypeDb : public GameDb {
public:
    PrototypeDb();
    ~PrototypeDb() override;

    // Drops the document and the pid index, and releases every thumbnail and the placeholder.
    void Reset() override;

    // True when the pid is indexed.
    bool Contains(StringView pid) const;
    // The prototype whose "pid" has this text, or the shared nil.
    const JsonValue* Find(StringView pid) const;
    // List position of the pid, or -1.
    int32_t IndexOf(StringView pid) const;
    // Builds the pid index again from the list, keeping the thumbnails, and posts a cached-image
    // request (which becomes the awaited one) for every indexed pid whose cache file exists.
    void Reindex() override;
    // When a resource is held and its update reloaded the file, indexes the new list.
    void ReloadIfChanged();

    // The texture to show for the pid: its thumbnail when the worker answered for it (null when the
    // worker made none), else the placeholder (null while "/repo/images/loading.png" does not
    // load). While the worker is idle, a pid without a thumbnail gets one request (its "icon" before
    // its "asset"; none when it has neither), which becomes the awaited request.
    SharedObj* Thumbnail(StringView pid);
    // Keeps the worker's answer as the pid's thumbnail, releasing an earlier one.
    void StoreThumbnail(WorkerThumbnail record);
    // Number of pids with a thumbnail entry (null entries included).
    uint32_t ThumbnailCount() const { return thumbnails.Count(); }

private:
    // Indexes the text of each prototype's "pid" (numbers as their text); a repeated pid keeps its
    // first position and a prototype without "pid" stays unindexed, each with its message.
    void BuildPidIndex();

    // The placeholder texture, loaded on first need and again after every failed attempt.
    SharedObj* Placeholder();

    HashMap<String, uint32_t> pidIndex;  // pid -> list position
    HashMap<String, SharedRef> thumbnails;
    SharedRef placeholder;
};

// The process-wide prototype database.
extern PrototypeDb g_prototypeDb;
