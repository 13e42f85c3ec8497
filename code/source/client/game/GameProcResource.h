// GameProcResource: a ".proc" game script as a file resource: compiled into a module whose top
// level runs once per load, reloaded live; the script handle on it and the gettext built-in.
#pragma once
#include <cstdint>

#include "core/Resource.h"
#include "script/DomBuiltin.h"
#include "script/DomCode.h"
#include "script/DomModule.h"

class DomContext;

// Sources are read up to this many bytes; the rest of a longer file is ignored.
const uint32_t kGameProcSourceLimit = 0x1000000;

// One proc script. Its module holds the standard names, "game", "ProcResourceHandle", "gettext"
// and everything the script defines at top level. A failed load leaves the module empty, so every
// later lookup by name finds nothing. Main thread only; the registry is shared under its lock.
class GameProcResource final : public FileResource {
public:
    // An unloaded resource for the virtual path (made by the registry).
    explicit GameProcResource(String path);
    // Orphans the resource, destroys the module and leaves the registry.
    ~GameProcResource() override;

    // "GameProcResource".
    StringView TypeName() const override;
    // Reads at most kGameProcSourceLimit bytes of the path through the calling thread's file
    // system and compiles them; a failed compile logs its error text (level 1027) and empties the
    // module. Fails without a file system or a readable file.
    bool DoLoad() override;
    // Empties the module.
    void DoUnload() override;

    // Empties the module, defines the names, parses, optimises with every pass, generates and runs
    // the top level (unless told not to). False with the error text kept when any step fails.
    bool Compile(SharedRef stream, bool runTopLevel = true);
    // Runs the top-level code again in a fresh context (nothing when it is empty).
    void RunTopLevel();
    // Removes every namespace member, empties the error text and the top-level reference.
    void ClearModule();
    // Calls the module's function of that name with the arguments pushed first deepest, in the
    // given context or a fresh one; false when the module has no such member.
    bool CallFunction(StringView name, DomValue* const* arguments, uint32_t count,
                      DomContext* context = nullptr);
    // CallFunction with the name's hash taken beforehand (DomNamespace::NameHashOf), for a call
    // made in many modules by one name.
    bool CallFunction(StringView name, uint32_t nameHash, DomValue* const* arguments, uint32_t count,
                      DomContext* context);

    // The module namespace and code.
    DomModule& Module() { return module; }
    // The text of the last failed compile; empty after a success.
    const String& CompileErrors() const { return errors; }
    // True while the source is being compiled and its top level runs.
    bool IsCompiling() const { return compiling; }
    // Loads the resource unless it is compiling already (a top level that names its own file).
    void LoadUnlessCompiling();

    // The registered resource of the path (kResource_Find) or a new unloaded one (kResource_Create).
    static SharedRef FindOrCreate(String path, uint32_t flags);
    // The registry of proc resources.
    static ResourceRegistry<GameProcResource>& Registry();
    // Updates every registered proc resource whose file changed (reload, recompile, top level run
    // again), with the registry's lock let go while they load; answers how many reloaded.
    static uint32_t UpdateAll();

private:
    // The member index of a function name, from the last lookup when it still holds.
    bool FindFunction(StringView name, uint32_t nameHash, uint32_t& index);
    // FindFunction's lookup in the module when the last one does not hold; remembers what it found.
    bool FindFunctionInModule(StringView name, uint32_t nameHash, uint32_t& index);
    // Calls member index (a function) with the arguments pushed on the context's stack, then pops them.
    void CallMember(uint32_t index, DomValue* const* arguments, uint32_t count, DomContext& context);
    // Calls member index (a function) with the arguments in a fresh context made for the call.
    bool CallInOwnContext(uint32_t index, DomValue* const* arguments, uint32_t count);

    // The last name CallFunction found: a game raises one event over many procs, each in turn,
    // and the lookup costs as much as the call of a short handler.
    struct FoundName {
        uint32_t epoch;       // the module's name epoch when it was found
        uint32_t hash;
        uint32_t length;      // bytes of text; 0 for nothing cached
        uint32_t index;
        char text[48];        // NUL-terminated
    };

    DomModule module;
    String errors;
    DomCode topLevel;
    bool compiling = false;
    FoundName lastFound = {};
};

// "DOM_GAME_PROC_RESOURCE_HANDLE", the domain of proc handles: calling it with no argument makes a
// handle without resource; with arguments a handle bound to the proc of the first argument's text,
// which is then loaded.
extern DomValue* const DOM_GAME_PROC_RESOURCE_HANDLE;

// A script handle on a proc resource (16 bytes: the table and one counted reference). Member
// lookups go to the resource's module; without a resource they give nil.
class GameProcHandle final : public DomValue {
public:
    // A handle without resource.
    GameProcHandle() {}
    // A handle bound to the proc of the path (found or created), not loaded.
    explicit GameProcHandle(String path);

    void Clear() override;                              // drops the resource
    DomValue* CloneInto(void* memory) const override;   // a handle sharing the resource
    DomValue* MoveInto(void* memory) override;          // takes the reference; this holds none
    // Binds the proc named by the value's text, then loads it.
    void Assign(DomValue* value) override;
    // As Assign, with a string's own text.
    void MoveAssign(DomValue* value) override;
    DomValue* Domain() const override;                  // DOM_GAME_PROC_RESOURCE_HANDLE
    DomValue* IndexByValue(DomContext& context, DomValue* key, bool mutate) override;
    DomValue* Index(DomContext& context, uint32_t index, bool mutate) override;
    DomValue* MemberByName(DomContext& context, StringView name, bool mutate) override;
    DomValue* MemberAt(DomContext& context, uint32_t index) override;
    bool ToBool() const override;                       // holds a resource
    String ToString() const override;                   // the resource's path; empty without one
    uint32_t ByteSize() const override;                 // 16
    int32_t MemberIndex(StringView name) const override;   // -1: names go through MemberByName
    String MemberName(uint32_t index) const override;
    uint32_t MemberCount() const override;

    // Binds the proc of the path (found or created) without loading; an empty path binds none.
    void Bind(String path);
    // The resource, or null.
    GameProcResource* Resource() const { return resource.As<GameProcResource>(); }

private:
    SharedRef resource;
};

// A handle bound to the proc of the path (not loaded), made in the context and recorded there.
GameProcHandle* NewProcHandle(DomContext& context, String path);
// A handle without resource, made in the context and recorded there.
GameProcHandle* NewEmptyProcHandle(DomContext& context);

// "gettext"(key): the "loca" entry of the key's text as a new string (entries of any type as
// text); a missing or nil entry gives a copy of the key made in the caller's context. Plain
// function: the key is argument 0; without it, nil.
class GameGettext final : public DomBuiltinOf<GameGettext> {
public:
    constexpr GameGettext() {}
    DomValue* Call(DomContext& context, uint32_t argc) override;
};

// The one gettext function object.
DomValue* GameGettextBuiltin();
