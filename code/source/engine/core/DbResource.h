// The JSON database resource: one parsed JSON file, loaded from a virtual path and updated live.
#pragma once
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
    // Records the source for live updates, opens the path through the calling thread's file system
    // and parses it; fails without a bound file system. The answer is the parser's.
    bool DoLoad() override;
    // Clears the document to nil.
    void DoUnload() override;

    // The document (nil unless loaded).
    const JsonValue& Document() const { return document; }
    JsonValue& Document() { return document; }

    // The registered resource of that path (kResource_Find) or a new unloaded one (kResource_Create).
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of database resources.
    static ResourceRegistry<DbResource>& Registry();

private:
    JsonValue document;
};
