// GameDb: one of the game's databases, a JSON list with an index from item id to list position.
#pragma once
#include <cstdint>

#include "core/DbResource.h"
#include "core/HashMap.h"
#include "core/JsonValue.h"
#include "core/SharedObj.h"

class GameSaveSet;

// The shape every database of the game state shares: the list document of one file, held in a
// counted DbResource and worked on in place, and, for the integer-keyed databases, the index id ->
// position of the first item carrying that id. Lookups hand out pointers into the document; a
// lookup that finds nothing answers the shared nil (gJsonSharedNil), which callers recognise by its
// type and never write. A pointer is valid until the list is changed, replaced or reset. Saving
// never changes the document in memory. Main thread only.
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
    // indexes it. Any document is accepted; only an array can be reached by position. Such a
    // document has no file: Save does nothing for it.
    void SetDocument(JsonValue list);
    // Resets, then loads the resource (Resource::Load) and, when it is loaded, keeps it and builds
    // the index and companions. A missing or unparsable file leaves the database empty. Loading the
    // resource already held keeps its document as it is in memory and indexes it again.
    void Load(SharedRef resource);
    // Drops the document and the indexes: Count is 0 and every lookup finds nothing.
    virtual void Reset();
    // Unloads the held resource: the document is dropped, the reference and the index stay.
    void UnloadDocument();
    // True while a document is held.
    bool IsLoaded() const { return loaded; }
    // A number that changes whenever the document is dropped or replaced (never by edits in place),
    // distinct across databases, so a holder of pointers into one load can tell it is gone.
    uint32_t Generation() const { return generation; }
    // The held resource, or null.
    DbResource* Resource() const { return resource.As<DbResource>(); }

    // True when the id is in the index.
    bool Contains(uint32_t id) const;
    // The item of that id for writing (its block detached first), or the shared nil when the id is
    // not indexed or its position lies past the end of the list.
    JsonValue* Find(uint32_t id);
    // The item of that id read-only, nothing detached; null when the id is not indexed or its
    // position lies past the end of the list.
    const JsonValue* FindItem(uint32_t id) const;
    // Number of elements of the list (members, for an object document); 0 without a document or
    // for any other document type.
    uint32_t Count() const;
    // The element at the position for writing, or the shared nil without a document, for an object
    // document or out of range.
    JsonValue* ItemAt(int32_t position);
    // The same, read-only and without detaching anything.
    const JsonValue* ItemAt(int32_t position) const {
        const JsonValue* list = List();
        return list && position >= 0 ? list->GetElement(uint32_t(position)) : &gJsonSharedNil;
    }
    // The whole list, or the shared nil without a document.
    JsonValue* Document();

protected:
    // Rebuilds the indexes from the list; the base builds the id index when it has messages.
    virtual void Reindex();
    // Run by Load once the resource is kept: indexes and builds the companions (the base: Reindex).
    virtual void OnLoaded();
    // Builds the id index by the load rule (first occurrence; none for an item without a readable
    // id), logging the duplicate and missing-id messages when asked.
    void BuildIdIndex(bool logMessages);
    // The path of the held resource when it is loaded, else empty.
    String LoadedPath() const;
    // Adds the list's text at path to the save (GameSaveSet::Add; the resource's write time is taken
    // again once it is saved to its own file), or, without a save, writes it as a save of its own.
    // Nothing unless a resource is held and loaded.
    void WriteList(const String& path, const JsonValue& list, StringView firstKey, bool pretty, GameSaveSet* save);

    // The list, or null while nothing is loaded.
    JsonValue* List() { return resource ? &Resource()->Document() : loaded ? &document : nullptr; }
    const JsonValue* List() const { return resource ? &Resource()->Document() : loaded ? &document : nullptr; }

    HashMap<uint32_t, uint32_t> index;  // item id -> list position

private:
    const char* duplicateKeyMessage;
    const char* missingKeyMessage;
    uint32_t generation;
    SharedRef resource;     // the list file's resource while one is held
    JsonValue document;     // the list given by SetDocument
    bool loaded = false;
};

// The path cut after its last "/" followed by name (just name when the path has no "/").
String GameDbSiblingPath(const String& path, const char* name);
