// Resources: states and log lines, the registries, and the ini-file resource with live updates.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/TxInifileResource.h"

using fstest::Std;

namespace {

// A resource whose loads succeed or fail on demand and are counted; it never orphans itself, so
// its destruction shows the base's complaint.
class ProbeResource : public Resource {
public:
    explicit ProbeResource(String name) : Resource(std::move(name)) {}
    // The comma counts the attempt first and then answers with succeed, so failed loads are
    // counted too.
    bool DoLoad() override { return ++loads, succeed; }
    void DoUnload() override { ++unloads; }
    // Update asks this and leaves the resource alone when the answer is false.
    bool NeedsUpdate() override { return stale; }
    bool succeed = true;
    bool stale = false;
    int loads = 0;
    int unloads = 0;
};

}  // namespace

TEST(Resource, StatesAndLogLines) {
    ProbeResource r("/repo/probe.txt");
    EXPECT_EQ(r.State(), kState_Unloaded);
    {
        // Each block opens its own capture, so a list holds only the lines written by that block's
        // steps.
        fstest::LogCapture log;
        r.Load();
        EXPECT_EQ(r.State(), kState_LoadSuccess);
        r.Load();
        EXPECT_EQ(r.loads, 1) << "only an unloaded resource loads";
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"Loading:   /repo/probe.txt"});
    }
    {
        fstest::LogCapture log;
        r.Unload();
        EXPECT_EQ(r.State(), kState_Unloaded);
        EXPECT_EQ(r.unloads, 1);
        r.Unload();
        EXPECT_EQ(r.unloads, 1) << "nothing to drop the second time";
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"Unloading: /repo/probe.txt"});
    }
    {
        fstest::LogCapture log;
        // The resource is unloaded at this point, so the first Load below does try, and that is
        // the second DoLoad.
        r.succeed = false;
        r.Load();
        EXPECT_EQ(r.State(), kState_LoadFailure);
        r.Load();
        EXPECT_EQ(r.loads, 2) << "a failed resource is not loaded again by Load";
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Loading:   /repo/probe.txt", "    ... failed"}));
    }
    {
        fstest::LogCapture log;
        // stale is still false, so Update stops before any reload and writes no line: the log
        // below has just the two later updates.
        EXPECT_FALSE(r.Update()) << "the base never needs an update";
        r.stale = true;
        r.succeed = true;
        // The state is kState_LoadFailure here. Update retries where Load would not, and DoUnload
        // is skipped since there is no loaded content.
        EXPECT_TRUE(r.Update());
        EXPECT_EQ(r.State(), kState_LoadSuccess);
        EXPECT_EQ(r.unloads, 1) << "a failed content is not unloaded";
        r.succeed = false;
        // Now there is loaded content, so DoUnload runs first and the count goes from 1 to 2. The
        // true result says that a reload was tried, not that it worked.
        EXPECT_TRUE(r.Update());
        EXPECT_EQ(r.State(), kState_LoadFailure);
        EXPECT_EQ(r.unloads, 2) << "a loaded content is unloaded before the reload";
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Updating: /repo/probe.txt",
                                                         "Updating: /repo/probe.txt",
                                                         "    ... failed"}));
    }
    {
        fstest::LogCapture log;
        // stale and succeed are now both true, so a reload would go through if tried; the false
        // from Update shows that the orphaned state stops it.
        r.succeed = true;
        r.Orphan();
        EXPECT_EQ(r.State(), kState_Orphaned);
        r.Load();
        EXPECT_FALSE(r.Update());
        EXPECT_EQ(r.State(), kState_Orphaned) << "an orphan is left alone";
        EXPECT_TRUE(log.Lines().empty());
    }
    // Declared outside the block so that it also catches what the destructor of unnamed might
    // write.
    fstest::LogCapture log;
    {
        // The braces are needed: unnamed(String()) in parentheses would declare a function.
        ProbeResource unnamed{String()};
        unnamed.Load();
        EXPECT_EQ(unnamed.State(), kState_Unloaded) << "an empty name never loads";
        EXPECT_EQ(unnamed.loads, 0);
        unnamed.Orphan();
    }
    EXPECT_TRUE(log.Lines().empty()) << "an orphan without references is destroyed quietly";
}

