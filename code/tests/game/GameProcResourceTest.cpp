// Proc scripts: loading, live reload, compile errors, the source limit, handles and gettext.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "GameScriptSupport.h"
#include "game/Game.h"
#include "game/GameProcResource.h"
#include "script/DomDomain.h"
#include "script/DomValues.h"

using fstest::Std;
using gametest::RunGameScript;

namespace {

typedef std::vector<std::string> Lines;

// Lines of a capture that do not come from the resource's own log lines.
Lines ScriptLines(const fstest::LogCapture& log) {
    Lines out;
    // rfind with position 0 can match at the very start alone, so it works as a prefix test. Other
    // messages, such as compile errors, stay in the result.
    for (const std::string& line : log.Lines())
        if (line.rfind("Loading:", 0) != 0 && line.rfind("Updating:", 0) != 0 && line.rfind("Unloading:", 0) != 0)
            out.push_back(line);
    return out;
}

// The pointer is borrowed: it stays good while some reference, here ref, keeps the resource alive.
GameProcResource* Proc(SharedRef& ref) { return ref.As<GameProcResource>(); }

// A host value that counts its calls.
struct CountedCall : DomValue {
    DomValue* Call(DomContext&, uint32_t) override {
        ++calls;
        return &gDomNil;
    }
    int calls = 0;
};

// The function and the top level print different words, so the log tells a call from a load.
const char* kProcess = "def process() println(\"processed\") end\nprintln(\"top\");\n";

}  // namespace

TEST(GameProcResource, TopLevelRunsOncePerLoad) {
    fstest::BoundRepo repo;
    fstest::WriteHostText(repo.Host("proc/weekly.proc"), kProcess);
    SharedRef ref = GameProcResource::FindOrCreate("/repo/proc/weekly.proc", 3);
    ASSERT_TRUE(ref);
    EXPECT_EQ(Std(String(Proc(ref)->TypeName().Chars())), "GameProcResource");
    {
        fstest::LogCapture log;
        // The second Load below finds the script already loaded and must not run its top level
        // again, so "top" is expected once.
        Proc(ref)->Load();
        EXPECT_EQ(Proc(ref)->State(), kState_LoadSuccess);
        Proc(ref)->Load();
        EXPECT_EQ(ScriptLines(log), Lines{"top"});
    }
    {
        fstest::LogCapture log;
        EXPECT_EQ(GameProcResource::UpdateAll(), 0u) << "the file did not change";
        EXPECT_TRUE(Proc(ref)->CallFunction("process", nullptr, 0));
        // An unknown name is reported by the return value and prints nothing, which is why the log
        // holds a single line.
        EXPECT_FALSE(Proc(ref)->CallFunction("missing", nullptr, 0));
        EXPECT_EQ(ScriptLines(log), Lines{"processed"});
    }
    {
        fstest::LogCapture log;
        fstest::WriteHostText(repo.Host("proc/weekly.proc"), "def process() println(\"again\") end\nprintln(\"top 2\");\n");
        // Shifting the write time makes the rewrite count as a change even when both writes fall
        // within one tick of the file system's clock.
        fstest::AgeWriteTime(repo.Host("proc/weekly.proc"), 10);
        EXPECT_EQ(GameProcResource::UpdateAll(), 1u);
        EXPECT_TRUE(Proc(ref)->CallFunction("process", nullptr, 0));
        // The extra parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(ScriptLines(log), (Lines{"top 2", "again"}));
    }
    // The module holds the three game names besides the standard ones.
    DomModule& module = Proc(ref)->Module();
    // MemberIndex gives a negative number for an unknown name, so this is checked before an index
    // is cast to unsigned for the lookups below.
    EXPECT_GE(module.MemberIndex("game"), 0);
    EXPECT_EQ(module.Members()[uint32_t(module.MemberIndex("game"))], &GameInstance());
    EXPECT_EQ(module.Members()[uint32_t(module.MemberIndex("ProcResourceHandle"))], DOM_GAME_PROC_RESOURCE_HANDLE);
    EXPECT_EQ(module.Members()[uint32_t(module.MemberIndex("gettext"))], GameGettextBuiltin());
    // The registry does not keep a resource alive by itself. Once this reference is gone, a lookup
    // with kResource_Find, which does not create an entry, comes back empty.
    ref.Reset();
    EXPECT_FALSE(GameProcResource::FindOrCreate("/repo/proc/weekly.proc", kResource_Find))
        << "the last reference removed the entry";
}

