// PrototypeDb: the content database of item prototypes, indexed by their "pid" text.
#pragma once
#include <cstdint>

#include "core/String.h"
#include "gamedb/GameDb.h"

// The prototypes of "/repo/db/prototypes.json": what every kind of fish, plant, decoration, piece of
// hardware and tank is. Read-only while the game runs; keyed by the text of each prototype's "pid".
class PrototypeDb : public GameDb {
public:
    PrototypeDb();

    // Drops the document and the pid index.
    void Reset() override;

    // True when the pid is indexed.
    bool Contains(StringView pid) const;
    // The prototype whose "pid" has this text, or the shared nil.
    const JsonValue* Find(StringView pid) const;
    // List position of the pid, or -1.
    int32_t IndexOf(StringView pid) const;
    // Builds the pid index again from the list.
    void Reindex() override;
    // When a resource is held and its update reloaded the file, indexes the new list.
    void ReloadIfChanged();

private:
    // Indexes the text of each prototype's "pid" (numbers as their text); a repeated pid keeps its
    // first position and a prototype without "pid" stays unindexed, each with its message.
    void BuildPidIndex();

    HashMap<String, uint32_t> pidIndex;  // pid -> list position
};

// The process-wide prototype database.
extern PrototypeDb g_prototypeDb;
