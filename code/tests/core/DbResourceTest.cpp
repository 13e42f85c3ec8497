// The JSON database resource: registry, loading through the bound file system, live updates.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/DbResource.h"
#include "core/FsMountTable.h"

using fstest::Std;

// Follows resources that are shared by name, read as JSON through the bound file system and
// reloaded when their file changes. FindOrCreate hands out references from a registry, and an
// entry disappears with its last reference. Load and Update set the state to success or failure,
// while the return value of Update tells only whether a reload was due. A file system has to be
// bound before loading, since it turns a name into a stream and, for files on disk, into a host
// path to watch.
TEST(DbResource, RegistryFlags) {
    const char* name = "/repo/db/ground.json";
    SharedRef a = DbResource::FindOrCreate(name, 3);
    SharedRef b = DbResource::FindOrCreate(name, 3);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b) << "one object per name";
    // The two are a and b. The registry's own entry is not counted, which lets the last outside
    // reference remove it.
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(a.As<Resource>()->State(), kState_Unloaded) << "created, not loaded";
    EXPECT_EQ(Std(String(a->TypeName().Chars())), "DbResource");
    String described;
    a->ToString(described);
    EXPECT_EQ(Std(described), name);

    EXPECT_EQ(DbResource::FindOrCreate(name, kResource_Find), a);
    EXPECT_FALSE(DbResource::FindOrCreate(name, kResource_Create)) << "flag 1 alone does not return it";
    EXPECT_FALSE(DbResource::FindOrCreate("/repo/db/unknown.json", kResource_Find));
    // Taken before the two refused calls, one with no flags and one with an empty name, so that an
    // entry left by either would show.
    uint32_t count = DbResource::Registry().Count();
    EXPECT_FALSE(DbResource::FindOrCreate("/repo/db/unknown.json", 0));
    EXPECT_FALSE(DbResource::FindOrCreate("", 3));
    EXPECT_EQ(DbResource::Registry().Count(), count) << "nothing was created";

    a = SharedRef();
    b = SharedRef();
    EXPECT_FALSE(DbResource::FindOrCreate(name, kResource_Find)) << "the last reference removed the entry";
}

TEST(DbResource, LoadFailsThenUpdateRetriesAndReloadsEdits) {
    fstest::BoundRepo repo;
    SharedRef ref = DbResource::FindOrCreate("/repo/db/ground.json", 3);
    // db is a plain reference into the object that ref owns, so ref has to stay alive for the
    // whole test.
    DbResource& db = *ref.As<DbResource>();
    {
        // Each step has a capture in a scope of its own, so the expected lines are those of that
        // step alone.
        fstest::LogCapture log;
        db.Load();
        EXPECT_EQ(db.State(), kState_LoadFailure);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Loading:   /repo/db/ground.json",
                                                         "    ... failed"}));
        EXPECT_EQ(Std(db.SourcePath()), repo.Host("db/ground.json")) << "watched even when missing";
    }
    fstest::WriteHostText(repo.Host("db/ground.json"), "{\"sand\": 1}");
        {
        fstest::LogCapture log;
        EXPECT_TRUE(db.Update()) << "a failed load always retries";
        EXPECT_EQ(db.State(), kState_LoadSuccess);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"Updating: /repo/db/ground.json"});
        int32_t sand = 0;
        EXPECT_TRUE(JsonValue::GetInt(db.Document().Get("sand"), sand));
        EXPECT_EQ(sand, 1);
    }
    {
        fstest::LogCapture log;
        EXPECT_FALSE(db.Update()) << "an unchanged file is left alone";
        EXPECT_TRUE(log.Lines().empty());
    }
    // The file is edited on disk; its write time moves on.
    fstest::WriteHostText(repo.Host("db/ground.json"), "{\"sand\": 2, \"gravel\": 3}");
    // Two quick writes could end up with the same time stamp, and the edit would go unnoticed. The
    // offsets 60, 120 and 180 differ so that each edit gets a new time.
    fstest::AgeWriteTime(repo.Host("db/ground.json"), 60);
    {
        fstest::LogCapture log;
        // The result counts the resources that were updated; this one is the only one alive here.
        EXPECT_EQ(DbResource::Registry().UpdateAll(), 1u);
        EXPECT_EQ(db.State(), kState_LoadSuccess);
        int32_t sand = 0, gravel = 0;
        EXPECT_TRUE(JsonValue::GetInt(db.Document().Get("sand"), sand));
        EXPECT_TRUE(JsonValue::GetInt(db.Document().Get("gravel"), gravel));
        EXPECT_EQ(sand, 2);
        EXPECT_EQ(gravel, 3);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"Updating: /repo/db/ground.json"})
            << "the reload inside an update writes no lines of its own";
    }
    // A broken edit fails the update.
    fstest::WriteHostText(repo.Host("db/ground.json"), "{\"sand\": ");
    fstest::AgeWriteTime(repo.Host("db/ground.json"), 120);
    // True although the text cannot be parsed: a reload was due and was tried. The failure shows
    // in the state.
    EXPECT_TRUE(db.Update());
    EXPECT_EQ(db.State(), kState_LoadFailure);
    // Mended again, then the file disappears: an update is due, and fails.
    fstest::WriteHostText(repo.Host("db/ground.json"), "{}");
    fstest::AgeWriteTime(repo.Host("db/ground.json"), 180);
    EXPECT_TRUE(db.Update());
    EXPECT_EQ(db.State(), kState_LoadSuccess);
    EXPECT_FALSE(db.NeedsUpdate());
    std::remove(repo.Host("db/ground.json").c_str());
    EXPECT_TRUE(db.NeedsUpdate());
    // Unloading drops the document, and the file is already gone, so the retry below has nothing
    // to read and ends in failure.
    db.Unload();
    EXPECT_TRUE(db.Document().IsNil());
    EXPECT_TRUE(db.Update()) << "an unloaded resource retries";
    EXPECT_EQ(db.State(), kState_LoadFailure);
}

TEST(DbResource, UnwatchedSourcesNeverUpdate) {
    SharedRef root(new FsMountTable);
    fstest::TextFs* text = new fstest::TextFs;
    // This file exists only in memory, so there is no host path and no write time to compare, and
    // a successful load is final.
    text->files.push_back({"db/x.json", "{\"a\": [1, 2]}"});
    root.As<FsSystem>()->Mount("libkrt", SharedRef(text), "");
    SetCurrentFsSystem(root.As<FsSystem>());
    SharedRef ref = DbResource::FindOrCreate("/libkrt/db/x.json", 3);
    DbResource& db = *ref.As<DbResource>();
    db.Load();
    EXPECT_EQ(db.State(), kState_LoadSuccess);
    EXPECT_TRUE(db.SourcePath().IsEmpty());
    EXPECT_FALSE(db.NeedsUpdate());
    EXPECT_FALSE(db.Update());
    // Unbound while root still owns the file system, since the binding was made with a raw
    // pointer. It also sets up the load without a file system below.
    SetCurrentFsSystem(nullptr);

    // Without a bound file system a load fails.
    SharedRef other = DbResource::FindOrCreate("/libkrt/db/y.json", 3);
    other.As<Resource>()->Load();
    EXPECT_EQ(other.As<Resource>()->State(), kState_LoadFailure);
    // Failure alone does not make an update due. The missing file under /repo was retried, but its
    // host path was known.
    EXPECT_FALSE(other.As<Resource>()->NeedsUpdate());
}
