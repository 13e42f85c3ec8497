// DomResourceHandle: the handle operations, the registry each resource type is found in, and the
// path setters of the four handle classes.
#include "script/DomResourceHandle.h"

#include <new>
#include <utility>

#include "core/DbResource.h"
#include "core/ResourceFinder.h"
#include "script/DomDomain.h"
#include "script/DomString.h"

template <>
SharedRef DomResourceRegistry<DbResource>::FindOrCreate(String path, uint32_t flags) {
    return DbResource::FindOrCreate(std::move(path), flags);
}

template <>
SharedRef DomResourceRegistry<GrTextureResource>::FindOrCreate(String path, uint32_t flags) {
    return FindOrCreateResource("GrTextureResource", std::move(path), flags);
}

template <>
SharedRef DomResourceRegistry<UiFontmap>::FindOrCreate(String path, uint32_t flags) {
    return FindOrCreateResource("UiFontmap", std::move(path), flags);
}

template <>
SharedRef DomResourceRegistry<UiScriptResource>::FindOrCreate(String path, uint32_t flags) {
    return FindOrCreateResource("UiScriptResource", std::move(path), flags);
}

template <typename T>
void DomResourceHandle<T>::SetPath(String path, uint32_t flags) {
    // The registry keys resources by name and a held resource stays registered, so a handle that
    // holds the path's resource already has the lookup's answer (scripts assign paths every frame).
    const Resource* held = Get();
    if ((flags & kResource_Find) && held && !path.IsEmpty() && held->Name() == path)
        return;
    // The lookup's reference is the handle's new one; the move releases the old one after it.
    resource = DomResourceRegistry<T>::FindOrCreate(std::move(path), flags);
}

template <typename T>
void DomResourceHandle<T>::Clear() {
    SetPath(String(), kResource_Create | kResource_Find);
}

template <typename T>
DomValue* DomResourceHandle<T>::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    DomResourceHandle* copy = new (memory) DomResourceHandle();
    copy->resource = resource;
    return copy;
}

template <typename T>
DomValue* DomResourceHandle<T>::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    DomResourceHandle* moved = new (memory) DomResourceHandle();
    moved->resource = std::move(resource);
    return moved;
}

template <typename T>
void DomResourceHandle<T>::Assign(DomValue* value) {
    // A string naming the held resource leaves the handle as it is (SetPath's early answer)
    // without first copying its text: pages assign their font and image paths every frame.
    if (value->Domain() == DOM_STRING) {
        const String& path = static_cast<DomString*>(value)->Text();
        const Resource* held = Get();
        if (held && !path.IsEmpty() && held->Name() == path)
            return;
    }
    SetPath(value->ToString(), kResource_Create | kResource_Find);
}

template <typename T>
void DomResourceHandle<T>::MoveAssign(DomValue* value) {
    DomValue* v = value->ValueOf();
    String path = v->Domain() == DOM_STRING ? static_cast<DomString*>(v)->Text() : v->ToString();
    SetPath(std::move(path), kResource_Create | kResource_Find);
}

template <typename T>
DomValue* DomResourceHandle<T>::Domain() const {
    return DOM_RESOURCE_HANDLE;
}

template <typename T>
bool DomResourceHandle<T>::ToBool() const {
    return resource.Get() != nullptr;
}

template <typename T>
String DomResourceHandle<T>::ToString() const {
    const Resource* held = Get();
    return held ? held->Name() : String();
}

template <typename T>
uint32_t DomResourceHandle<T>::ByteSize() const {
    return sizeof(DomResourceHandle);
}

template class DomResourceHandle<DbResource>;
template class DomResourceHandle<GrTextureResource>;
template class DomResourceHandle<UiFontmap>;
template class DomResourceHandle<UiScriptResource>;

void SetDbResourceByPathFlags(DomResourceHandle<DbResource>& handle, String path, uint32_t flags) {
    handle.SetPath(std::move(path), flags);
}

void SetTextureByPathFlags(DomResourceHandle<GrTextureResource>& handle, String path, uint32_t flags) {
    handle.SetPath(std::move(path), flags);
}

void SetFontmapByPathFlags(DomResourceHandle<UiFontmap>& handle, String path, uint32_t flags) {
    handle.SetPath(std::move(path), flags);
}

void SetUiScriptByPathFlags(DomResourceHandle<UiScriptResource>& handle, String path, uint32_t flags) {
    handle.SetPath(std::move(path), flags);
}

void SetDbResourceByPath(DomResourceHandle<DbResource>& handle, const char* path) {
    handle.SetPath(String(path), kResource_Create | kResource_Find);
}

void SetTextureByPath(DomResourceHandle<GrTextureResource>& handle, const char* path) {
    handle.SetPath(String(path), kResource_Create | kResource_Find);
}

void SetFontmapByPath(DomResourceHandle<UiFontmap>& handle, const char* path) {
    handle.SetPath(String(path), kResource_Create | kResource_Find);
}

void SetUiScriptByPath(DomResourceHandle<UiScriptResource>& handle, const char* path) {
    handle.SetPath(String(path), kResource_Create | kResource_Find);
}
