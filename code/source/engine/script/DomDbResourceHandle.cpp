// DomDbResourceHandle: the database handle's members, its three built-ins and its domain.
#include "script/DomDbResourceHandle.h"

#include <new>
#include <utility>

#include "core/FsSystem.h"
#include "core/MemoryStream.h"
#include "script/DomContext.h"
#include "script/DomDbItem.h"
#include "script/DomValues.h"

namespace {

class DomDbResourceHandleDomain final : public DomDomainOf<DomDbResourceHandleDomain> {
public:
    static constexpr const char* kName = "DOM_DB_RESOURCE_HANDLE";
    static DomValue* Instance();
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

DomDbResourceHandleDomain sDbResourceHandle;
DomDbSave sSave;
DomDbReplaceAt sReplaceAt;
DomDbRemoveAt sRemoveAt;

DomValue* DomDbResourceHandleDomain::Instance() { return &sDbResourceHandle; }

DomValue* DomDbResourceHandleDomain::Call(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return context.NewDbResourceHandle();
    return context.NewDbResourceHandle(context.Argument(argc, 0)->ToString());
}

// The member table, in member index order.
const char* const kMemberNames[] = {"root", "save", "replaceat", "removeat"};
const uint32_t kMemberCount = 4;

// The resource of the handle that a built-in got as its first argument, when it is loaded.
DbResource* LoadedDatabase(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return nullptr;
    DomValue* handle = context.Argument(argc, 0)->ValueOf();
    if (handle->Domain() != DOM_DB_RESOURCE_HANDLE)
        return nullptr;
    DbResource* database = static_cast<DomDbResourceHandle*>(handle)->Database();
    return database && database->State() == kState_LoadSuccess ? database : nullptr;
}

// Writes bytes to the path through the file system as a whole new file beside it, then renames
// that over the path: a short or refused write leaves the old file untouched.
bool ReplaceFile(FsSystem& fs, const String& path, const Array<uint8_t>& bytes) {
    String temporary(path);
    temporary.AppendCString(".tmp");
    SharedRef stream = fs.Open(temporary, kOpenModeReplace);
    if (!stream)
        return false;
    uint32_t written = stream.As<Stream>()->Write(bytes.Data(), 1, bytes.Count(), true);
    stream.Reset();  // closes the file before it is renamed
    if (written != bytes.Count())
        return false;
    return fs.Rename(temporary, path);
}

}  // namespace

DomValue* const DOM_DB_RESOURCE_HANDLE = &sDbResourceHandle;

uint32_t DomDbIndexOf(double x) {
    if (!(x > 0.0))
        return 0;  // negative numbers and NaN
    if (x >= 4294967296.0)
        return 4294967295u;
    return uint32_t(x);
}

DomValue* DomDbResourceHandle::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    DomDbResourceHandle* copy = new (memory) DomDbResourceHandle();
    copy->resource = resource;
    return copy;
}

DomValue* DomDbResourceHandle::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    DomDbResourceHandle* moved = new (memory) DomDbResourceHandle();
    moved->resource = std::move(resource);
    return moved;
}

DomValue* DomDbResourceHandle::Domain() const { return DOM_DB_RESOURCE_HANDLE; }

DomValue* DomDbResourceHandle::MemberAt(DomContext& context, uint32_t index) {
    switch (index) {
    case 0: {
        DbResource* database = Database();
        if (!database)
            return &gDomNil;
        database->Load();  // loads only a resource that is not loaded yet
        return context.NewDbDocumentRef(database);
    }
    case 1:
        return &sSave;
    case 2:
        return &sReplaceAt;
    case 3:
        return &sRemoveAt;
    default:
        return &gDomNil;
    }
}

int32_t DomDbResourceHandle::MemberIndex(StringView name) const {
    String text = name.ToString();
    for (uint32_t i = 0; i < kMemberCount; ++i)
        if (text.EqualsCString(kMemberNames[i]))
            return int32_t(i);
    return -1;
}

uint32_t DomDbResourceHandle::MemberCount() const { return kMemberCount; }

DomValue* DomDbSave::Call(DomContext& context, uint32_t argc) {
    DbResource* database = LoadedDatabase(context, argc);
    if (!database)
        return &gDomNil;
    SharedRef fs = GetCurrentFsSystem();
    if (!fs)
        return &gDomNil;
    // The copy shares the document's blocks until the sort detaches its own array: the document,
    // and the references and indices that point into it, keep their order.
    JsonValue sorted(database->Document());
    sorted.SortArray("id");
    GrowableMemoryStream text;
    sorted.Write(text, 0, StringView(), true);
    if (ReplaceFile(*fs.As<FsSystem>(), database->Name(), text.Bytes()))
        database->WatchSource(database->Name());  // its own save is no change to reload
    return &gDomNil;
}

DomValue* DomDbReplaceAt::Call(DomContext& context, uint32_t argc) {
    if (argc < 3)
        return &gDomNil;
    DbResource* database = LoadedDatabase(context, argc);
    if (!database)
        return &gDomNil;
    uint32_t index = DomDbIndexOf(context.Argument(argc, 1)->ToNumber());
    DomValue* item = context.Argument(argc, 2)->ValueOf();
    if (item->Domain() != DOM_DB_ITEM)
        return &gDomNil;
    JsonValue& document = database->Document();
    if (!document.IsArray() || index >= document.ElementCount())
        return &gDomNil;
    JsonValue copy(static_cast<DomDbItem*>(item)->Json());
    document.GetMutableElement(index)->AssignMove(copy);
    return &gDomNil;
}

DomValue* DomDbRemoveAt::Call(DomContext& context, uint32_t argc) {
    if (argc < 2)
        return &gDomNil;
    DbResource* database = LoadedDatabase(context, argc);
    if (!database)
        return &gDomNil;
    database->Document().RemoveElement(DomDbIndexOf(context.Argument(argc, 1)->ToNumber()));
    return &gDomNil;
}

DomDbResourceHandle* DomContext::NewDbResourceHandle() {
    DomDbResourceHandle* handle = new (Allocate(sizeof(DomDbResourceHandle))) DomDbResourceHandle();
    RecordValue(handle);
    return handle;
}

DomDbResourceHandle* DomContext::NewDbResourceHandle(String path) {
    DomDbResourceHandle* handle = NewDbResourceHandle();
    handle->SetPath(std::move(path), kResource_Create | kResource_Find);
    return handle;
}
