// Engine teardown: the six steps in order, repeated three times, leaving no table node behind.
// Each case runs in a child process of its own: the teardown destroys the global log, which the
// other tests of this program still use.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/EngineTeardown.h"
#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/PoolAllocator.h"

namespace {

// Ends the child with a message when a check fails.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

uint32_t LivePoolSlots() {
    return gPool32.LiveCount() + gPool64.LiveCount() + gPool128.LiveCount() + gPool256.LiveCount();
}

// A file-system node that tells when it is destroyed.
class CountedNode : public FsSystem {
public:
    explicit CountedNode(bool* destroyed) : destroyed(destroyed) {}
    ~CountedNode() override { *destroyed = true; }

private:
    bool* destroyed;
};

// What the registered hooks saw: the order of calls, and whether the steps before them had run.
std::string sCalls;
SharedRef* sHeldNode = nullptr;

void DeviceHook() {
    sCalls += "device ";
    Require((*sHeldNode)->RefCount() == 1, "the bindings are released before the device maps");
}
void RenderHook() { sCalls += "render "; }
void ArrayHook() {
    if (sCalls == "device render ")
        Require(Log::Global() != nullptr, "the log goes last");
    sCalls += "arrays ";
}

// Binds a node and fills the number-text buffer on a thread of its own; the thread's entries
// outlive it in both tables.
void FillOnThread(FsSystem* node) {
    std::thread([node] {
        SetCurrentFsSystem(node);
        FormatDouble(1.5, 1, 17, 6, "-");
    }).join();
}

void ThreeTeardownsFreeEveryTable() {
    uint32_t before = LivePoolSlots();
    SetEngineTeardownHook(kTeardownHook_DeviceContexts, DeviceHook);
    SetEngineTeardownHook(kTeardownHook_RenderFactory, RenderHook);
    SetEngineTeardownHook(kTeardownHook_ArrayDomainCache, ArrayHook);

    bool heldDestroyed = false;
    bool looseDestroyed = false;
    SharedRef held(new CountedNode(&heldDestroyed));
    sHeldNode = &held;
    SetCurrentFsSystem(held.As<FsSystem>());
    FillOnThread(held.As<FsSystem>());
    FillOnThread(new CountedNode(&looseDestroyed));  // only its binding holds it
    FormatDouble(2.5, 1, 17, 6, "-");
    Require(held->RefCount() == 3, "two bindings and the test hold the node");
    Require(LivePoolSlots() > before, "the tables hold nodes");

    ReleaseEngineGlobals();
    Require(sCalls == "device render arrays ", "the hooks run in order");
    Require(!heldDestroyed && held->RefCount() == 1, "a node still referenced elsewhere survives");
    Require(looseDestroyed, "a node whose binding was its last reference is destroyed");
    Require(Log::Global() == nullptr, "the log is destroyed");
    ReleaseEngineGlobals();
    ReleaseEngineGlobals();
    Require(sCalls == "device render arrays device render arrays device render arrays ", "every call runs every hook");

    held.Reset();
    Require(heldDestroyed, "the last reference destroys the node");
    Require(LivePoolSlots() == 0, "no table keeps a node");
    std::exit(0);
}

void AHeldLogIsLeftAlone() {
    Log* log = Log::Global();
    Require(log != nullptr, "the log exists from static initialisation");
    log->SetRefCount(int32_t(0x80000002u));  // some holder besides the static reference
    ReleaseEngineGlobals();
    Require(Log::Global() == log, "a log whose count moved stays");
    LogMessage(kLogInfo, "still writable");
    log->SetRefCount(int32_t(0x80000001u));
    ReleaseEngineGlobals();
    Require(Log::Global() == nullptr, "then it goes");
    LogMessage(kLogInfo, "dropped");  // no log: the message is dropped
    ReleaseEngineGlobals();
    std::exit(0);
}

}  // namespace

TEST(EngineTeardownDeathTest, ThreeCallsFreeEveryTableInOrder) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(ThreeTeardownsFreeEveryTable(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineTeardownDeathTest, ALogStillHeldIsLeftAlone) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(AHeldLogIsLeftAlone(), ::testing::ExitedWithCode(0), "");
}

TEST(EngineTeardown, UnknownHooksAreIgnored) {
    SetEngineTeardownHook(EngineTeardownHook(kTeardownHook_Count), RenderHook);
    SetEngineTeardownHook(EngineTeardownHook(99), RenderHook);
    SUCCEED();
}