TEST(Resource, DestroyingAnUnorphanedResourceComplains) {
    // Outlives both blocks, because the complaints come from the destructors at their ends.
    fstest::LogCapture log;
    {
        // A local object that no SharedRef ever holds, hence the 0 references in the message.
        ProbeResource r("/repo/leaky.json");
        r.Load();
    }
    {
        ProbeResource r("/repo/fresh.json");
    }
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "Loading:   /repo/leaky.json",
                  "Tried to delete resource /repo/leaky.json currently in state kState_LoadSuccess with 0 "
                  "references to it. Did you forget to call Orphan()?",
                  "Tried to delete resource /repo/fresh.json currently in state kState_Unloaded with 0 "
                  "references to it. Did you forget to call Orphan()?"}));
    struct Row { uint32_t state; const char* name; };
    // A state without a name is printed as a signed number, so 0xFFFFFFFF shows as -1;
    // kState_Orphaned is among the states without a name.
    const Row rows[] = {{kState_Null, "kState_Null"},           {kState_Unloaded, "kState_Unloaded"},
                        {kState_LoadFailure, "kState_LoadFailure"}, {kState_LoadSuccess, "kState_LoadSuccess"},
                        {kState_Orphaned, "?? (35283)"},        {0xFFFFFFFFu, "?? (-1)"}};
    for (const Row& row : rows)
        EXPECT_EQ(Std(Resource::StateName(row.state)), row.name) << row.name;
}

TEST(TxInifileResource, RegistryFlags) {
    const char* name = "/repo/config/game.ini";
    SharedRef a = TxInifileResource::FindOrCreate(name, 3);
    ASSERT_TRUE(a);
    EXPECT_EQ(TxInifileResource::FindOrCreate(name, 3), a) << "one object per name";
    // The registry's entry does not count as a reference, otherwise this would be 2.
    EXPECT_EQ(a->RefCount(), 1) << "the second answer was a temporary";
    EXPECT_EQ(a.As<Resource>()->State(), kState_Unloaded) << "created, not loaded";
    String described;
    a->ToString(described);
    EXPECT_EQ(Std(described), name);
    // Finding and creating are separate permissions: create alone refuses a name that exists, find
    // alone one that does not, and 3 covers both cases.
    EXPECT_FALSE(TxInifileResource::FindOrCreate(name, kResource_Create));
    EXPECT_FALSE(TxInifileResource::FindOrCreate("/repo/other.ini", kResource_Find));
    EXPECT_FALSE(TxInifileResource::FindOrCreate("", 3));
    // The refused calls above left no entries behind.
    EXPECT_EQ(TxInifileResource::Registry().Count(), 1u);
    a = SharedRef();
    EXPECT_EQ(TxInifileResource::Registry().Count(), 0u) << "the last reference removed the entry";
}

// The registry must not hand out an object whose last reference is gone while its destructor has
// not yet removed it: the lookup makes a new object instead, and the dying one leaves that entry.
namespace {

std::atomic<int> gStallStage{0};  // 1: a destructor is stalled, 2: it may go on

class StallingResource : public FileResource {
public:
    explicit StallingResource(String name) : FileResource(std::move(name)) {}
    ~StallingResource() override {
        // Has to come before the base destructor runs, which complains about an object in any
        // other state.
        Orphan();
        if (stall) {
            // At this moment the reference count is 0 and the registry entry is still there, which
            // is the gap the test below holds open.
            gStallStage = 1;
            while (gStallStage != 2)
                std::this_thread::yield();
        }
        // Passing this limits the removal to an entry that still names this object; going by name
        // alone would take out its successor's entry.
        Registry().Remove(name, this);
    }
    bool DoLoad() override { return true; }
    void DoUnload() override {}
    static ResourceRegistry<StallingResource>& Registry() {
        // Never deleted, so that a resource destroyed during process exit can still remove its
        // entry.
        static ResourceRegistry<StallingResource>* registry = new ResourceRegistry<StallingResource>;
        return *registry;
    }
    // Stays off for the second object in the test: its release on the main thread would set the
    // stage back to 1 and spin forever.
    bool stall = false;
};

}  // namespace