TEST(GameProcResource, SyntaxErrorEmptiesTheModule) {
    fstest::BoundRepo repo;
    fstest::WriteHostText(repo.Host("proc/broken.proc"), "def process() println(1) end\nvar x := ;\n");
    SharedRef ref = GameProcResource::FindOrCreate("/repo/proc/broken.proc", 3);
    fstest::LogCapture log;
    Proc(ref)->Load();
    EXPECT_EQ(Proc(ref)->State(), kState_LoadFailure);
    // The whole log is taken here, since the resource's own lines are what is being tested.
    Lines lines = log.Lines();
    // ASSERT stops the test if the count is wrong, because the lines are then read by index.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Loading:   /repo/proc/broken.proc");
    EXPECT_EQ(lines[1].rfind("Error in line 2", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "    ... failed");
    // Zero members means that the game's own names are gone as well, not just those the script
    // defined.
    EXPECT_EQ(Proc(ref)->Module().MemberCount(), 0u);
    EXPECT_FALSE(Proc(ref)->CallFunction("process", nullptr, 0));

    // A path without a file still gets a resource; the failure shows when it is loaded.
    SharedRef missing = GameProcResource::FindOrCreate("/repo/proc/none.proc", 3);
    Proc(missing)->Load();
    EXPECT_EQ(Proc(missing)->State(), kState_LoadFailure);
}

TEST(GameProcResource, SourceIsReadUpToItsLimit) {
    fstest::BoundRepo repo;
    std::string text = "println(\"limit\");";
    // Spaces pad the script to exactly the limit, so the brace added next is the first byte past
    // it. Loading then succeeds only if the text is cut there, neither refused nor read further.
    text.resize(kGameProcSourceLimit, ' ');
    text += "}";   // one byte over: a syntax error if it were read
    fstest::WriteHostText(repo.Host("proc/big.proc"), text);
    SharedRef ref = GameProcResource::FindOrCreate("/repo/proc/big.proc", 3);
    fstest::LogCapture log;
    Proc(ref)->Load();
    EXPECT_EQ(Proc(ref)->State(), kState_LoadSuccess);
    EXPECT_EQ(ScriptLines(log), Lines{"limit"});
}

TEST(GameProcResource, Handles) {
    fstest::BoundRepo repo;
    fstest::WriteHostText(repo.Host("proc/weekly.proc"), kProcess);
    fstest::WriteHostText(repo.Host("proc/value.proc"), "var value := 7;\n");
    Game& game = GameInstance();
    {
        DomContext context;
        // Calling the domain without arguments makes an empty handle. It is false, prints as an
        // empty text and answers member lookups with nil, so a script can test it without failing.
        DomValue* empty = DOM_GAME_PROC_RESOURCE_HANDLE->Call(context, 0);
        EXPECT_EQ(Std(empty->ToString()), "");
        EXPECT_FALSE(empty->ToBool());
        EXPECT_EQ(empty->Domain(), DOM_GAME_PROC_RESOURCE_HANDLE);
        EXPECT_EQ(empty->ByteSize(), 16u);
        EXPECT_EQ(empty->MemberByName(context, "process", false), &gDomNil);
        EXPECT_EQ(Std(DOM_GAME_PROC_RESOURCE_HANDLE->ToString()), "DOM_GAME_PROC_RESOURCE_HANDLE");
        EXPECT_EQ(DOM_GAME_PROC_RESOURCE_HANDLE->Domain(), DOM_DOMAIN);
    }
    {
        fstest::LogCapture log;
        // The handle loads the script when it is made, which puts "top" before "processed".
        // Returned as a text, the handle is its path.
        EXPECT_EQ(RunGameScript(game, "var h := ProcResourceHandle(\"/repo/proc/weekly.proc\"); h.process(); return h"),
                  "/repo/proc/weekly.proc");
        EXPECT_EQ(ScriptLines(log), (Lines{"top", "processed"}));
    }
    {
        GameProcHandle handle;
        DomString path(String("/repo/proc/value.proc"));
        // Assigning a text makes the handle find the resource for that path, and load it as well.
        // This differs from NewProcHandle further down, which binds without loading.
        handle.Assign(&path);
        ASSERT_NE(handle.Resource(), nullptr);
        EXPECT_EQ(handle.Resource()->State(), kState_LoadSuccess) << "assigning a path loads it";
        DomContext context;
        EXPECT_EQ(handle.MemberByName(context, "value", false)->ToNumber(), 7.0);
        // CloneInto builds the copy in memory the caller supplies, so the buffer needs the
        // handle's size and alignment. The copy has to be ended with Destroy, not delete, because
        // the buffer is on the stack.
        alignas(GameProcHandle) unsigned char memory[sizeof(GameProcHandle)];
        DomValue* copy = handle.CloneInto(memory);
        EXPECT_EQ(Std(copy->ToString()), "/repo/proc/value.proc") << "a copy shares the resource";
        copy->Destroy(0);
        // A variable declared with the handle's domain turns an assigned path into a handle, so
        // h.value reaches into the script instead of the text.
        EXPECT_EQ(RunGameScript(game, "ProcResourceHandle h; h := \"/repo/proc/value.proc\"; return h.value"), "7");
    }
    {
        // Made and recorded in a context: destroyed with it, so the registry entry goes too.
        DomContext context;
        GameProcHandle* made = NewProcHandle(context, String("/repo/proc/unused.proc"));
        EXPECT_TRUE(made->ToBool());
        EXPECT_EQ(made->Resource()->State(), kState_Unloaded) << "binding does not load";
        EXPECT_FALSE(NewEmptyProcHandle(context)->ToBool());
    }
    // The context destroyed its handles at the end of the block above. The one for this path held
    // the last reference, so no entry may be found.
    EXPECT_FALSE(GameProcResource::FindOrCreate("/repo/proc/unused.proc", kResource_Find));
}

TEST(GameProcResource, TopLevelsMakingHandlesDoNotHang) {
    fstest::BoundRepo repo;
    fstest::WriteHostText(repo.Host("proc/value.proc"), "var value := 7;\n");
    // While its top level runs, this script makes a handle to another script, which has to be
    // loaded, and one to itself, whose load is still under way. The second must not wait for that
    // load to end, or neither would finish.
    fstest::WriteHostText(repo.Host("proc/user.proc"),
                          "var other := ProcResourceHandle(\"/repo/proc/value.proc\");\n"
                          "var me := ProcResourceHandle(\"/repo/proc/user.proc\");\n"
                          "println(other.value);\n");
    SharedRef ref = GameProcResource::FindOrCreate("/repo/proc/user.proc", 3);
    fstest::LogCapture log;
    Proc(ref)->Load();
    EXPECT_EQ(Proc(ref)->State(), kState_LoadSuccess);
    fstest::WriteHostText(repo.Host("proc/user.proc"), "var other := ProcResourceHandle(\"/repo/proc/value.proc\");\nprintln(\"reloaded\");\n");
    fstest::AgeWriteTime(repo.Host("proc/user.proc"), 10);
    // One reload is counted, as value.proc has not changed. The reloaded top level makes a handle
    // and so enters the registry in the middle of the sweep.
    EXPECT_EQ(GameProcResource::UpdateAll(), 1u) << "the sweep reloads without holding the registry lock";
    EXPECT_EQ(ScriptLines(log), (Lines{"7", "reloaded"}));
}

TEST(GameProcResource, Gettext) {
    Game& game = GameInstance();
    SharedRef source(new MemoryStream(0u));
    const char* dictionary = "{\"hello\": \"Hallo\", \"n\": 5, \"menu\": {\"quit\": \"Beenden\"}, \"nothing\": <nil>}";
    String text(dictionary);
    // The stream reads the text's own memory, so text has to outlive the parsing.
    SharedRef stream(new MemoryStream(const_cast<char*>(text.Data()), text.Length(), false));
    ASSERT_TRUE(game.loca.Json().Parse(stream));
    // A dotted key walks into nested objects, and a number found in the dictionary comes back as a
    // string. A key that is missing or holds nil yields the key itself, an argument that is not a
    // string is returned as it is, and no argument gives nil. The later cases assign, return and
    // join such returned keys: the key's own variable must keep its text, and two results for the
    // same key must stay usable side by side, as in "missingmissing".
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"return gettext(\"hello\")", "Hallo"},
        {"return gettext(\"menu.quit\")", "Beenden"},
        {"return domainof gettext(\"n\")", "DOM_STRING"},
        {"return gettext(\"missing\")", "missing"},
        {"return gettext(\"nothing\")", "nothing"},
        {"return domainof gettext(42)", "DOM_NUMBER"},
        {"return gettext(42)", "42"},
        {"return gettext()", "<nil>"},
        {"var k := \"missing\"; var x := gettext(k); return k", "missing"},
        {"def f() return gettext(\"missing\") end var a := f(); var b := f(); return b", "missing"},
        {"var a := gettext(\"missing\"); var b := gettext(\"missing\"); return a | b", "missingmissing"},
        {"var a; a := gettext(\"missing\"); var b; b := gettext(\"missing\"); return a | b", "missingmissing"},
        {"string a; a := gettext(\"missing\"); string b; b := gettext(\"missing\"); return a | b", "missingmissing"},
        {"var k := \"key\"; var x; x := gettext(k); return k | x", "keykey"},
        {"def f(k) var x; x := gettext(k); return k end return f(\"key\")", "key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunGameScript(game, c.script), c.result) << c.script;
    // The dictionary was parsed into the shared game instance, so it is emptied here to keep it
    // from affecting other tests.
    game.loca.Clear();
}

// A call finds its function again when the module's names change under it: a reload that puts the
// functions in another order, and a module emptied and rebuilt by hand.
TEST(GameProcResource, CallsFollowTheModuleWhenItsNamesChange) {
    fstest::BoundRepo repo;
    fstest::WriteHostText(repo.Host("proc/order.proc"),
                          "def a() println(\"a1\") end\ndef b() println(\"b1\") end\n");
    SharedRef ref = GameProcResource::FindOrCreate("/repo/proc/order.proc", 3);
    Proc(ref)->Load();
    {
        fstest::LogCapture log;
        // Calling b twice and then a covers a repeated name as well as a change of name.
        EXPECT_TRUE(Proc(ref)->CallFunction("b", nullptr, 0));
        EXPECT_TRUE(Proc(ref)->CallFunction("b", nullptr, 0));
        EXPECT_TRUE(Proc(ref)->CallFunction("a", nullptr, 0));
        EXPECT_EQ(ScriptLines(log), (Lines{"b1", "b1", "a1"}));
    }
    {
        fstest::LogCapture log;
        // The functions swap places, so an index remembered from before the reload would run the
        // wrong one and print "b2" where "a2" is expected.
        fstest::WriteHostText(repo.Host("proc/order.proc"),
                              "def b() println(\"b2\") end\ndef a() println(\"a2\") end\n");
        fstest::AgeWriteTime(repo.Host("proc/order.proc"), 10);
        EXPECT_EQ(GameProcResource::UpdateAll(), 1u);
        EXPECT_TRUE(Proc(ref)->CallFunction("a", nullptr, 0));
        EXPECT_TRUE(Proc(ref)->CallFunction("b", nullptr, 0));
        EXPECT_EQ(ScriptLines(log), (Lines{"a2", "b2"}));
    }
    DomModule& module = Proc(ref)->Module();
    module.Clear();
    EXPECT_FALSE(Proc(ref)->CallFunction("b", nullptr, 0)) << "an emptied module has no b";
    CountedCall counted;
    // The nil value takes the first place in the emptied module, which pushes b to the second. The
    // lookup has to go by name to reach the counter.
    module.Define(&gDomNil, "a");
    module.Define(&counted, "b");   // b again, at another index
    EXPECT_TRUE(Proc(ref)->CallFunction("b", nullptr, 0));
    EXPECT_EQ(counted.calls, 1);
    EXPECT_FALSE(Proc(ref)->CallFunction("c", nullptr, 0));
    // The module points at counted, which lives on the stack and is destroyed before ref. Emptying
    // the module now keeps it from holding a dangling pointer.
    module.Clear();
}

// Names given as Strings (as the game's events pass them) and as texts, in turn, each call after a
// call by another name or form: the remembered last name answers only its own text.
TEST(GameProcResource, CallsByStringAndTextNameFindTheirOwnFunction) {
    fstest::BoundRepo repo;
    // Each function prints the length of its own name, so the log shows which one ran. The names
    // differ by a single last letter or are prefixes of one another, which a comparison of length
    // or of beginning alone would mix up.
    fstest::WriteHostText(repo.Host("proc/names.proc"),
                          "def OnFrameUpdate() println(\"13\") end\n"
                          "def OnFrameUpdat() println(\"12\") end\n"
                          "def OnFrameUpdatex() println(\"14\") end\n"
                          "def OnAvailabilityCheck() println(\"19\") end\n"
                          "def On() println(\"2\") end\n");
    SharedRef ref = GameProcResource::FindOrCreate("/repo/proc/names.proc", 3);
    Proc(ref)->Load();
    struct Call {
        const char* name;
        bool asString;
        const char* line;   // null: not found
    };
    // The order matters, since a call is tried against the name left by the one before.
    // "OnFrameUpdatey" follows "OnFrameUpdatex", with the same length and a different last letter,
    // and must not be found; "O" and the empty name follow "On" for the same reason.
    const Call calls[] = {
        {"OnFrameUpdate", true, "13"},  {"OnFrameUpdate", true, "13"},   {"OnFrameUpdate", false, "13"},
        {"OnFrameUpdat", true, "12"},   {"OnFrameUpdate", true, "13"},   {"OnFrameUpdatex", true, "14"},
        {"OnFrameUpdatex", false, "14"}, {"OnFrameUpdatey", true, nullptr}, {"OnFrameUpdate", false, "13"},
        {"OnAvailabilityCheck", true, "19"}, {"OnAvailabilityCheck", true, "19"}, {"OnAvailabilityChecj", true, nullptr},
        {"On", true, "2"},              {"On", false, "2"},              {"O", true, nullptr},
        {"On", true, "2"},              {"", true, nullptr},             {"OnFrameUpdat", false, "12"},
    };
    fstest::LogCapture log;
    Lines expected;
    for (const Call& call : calls) {
        // This String lives for one round, so a name remembered across calls cannot depend on it
        // still being there.
        const String name(call.name);
        const bool found = call.asString ? Proc(ref)->CallFunction(name, nullptr, 0)
                                         : Proc(ref)->CallFunction(call.name, nullptr, 0);
        EXPECT_EQ(found, call.line != nullptr) << call.name << (call.asString ? " (String)" : " (text)");
        if (call.line)
            expected.push_back(call.line);
    }
    // The return values alone would not reveal a call that found the wrong function; the printed
    // lengths, compared in order, do.
    EXPECT_EQ(ScriptLines(log), expected);
}
