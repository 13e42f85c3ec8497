// GameDb: one of the game's databases, a JSON list with an index from item id to list position.
#pragma once
#include <cstdint>

#include "core/HashMap.h"
#include "core/JsonValue.h"

// The shape every database of the game state shares: the list document of one file and, for the
// integer-keyed databases, the index id -> position of the first item carrying that id. Lookups hand
// out pointers into the document; a lookup that finds nothing answers the shared nil
// (gJsonSharedNil), which callers recognise by its type and never write. A pointer is valid until
// the list is changed, replaced or reset. Main thread only.
class GameDb {
public:
    // An empty database. The two messages are logged (level 1027) by the index for an item whose
    // "id" repeats an earlier one (the id follows) and for one without a readable "id"; a database
    // keyed otherwise passes null for both and keeps no id index.
    GameDb(const char* duplicateKeyMessage, const char* missingKeyMessage);
    virtual ~GameDb();
    GameDb(const GameDb&) = delete;
    GameDb& operator=(const GameDb&) = delete;

    // Holds the list (taken by move) as the loaded document, replacing any earlier one, and
    // indexes it. Any document is accepted; only an array can be reached by position.
    void SetDocument(JsonValue list);
    // Drops the document and the indexes: Count is 0 and every lookup finds nothing.
    virtual void Reset();
    // True while a document is held.
    bool IsLoaded() const { return loaded; }

    // True when the id is in the index.
    bool Contains(uint32_t id) const;
    // The item of that id for writing (its block detached first), or the shared nil when the id is
    // not indexed or its position lies past the end of the list.
    JsonValue* Find(uint32_t id);
    // Number of elements of the list (members, for an object document); 0 without a document or
    // for any other document type.
    uint32_t Count() const;
    // The element at the position for writing, or the shared nil without a document, for an object
    // document or out of range.
    JsonValue* ItemAt(int32_t position);
    // The same, read-only and without detaching anything.
    const JsonValue* ItemAt(int32_t position) const;
    // The whole list, or the shared nil without a document.
    JsonValue* Document();

protected:
    // Rebuilds the indexes from the list; the base builds the id index when it has messages.
    virtual void Reindex();

    // The list, or null while nothing is loaded.
    JsonValue* List() { return loaded ? &document : nullptr; }
    const JsonValue* List() const { return loaded ? &document : nullptr; }

    HashMap<uint32_t, uint32_t> index;  // item id -> list position

private:
    const char* duplicateKeyMessage;
    const char* missingKeyMessage;
    JsonValue document;
    bool loaded = false;
};
