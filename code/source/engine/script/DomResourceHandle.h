// DomResourceHandle: script values that stand for an engine resource named by path (database
// files, textures, bitmap fonts, UI scripts), and the host operations that point them at a path.
#pragma once
#include <cstdint>

#include "core/Resource.h"
#include "script/DomValue.h"

class DbResource;
class GrTextureResource;
class UiFontmap;
class UiScriptResource;

// Where each handle class finds its resources: the type's registry lookup, with the path consumed
// and the registry flags (kResource_Find, kResource_Create). Database resources are the
// foundation's own; the other registries belong to the graphics device and the user interface,
// which register them with RegisterResourceFinder (core/ResourceFinder.h) under their type names
// at start-up. Until they do, those lookups find nothing, and a handle stays empty as for an
// empty path.
template <typename T>
struct DomResourceRegistry {
    static SharedRef FindOrCreate(String path, uint32_t flags);
};

// A counted reference to the resource its type's registry keeps under a path, or none. Handles
// with the same path share one resource object. A handle never loads its resource. Assigning any
// value points the handle at that value's text; an empty path leaves it empty. Used by one thread
// at a time; the resources' counts change atomically, so handles on several threads may share one.
template <typename T>
class DomResourceHandle : public DomValue {
public:
    // An empty handle.
    DomResourceHandle() {}
    // Releases the reference.
    ~DomResourceHandle() override {}

    // Points the handle at the empty path: it holds none, and the resource loses one count.
    void Clear() override;
    DomValue* CloneInto(void* memory) const override;   // a handle on the same resource (one more count)
    DomValue* MoveInto(void* memory) override;          // takes the reference over; this holds none
    // Points the handle at the value's text (flags 3).
    void Assign(DomValue* value) override;
    // Points the handle at a string's text (a copy), or at the text of any other value (flags 3).
    void MoveAssign(DomValue* value) override;
    DomValue* Domain() const override;                  // DOM_RESOURCE_HANDLE
    bool ToBool() const override;                       // true while it holds a resource
    String ToString() const override;                   // the resource's name (its path); empty when none
    uint32_t ByteSize() const override;                 // its own size

    // Points the handle at path with registry flags: the lookup's answer takes the handle's place
    // (counted) before the previous resource loses its count, so pointing a handle at the resource
    // it holds is harmless. The path is consumed.
    void SetPath(String path, uint32_t flags);
    // The resource held, or null.
    Resource* Get() const { return resource.As<Resource>(); }

protected:
    SharedRef resource;
};

extern template class DomResourceHandle<DbResource>;
extern template class DomResourceHandle<GrTextureResource>;
extern template class DomResourceHandle<UiFontmap>;
extern template class DomResourceHandle<UiScriptResource>;

// Pointing a handle at a path: with a String path (consumed) and registry flags, or with a
// NUL-terminated path and flags 3 (use the registered resource, or register a new, unloaded one).
void SetDbResourceByPathFlags(DomResourceHandle<DbResource>& handle, String path, uint32_t flags);
void SetTextureByPathFlags(DomResourceHandle<GrTextureResource>& handle, String path, uint32_t flags);
void SetFontmapByPathFlags(DomResourceHandle<UiFontmap>& handle, String path, uint32_t flags);
void SetUiScriptByPathFlags(DomResourceHandle<UiScriptResource>& handle, String path, uint32_t flags);
void SetDbResourceByPath(DomResourceHandle<DbResource>& handle, const char* path);
void SetTextureByPath(DomResourceHandle<GrTextureResource>& handle, const char* path);
void SetFontmapByPath(DomResourceHandle<UiFontmap>& handle, const char* path);
void SetUiScriptByPath(DomResourceHandle<UiScriptResource>& handle, const char* path);
