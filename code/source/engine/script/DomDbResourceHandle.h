// DomDbResourceHandle: the script handle on a JSON database file, with the members "root", "save",
// "replaceat" and "removeat", and its domain.
#pragma once
#include "core/DbResource.h"
#include "script/DomBuiltin.h"
#include "script/DomResourceHandle.h"

// "DOM_DB_RESOURCE_HANDLE": calling it with no argument makes a handle without resource, with
// arguments a handle for the path that is the first argument's text.
extern DomValue* const DOM_DB_RESOURCE_HANDLE;

// A database resource handle. Its member "root" loads the resource when it is not loaded yet and
// refers to its document; "save", "replaceat" and "removeat" are called as methods.
class DomDbResourceHandle final : public DomResourceHandle<DbResource> {
public:
    // A handle without resource.
    DomDbResourceHandle() {}

    DomValue* CloneInto(void* memory) const override;   // a handle sharing the resource
    DomValue* MoveInto(void* memory) override;          // takes the reference over
    DomValue* Domain() const override;                  // DOM_DB_RESOURCE_HANDLE
    // 0 "root": loads the resource when needed and gives a reference to its document (nil without
    // resource); 1 "save", 2 "replaceat", 3 "removeat": the built-ins; anything else nil.
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    int32_t MemberIndex(StringView name) const override;    // "root" 0 ... "removeat" 3, else -1
    uint32_t MemberCount() const override;                  // 4

    // The database resource, or null.
    DbResource* Database() const { return resource.As<DbResource>(); }
};

// "save"(handle): with a handle whose resource is loaded, writes a copy of the document, its
// array sorted by "id", pretty-printed, to a new file beside the resource's file and renames it
// over that file. The document itself is not reordered; a write that fails leaves the old file as
// it was. Answers nil.
class DomDbSave final : public DomBuiltinOf<DomDbSave> {
public:
    constexpr DomDbSave() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// "replaceat"(handle, index, item): with a loaded resource whose document is an array, element
// index (0-based; the number taken as an unsigned 32-bit index) becomes a copy of the item's JSON;
// the third argument must be an item, not a reference. Answers nil.
class DomDbReplaceAt final : public DomBuiltinOf<DomDbReplaceAt> {
public:
    constexpr DomDbReplaceAt() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// "removeat"(handle, index): with a loaded resource, removes element index (0-based) of the
// document's array; an index at or beyond the length changes nothing. Answers nil.
class DomDbRemoveAt final : public DomBuiltinOf<DomDbRemoveAt> {
public:
    constexpr DomDbRemoveAt() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// The unsigned 32-bit index a script number stands for: NaN and negative numbers give 0, numbers
// at 2^32 and above 4294967295, others truncate toward zero.
uint32_t DomDbIndexOf(double x);
