// The ini-file resource: one IniDocument loaded from a virtual path and updated live.
#pragma once
#include "core/IniDocument.h"
#include "core/Resource.h"

// An ini file as a resource; found or created through its registry, loaded with Resource::Load.
class TxInifileResource : public FileResource {
public:
    // An unloaded resource for the path with an empty document.
    explicit TxInifileResource(String path);
    // Orphans the resource, destroys the document and leaves the registry.
    ~TxInifileResource() override;

    // "TxInifileResource".
    StringView TypeName() const override;
    // Records the source for live updates, reads at most 16 MiB of the file through the calling
    // thread's file system and parses it; true when it was read and parsed without error.
    bool DoLoad() override;
    // Empties the document.
    void DoUnload() override;

    // The document (empty unless loaded).
    const IniDocument& Document() const { return document; }
    // The value named "section:key", or null (IniDocument::Lookup).
    const char* Lookup(const char* name) const { return document.Lookup(name); }

    // The registered resource of that path (kResource_Find) or a new unloaded one (kResource_Create).
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of ini-file resources.
    static ResourceRegistry<TxInifileResource>& Registry();

private:
    IniDocument document;
};
