// The JSON database resource: one parsed JSON file, loaded from a virtual path and updated live.
#pragma once
#include <utility>

#include "core/JsonValue.h"
#include "core/Resource.h"

// A JSON file as a resource; found or created through its registry, loaded with Resource::Load.
class DbResource : public FileResource {
public:
    // An unloaded resource for the path with a nil document.
    explicit DbResource(String path);
    // Orphans the resource, clears the document and leaves the registry.
    ~DbResource() override;

    // "DbResource".
    StringView TypeName() const override;
    // Records the source for live updates, opens the path to read (ReadPath) through the calling
    // thread's file system and parses it; fails without a bound file system. The answer is the parser's.
    bool DoLoad() override;
    // Clears the document to nil.
    void DoUnload() override;

    // The document (nil unless loaded).
    const JsonValue& Document() const { return document; }
    JsonValue& Document() { return document; }

    // Makes later loads read the document from path instead of the resource's own file (the empty
    // path: its own file again). The resource keeps its name: what is saved for it goes to its own
    // file. A save left waiting beside its files is read so.
    void ReadFrom(String path) { readPath = std::move(path); }
    // The path the loads read: the one given to ReadFrom, else the resource's own.
    const String& ReadPath() const { return readPath.IsEmpty() ? name : readPath; }
    // Makes the next load take the document (moved) in place of reading ReadPath: a save is loaded
    // from what the start read and checked, never from a second opening that may fail or find another
    // file. Later loads open the file again.
    void TakeNextDocument(JsonValue next) {
        pending.AssignMove(next);
        hasPending = true;
    }

    // The registered resource of that path (kResource_Find) or a new unloaded one (kResource_Create).
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of database resources.
    static ResourceRegistry<DbResource>& Registry();

private:
    JsonValue document;
    String readPath;
    JsonValue pending;        // what the next load takes, when hasPending
    bool hasPending = false;
};
