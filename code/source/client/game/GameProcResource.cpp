// GameProcResource: loading and compiling proc scripts, their registry, handles and gettext.
#include "game/GameProcResource.h"

#include <cstring>
#include <new>
#include <utility>

#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "game/Game.h"
#include "script/DomContext.h"
#include "script/DomDomain.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/TyCodeGen.h"
#include "script/TyParser.h"
#include "script/TyTreeNode.h"

namespace {

// Turns proc script source into a module of callable members and gives scripts values that reach
// it. A load reads the source into a stream, Compile fills the module and runs the top level, and
// CallFunction then resolves a name to a member index and calls that member with the arguments on
// a context's stack. Handles share a resource by counted reference and ask its module anew at each
// lookup, so a handle bound before a reload sees the members defined after it. The compiling flag
// keeps a top level that names its own file from loading that file again.
class GameProcHandleDomain final : public DomDomainOf<GameProcHandleDomain> {
public:
    static constexpr const char* kName = "DOM_GAME_PROC_RESOURCE_HANDLE";
    static DomValue* Instance();
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

GameProcHandleDomain sProcHandleDomain;
GameGettext sGettext;

DomValue* GameProcHandleDomain::Instance() { return &sProcHandleDomain; }

DomValue* GameProcHandleDomain::Call(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return NewEmptyProcHandle(context);
    // Making the handle only binds it. It is returned whether or not the load that follows
    // succeeds; after a failed compile, lookups through it meet an empty module.
    GameProcHandle* handle = NewProcHandle(context, context.Argument(argc, 0)->ToString());
    if (GameProcResource* proc = handle->Resource())
        proc->LoadUnlessCompiling();
    return handle;
}

}  // namespace

DomValue* const DOM_GAME_PROC_RESOURCE_HANDLE = &sProcHandleDomain;

DomValue* GameGettextBuiltin() { return &sGettext; }

GameProcResource::GameProcResource(String path) : FileResource(std::move(path)) {}

GameProcResource::~GameProcResource() {
    Orphan();
    ClearModule();
    Registry().Remove(name, this);
}

StringView GameProcResource::TypeName() const { return "GameProcResource"; }

bool GameProcResource::DoLoad() {
    SharedRef file = OpenWatchedSource();
    if (!file)
        return false;
    SharedRef source(ReadStreamWindow(std::move(file), kGameProcSourceLimit));
    if (!source)
        return false;
    bool compiled = Compile(std::move(source));
    if (!compiled) {
        // Logged before the clear, because ClearModule empties the error text too.
        LogMessage(kLogError, errors);
        ClearModule();
    }
    return compiled;
}

void GameProcResource::DoUnload() { ClearModule(); }

// The name cached in lastFound is not reset here. FindFunction compares the module's name epoch
// before it trusts that entry, and CallFunction checks the index against the member count.
void GameProcResource::ClearModule() {
    topLevel.Reset();
    module.Clear();
    errors = String();
}

bool GameProcResource::Compile(SharedRef stream, bool runTopLevel) {
    ClearModule();
    // The names go in before parsing, since the parser is handed this module together with the
    // tree it fills.
    DomNamespace::DefineStandardNames(module);
    module.Define(&GameInstance(), "game");
    module.Define(DOM_GAME_PROC_RESOURCE_HANDLE, "ProcResourceHandle");
    module.Define(&sGettext, "gettext");

    TyParser parser;
    TyTreeNode root(kTyNode_Root);
    if (!parser.CompileSource(std::move(stream), &root, &module)) {
        errors += parser.errors;
        return false;
    }
    if (!root.Optimize(kTyPass_All))
        return false;
    topLevel.Reset();
    TyCodeGen generator;
    generator.AddFunction(topLevel, &root, 1);
    if (!generator.Generate(&module, true)) {
        errors += generator.ErrorText();
        errors.AppendChar('\n');
        return false;
    }
    // Success means that code was generated: how the top level's run ends does not change the
    // result. A caller that passes false gets the code without its top-level effects and can run
    // them later with RunTopLevel.
    if (runTopLevel)
        RunTopLevel();
    return true;
}

void GameProcResource::RunTopLevel() {
    if (topLevel.CodeSize() == 0)
        return;
    // The former value is put back instead of false, so runs may nest: an inner run finds true,
    // restores true, and the outer run stays guarded until it ends.
    bool wasCompiling = compiling;
    compiling = true;   // the top level may make a handle on this very file
    DomContext context;
    context.Execute(topLevel, 0);
    compiling = wasCompiling;
}

void GameProcResource::LoadUnlessCompiling() {
    // A handle made by the running top level on its own file therefore stays bound to the module
    // as it stands at that moment.
    if (!compiling)
        Load();
}

bool GameProcResource::CallFunction(StringView functionName, DomValue* const* arguments, uint32_t count,
                                    DomContext* context) {
    return CallFunction(functionName, DomNamespace::NameHashOf(functionName), arguments, count, context);
}

// The paths off the per-event call stay out of line, so the call itself saves no registers for them.
#if defined(__GNUC__)
#define PROC_CALL_COLD __attribute__((noinline))
#else
#define PROC_CALL_COLD
#endif

// Pushes in order, so with two arguments arguments[0] lies below arguments[1], and pops the same
// two afterwards, leaving the caller's stack as it was. The member's return value is dropped. The
// index must already be in range: nothing here checks it.
inline void GameProcResource::CallMember(uint32_t index, DomValue* const* arguments, uint32_t count,
                                         DomContext& context) {
    for (uint32_t i = 0; i < count; ++i)
        context.Push(arguments[i]);
    module.Members()[index]->Call(context, count);
    context.Pop(count);
}

bool GameProcResource::FindFunction(StringView name, uint32_t nameHash, uint32_t& index) {
    // A zero length marks the cache as empty, which the zeroed hash and epoch alone could not
    // show. The hash is a cheap first test; the text is still compared below, as different names
    // can share a hash.
    if (lastFound.length != 0 && nameHash == lastFound.hash && module.NameEpoch() == lastFound.epoch) {
        // The same text as last time: a String by length and bytes (what the game's events pass),
        // a NUL-terminated one up to its end.
        const String* string = name.Str();
        const bool same = string ? string->Length() == lastFound.length &&
                                       SameBytes(string->Data(), lastFound.text, lastFound.length)
                                 : name.Text() && std::strcmp(name.Text(), lastFound.text) == 0;
        if (same) {
            index = lastFound.index;
            return true;
        }
    }
    return FindFunctionInModule(name, nameHash, index);
}

// A miss returns before the cache is touched, so the name found earlier stays remembered. A hit
// replaces that entry, or empties it when the new name cannot be stored.
PROC_CALL_COLD bool GameProcResource::FindFunctionInModule(StringView name, uint32_t nameHash, uint32_t& index) {
    const DomNamespace::NameIndex::Node* found = module.FindName(nameHash, name);
    if (!found)
        return false;
    index = found->value;
    // Kept for the next call when the text fits and holds no NUL (which the lookup would cut at).
    const char* chars = name.Chars();
    const uint32_t length = chars ? name.Length() : 0;
    lastFound.length = 0;
    // The buffer has 48 bytes and one is for the closing NUL: a name of 47 bytes is kept, while
    // one of 48 still works but is looked up again at each call.
    if (length != 0 && length < sizeof lastFound.text && !std::memchr(chars, 0, length)) {
        std::memcpy(lastFound.text, chars, length);
        lastFound.text[length] = 0;
        lastFound.length = length;
        lastFound.hash = nameHash;
        lastFound.epoch = module.NameEpoch();
        lastFound.index = index;
    }
    return true;
}

// The hash must be the one NameHashOf gives for this very name, because both the cache and the
// module lookup are keyed by it.
bool GameProcResource::CallFunction(StringView functionName, uint32_t nameHash, DomValue* const* arguments,
                                    uint32_t count, DomContext* context) {
    uint32_t index = 0;
    if (!FindFunction(functionName, nameHash, index) || index >= module.Members().Count())
        return false;
    if (!context)
        return CallInOwnContext(index, arguments, count);
    CallMember(index, arguments, count, *context);
    return true;
}

PROC_CALL_COLD bool GameProcResource::CallInOwnContext(uint32_t index, DomValue* const* arguments, uint32_t count) {
    // Made only when the caller brings none: making one is not free, and its few kilobytes stay off
    // the stack of the calls that bring their own.
    DomContext own;
    CallMember(index, arguments, count, own);
    return true;
}

#undef PROC_CALL_COLD

SharedRef GameProcResource::FindOrCreate(String path, uint32_t flags) {
    return Registry().FindOrCreate(std::move(path), flags);
}

ResourceRegistry<GameProcResource>& GameProcResource::Registry() {
    // Never destroyed: proc resources held by globals may leave it during the program's exit.
    static ResourceRegistry<GameProcResource>* registry = new ResourceRegistry<GameProcResource>;
    return *registry;
}

uint32_t GameProcResource::UpdateAll() {
    // The registry's sweep lets its lock go before any resource reloads: a reloaded top level may
    // make or drop proc handles, which takes that lock again.
    return Registry().UpdateAll();
}

GameProcHandle::GameProcHandle(String path) { Bind(std::move(path)); }

// The former reference is replaced even when no resource comes back, so the handle then holds
// none.
void GameProcHandle::Bind(String path) {
    resource = GameProcResource::FindOrCreate(std::move(path), kResource_Create | kResource_Find);
}

void GameProcHandle::Clear() { resource.Reset(); }

// The memory must have room for ByteSize() bytes. The copy shares the same resource, and nothing
// is loaded.
DomValue* GameProcHandle::CloneInto(void* memory) const {
    if (!memory)
        return nullptr;
    GameProcHandle* copy = new (memory) GameProcHandle();
    copy->resource = resource;
    return copy;
}

// The source stays a constructed handle, now without a resource, and must still be destroyed by
// its owner.
DomValue* GameProcHandle::MoveInto(void* memory) {
    if (!memory)
        return nullptr;
    GameProcHandle* moved = new (memory) GameProcHandle();
    moved->resource = std::move(resource);
    return moved;
}

// Works from text alone: another proc handle gives its resource's path, so assigning one leads
// through the registry by that path.
void GameProcHandle::Assign(DomValue* value) {
    Bind(value->ToString());
    if (GameProcResource* proc = Resource())
        proc->LoadUnlessCompiling();
}

void GameProcHandle::MoveAssign(DomValue* value) {
    DomValue* v = value->ValueOf();
    // The domain is tested first because the cast to DomString is valid only for a string value.
    Bind(v->Domain() == DOM_STRING ? static_cast<DomString*>(v)->Text() : v->ToString());
    if (GameProcResource* proc = Resource())
        proc->LoadUnlessCompiling();
}

DomValue* GameProcHandle::Domain() const { return DOM_GAME_PROC_RESOURCE_HANDLE; }

DomValue* GameProcHandle::IndexByValue(DomContext& context, DomValue* key, bool mutate) {
    GameProcResource* proc = Resource();
    // Without a resource the answer is the shared nil object, not a null pointer, so callers can
    // use the result directly. The other member lookups below do the same.
    return proc ? proc->Module().IndexByValue(context, key, mutate) : &gDomNil;
}

DomValue* GameProcHandle::Index(DomContext& context, uint32_t index, bool mutate) {
    GameProcResource* proc = Resource();
    return proc ? proc->Module().Index(context, index, mutate) : &gDomNil;
}

DomValue* GameProcHandle::MemberByName(DomContext& context, StringView memberName, bool mutate) {
    GameProcResource* proc = Resource();
    return proc ? proc->Module().MemberByName(context, memberName, mutate) : &gDomNil;
}

DomValue* GameProcHandle::MemberAt(DomContext& context, uint32_t index) {
    GameProcResource* proc = Resource();
    return proc ? proc->Module().MemberAt(context, index) : &gDomNil;
}

// Tells only that a resource is bound: a proc that is not loaded, or whose compile failed, still
// counts as true.
bool GameProcHandle::ToBool() const { return resource.Get() != nullptr; }

String GameProcHandle::ToString() const {
    GameProcResource* proc = Resource();
    return proc ? proc->Name() : String();
}

uint32_t GameProcHandle::ByteSize() const { return sizeof(GameProcHandle); }

int32_t GameProcHandle::MemberIndex(StringView) const { return -1; }

String GameProcHandle::MemberName(uint32_t index) const {
    GameProcResource* proc = Resource();
    return proc ? proc->Module().MemberName(index) : String();
}

uint32_t GameProcHandle::MemberCount() const {
    GameProcResource* proc = Resource();
    return proc ? proc->Module().MemberCount() : 0;
}

// ByteSize reports this same size, and on a 64-bit build it is 8 bytes of table pointer plus 8 of
// reference. A new field would break the check.
static_assert(sizeof(GameProcHandle) == 16, "a proc handle is its table and one reference");

GameProcHandle* NewProcHandle(DomContext& context, String path) {
    return context.NewHostValue<GameProcHandle>(std::move(path));
}

GameProcHandle* NewEmptyProcHandle(DomContext& context) { return context.NewHostValue<GameProcHandle>(); }

DomValue* GameGettext::Call(DomContext& context, uint32_t argc) {
    if (argc == 0)
        return &gDomNil;
    DomValue* key = context.Argument(argc, 0);
    // Looked up at each call, because SetLanguage replaces the whole loca document; a text fetched
    // earlier does not follow the change.
    const JsonValue* entry = GameInstance().loca.Json().Find(key->ToString());
    if (!entry || entry->IsNil())
        return context.NewClone(key);   // the caller may take a fresh result over: never the argument itself
    String text;
    JsonValue::ToString(entry, text);
    return context.NewString(text);
}