TEST(ResourceRegistry, ADyingObjectIsNeverHandedOut) {
    SharedRef first = StallingResource::Registry().FindOrCreate("/repo/x", 3);
    StallingResource* dying = first.As<StallingResource>();
    // Set before the thread is started, so the destructor on that thread is sure to see it.
    dying->stall = true;
    gStallStage = 0;
    // Dropping the last reference runs the destructor, which waits for stage 2. On the main thread
    // it would wait for good, as nobody would be left to set the stage.
    std::thread releaser([&] { first = SharedRef(); });
    while (gStallStage != 1)
        std::this_thread::yield();
    // The count is 0 and the entry still names the dying object.
    SharedRef found = StallingResource::Registry().FindOrCreate("/repo/x", kResource_Find);
    EXPECT_FALSE(found) << "a find alone reports it missing";
    SharedRef second = StallingResource::Registry().FindOrCreate("/repo/x", 3);
    ASSERT_TRUE(second);
    // The dying object stays allocated while it stalls, so the new one cannot have received the
    // same address by chance.
    EXPECT_NE(second.As<StallingResource>(), dying);
    EXPECT_EQ(second->RefCount(), 1);
    gStallStage = 2;
    releaser.join();
    // After the join the dying object has done its Remove, so this lookup shows what that left in
    // the registry.
    EXPECT_EQ(StallingResource::Registry().FindOrCreate("/repo/x", kResource_Find), second)
        << "the dying object removed only its own entry";
    EXPECT_EQ(StallingResource::Registry().Count(), 1u);
    second = SharedRef();
    EXPECT_EQ(StallingResource::Registry().Count(), 0u);
}

TEST(ResourceRegistry, ConcurrentFindAndRelease) {
    // Several threads take and drop the same names at once; every object they get must be alive.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            const char* names[] = {"/repo/a.ini", "/repo/b.ini"};
            for (int i = 0; i < 2000; ++i) {
                // Neighbouring threads start on different names and swap at each turn, so threads
                // 0 and 2 meet on one name while 1 and 3 meet on the other. ref goes at the end of
                // the turn, possibly as the last reference, so creation and destruction overlap.
                SharedRef ref = TxInifileResource::FindOrCreate(names[(i + t) & 1], 3);
                // Nobody loads these objects, so any state but unloaded means that an orphaned or
                // destroyed one was handed out.
                if (!ref || ref->RefCount() < 1 || ref.As<Resource>()->State() != kState_Unloaded)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // The threads dropped all their references, so no entry may be left to find.
    EXPECT_FALSE(TxInifileResource::FindOrCreate("/repo/a.ini", kResource_Find));
}

TEST(TxInifileResource, LoadsAndLooksUp) {
    fstest::BoundRepo repo;
    // Section and key are written in mixed case, while the lookup below asks in lower case, in the
    // form section:key.
    fstest::WriteHostText(repo.Host("config/game.ini"), "[Game]\nEP_Delta_Base = 100\n");
    SharedRef ref = TxInifileResource::FindOrCreate("/repo/config/game.ini", 3);
    ASSERT_TRUE(ref);
    TxInifileResource& ini = *ref.As<TxInifileResource>();
    EXPECT_EQ(Std(String(ini.TypeName().Chars())), "TxInifileResource");
    ini.Load();
    EXPECT_EQ(ini.State(), kState_LoadSuccess);
    EXPECT_STREQ(ini.Lookup("game:ep_delta_base"), "100");

    // A malformed edit fails, keeping what was read before the error.
    fstest::WriteHostText(repo.Host("config/game.ini"), "[game]\nk = 1\n[bad\tname]\n");
    // The two edits get different ages, 60 and then 120, so that the write time changes even if
    // the writes themselves fall within one clock tick.
    fstest::AgeWriteTime(repo.Host("config/game.ini"), 60);
    EXPECT_TRUE(ini.Update());
    EXPECT_EQ(ini.State(), kState_LoadFailure);
    EXPECT_STREQ(ini.Lookup("game:k"), "1");
    // A reload replaces the document and does not merge into it, so keys of the earlier text are
    // gone even when the new text fails.
    EXPECT_EQ(ini.Lookup("game:ep_delta_base"), nullptr);

    fstest::WriteHostText(repo.Host("config/game.ini"), "[game]\nk = 2\n");
    fstest::AgeWriteTime(repo.Host("config/game.ini"), 120);
    // The failed load does not stick: once the file has changed again, Update reads it anew.
    EXPECT_TRUE(ini.Update());
    EXPECT_STREQ(ini.Lookup("game:k"), "2");
    ini.Unload();
    EXPECT_EQ(ini.Document().SectionCount(), 0u) << "unloading a loaded document empties it";

    // The object is created without a look at the file, so its absence only shows in Load.
    SharedRef missing = TxInifileResource::FindOrCreate("/repo/config/missing.ini", 3);
    missing.As<Resource>()->Load();
    EXPECT_EQ(missing.As<Resource>()->State(), kState_LoadFailure);
}
