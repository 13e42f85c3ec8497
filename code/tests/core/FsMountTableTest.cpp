// The mount table: routing of virtual paths, mounting rules, the mount listing, per-thread state.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FsTestSupport.h"
#include "core/FsMountTable.h"
#include "core/MemoryStream.h"

using fstest::Std;

namespace {

// A node that records what reaches it and answers with recognisable results.
class RecordingFs : public FsSystem {
public:
    // The flag is optional and outlives the node, so a test can learn of the destruction without
    // touching the freed object.
    explicit RecordingFs(bool* destroyedFlag = nullptr) : destroyed(destroyedFlag) {}
    ~RecordingFs() override {
        if (destroyed)
            *destroyed = true;
    }
    // The comma operator records the call first and then yields false as the answer.
    bool Exists(String path) override { return Note("Exists", path), false; }
    FileInfo GetInfo(String path) override {
        Note("GetInfo", path);
        FileInfo info = FileInfo();
        info.kind = kFileKindFile;
        info.size = 7;
        return info;
    }
    // A stream rather than a null reference, so a caller can tell an open that reached the node
    // from one the table refused.
    SharedRef Open(String path, uint32_t mode) override {
        Note("Open", path, mode);
        return SharedRef(new MemoryStream(4));
    }
    SharedRef OpenDirectory(String path) override { return Note("OpenDirectory", path), SharedRef(); }
    void MakeDirectory(String path) override { Note("MakeDirectory", path); }
    bool Remove(String path) override {
        Note("Remove", path);
        return false;
    }
    // The prefix shows that the answer came from the node and was passed back unchanged by the
    // table.
    String GetNativePath(String path) override {
        Note("GetNativePath", path);
        String native("native:");
        native.Append(path);
        return native;
    }

    std::vector<std::string> calls;

private:
    // Formats a call as "Open(f,513)". A mode of 0 is left out, so operations without a mode read
    // "Exists(file)".
    void Note(const char* op, const String& path, uint32_t mode = 0) {
        calls.push_back(std::string(op) + "(" + Std(path) + (mode ? "," + std::to_string(mode) : "") + ")");
    }
    bool* destroyed;
};

// A table with two mounts: one with an empty base, and one with base "x" whose mount path has two
// components. Only the first component names a mount, so "/a/b" is reached as "a" and the "b" is
// dropped.
struct Fixture {
    SharedRef tableRef{new FsMountTable};
    // Members are initialised in the order they are declared, so this must stay below tableRef.
    FsMountTable& table = *tableRef.As<FsMountTable>();
    // Plain pointers for looking at the recorded calls. The references passed to Mount own the
    // nodes, so the pointers are good only while the table keeps the mounts.
    RecordingFs* repo = new RecordingFs;
    RecordingFs* based = new RecordingFs;
    Fixture() {
        table.Mount("repo", SharedRef(repo), "");
        table.Mount("/a/b", SharedRef(based), "x");
    }
};

}  // namespace

// The table skips leading slashes, takes one component as the mount name and drops one slash after
// it, so "/repo//deep" leaves "/deep". A base that is not empty is joined with a slash even when
// nothing follows: "/a" becomes "x/".
TEST(FsMountTable, RoutesByTheFirstComponent) {
    // The node is named by a pointer to member because each row builds its own Fixture, whose
    // nodes do not exist yet when the table of rows is written.
    struct Row { const char* path; const char* call; RecordingFs* Fixture::*node; };
    // Each row opens the path with mode 513 and names the call that must reach the node.
    const Row rows[] = {
        {"/repo/db/x.json", "Open(db/x.json,513)", &Fixture::repo},
        {"repo/db/x.json", "Open(db/x.json,513)", &Fixture::repo},
        {"//repo/db/x.json", "Open(db/x.json,513)", &Fixture::repo},
        {"/repo/", "Open(,513)", &Fixture::repo},
        {"/repo", "Open(,513)", &Fixture::repo},
        {"/repo//deep", "Open(/deep,513)", &Fixture::repo},
        {"/a/c.txt", "Open(x/c.txt,513)", &Fixture::based},
        {"/a", "Open(x/,513)", &Fixture::based},
    };
    for (const Row& row : rows) {
        // A new fixture for each row, so the count of one call below belongs to this row alone.
        Fixture f;
        SharedRef stream = f.table.Open(row.path, kOpenModeRead);
        EXPECT_TRUE(stream) << row.path;
        ASSERT_EQ((f.*row.node)->calls.size(), 1u) << row.path;
        EXPECT_EQ((f.*row.node)->calls[0], row.call) << row.path;
    }
}

TEST(FsMountTable, EveryOperationRoutes) {
    Fixture f;
    // This false is the node's own answer, as the recorded "Exists(file)" confirms further down.
    EXPECT_FALSE(f.table.Exists("/repo/file"));
    EXPECT_EQ(f.table.GetInfo("/repo/file").size, 7u);
    EXPECT_FALSE(f.table.OpenDirectory("/repo/dir"));
    f.table.MakeDirectory("/repo/dir/");
    EXPECT_EQ(Std(f.table.GetNativePath("/a/f")), "native:x/f");
    EXPECT_EQ(Std(f.table.GetNativePath("a")), "native:x/");
    EXPECT_EQ(f.repo->calls, (std::vector<std::string>{"Exists(file)", "GetInfo(file)", "OpenDirectory(dir)",
                                                       "MakeDirectory(dir/)"}));
    EXPECT_EQ(f.based->calls, (std::vector<std::string>{"GetNativePath(x/f)", "GetNativePath(x/)"}));

    // A bare mount name exists without asking the node.
    EXPECT_TRUE(f.table.Exists("/repo"));
    EXPECT_TRUE(f.table.Exists("//a"));
    EXPECT_EQ(f.repo->calls.size(), 4u);
}

TEST(FsMountTable, UnknownMountsAndTheRootAnswerEmpty) {
    Fixture f;
    // The last three paths have no component left once their slashes are skipped, so they name no
    // mount.
    for (const char* path : {"/nosuch/file.txt", "nosuch", "/", "", "///"}) {
        EXPECT_FALSE(f.table.Exists(path)) << path;
        FileInfo info = f.table.GetInfo(path);
        EXPECT_EQ(info.kind, 0u) << path;
        EXPECT_EQ(info.size, 0u) << path;
        EXPECT_EQ(info.writeTime, 0u) << path;
        EXPECT_FALSE(f.table.Open(path, kOpenModeRead)) << path;
        EXPECT_TRUE(f.table.GetNativePath(path).IsEmpty()) << path;
        // Neither call's result is looked at. What matters is checked after the loop: no node was
        // reached and both mounts are still there.
        f.table.MakeDirectory(path);
        f.table.Remove(path);
    }
    // Tested outside the loop because listing a root path gives the mounts instead of an empty
    // answer.
    EXPECT_FALSE(f.table.OpenDirectory("/nosuch/dir"));
    EXPECT_TRUE(f.repo->calls.empty());
    EXPECT_TRUE(f.based->calls.empty());
    EXPECT_EQ(f.table.Mounts().Count(), 2u);
}

TEST(FsMountTable, MountRules) {
    Fixture f;
    bool secondDestroyed = false;
    RecordingFs* second = new RecordingFs(&secondDestroyed);
    // The temporary reference is the node's only owner, so a refused mount destroys the node by
    // the end of this statement and `second` must not be used afterwards.
    f.table.Mount("repo", SharedRef(second), "elsewhere");
    EXPECT_TRUE(secondDestroyed) << "a second mount under the same name is dropped";
    f.table.Open("/repo/f", kOpenModeRead);
    // The path arrives as "f" and not "elsewhere/f", so the refused mount did not change the first
    // one's base either.
    EXPECT_EQ(f.repo->calls.back(), "Open(f,513)");

    f.table.Mount("", SharedRef(new RecordingFs), "");
    f.table.Mount("///", SharedRef(new RecordingFs), "");
    EXPECT_EQ(f.table.Mounts().Count(), 2u) << "empty names mount nothing";

    // The slash is stripped from the mount name, but the base path is stored as given.
    f.table.Mount("with/", SharedRef(new RecordingFs), "base/");
    EXPECT_EQ(Std(f.table.Mounts().FindValue("with")->basePath), "base/");
    // Unmount also looks at the first component only, so the rest of the path has no effect.
    f.table.Unmount("/with/ignored");
    EXPECT_EQ(f.table.Mounts().FindValue("with"), nullptr);
    f.table.Unmount("Repo");
    EXPECT_NE(f.table.Mounts().FindValue("repo"), nullptr) << "mount names are case-sensitive";
}

TEST(FsMountTable, RemoveOfABareNameUnmounts) {
    Fixture f;
    f.table.Remove("/repo/file.txt");
    EXPECT_EQ(f.repo->calls.back(), "Remove(file.txt)");
    EXPECT_TRUE(f.table.Exists("/repo")) << "removing a path inside keeps the mount";

    bool destroyed = false;
    RecordingFs* node = new RecordingFs(&destroyed);
    f.table.Mount("tmp", SharedRef(node), "sub");
    // The recording node answers false to Remove, yet the mount goes all the same. It takes the
    // node with it, so the flag is read here instead of the recorded calls.
    f.table.Remove("/tmp");
    EXPECT_TRUE(destroyed) << "the node asked to remove its base, then unmounted and released";
    EXPECT_FALSE(f.table.Exists("/tmp"));
}

TEST(FsMountTable, ListingTheRootGivesTheMounts) {
    SharedRef tableRef(new FsMountTable);
    FsMountTable& table = *tableRef.As<FsMountTable>();
    const char* names[] = {"libkrt", "saves", "sys", "repo", "models"};
    for (const char* name : names)
        table.Mount(name, SharedRef(new RecordingFs), "");
    for (const char* root : {"/", "", "//"}) {
        SharedRef dirRef = table.OpenDirectory(root);
        ASSERT_TRUE(dirRef) << root;
        FsDirectory* dir = dirRef.As<FsDirectory>();
        std::vector<std::string> listed;
        std::vector<std::string> expected;
        // The expected names come from the table's own map, which ties the listing to its bucket
        // order. The set comparison below then shows that all five mounts are present.
        for (const auto& node : table.Mounts())
            expected.push_back(Std(node.key));
        for (; dir->IsValid(); dir->Next()) {
            listed.push_back(Std(dir->Name()));
            EXPECT_EQ(dir->Kind(), kFileKindDirectory);
            FileInfo info = dir->Info();
            EXPECT_EQ(info.kind, kFileKindDirectory);
            // One sum covers the five remaining fields, which a mount entry leaves at zero.
            EXPECT_EQ(info.size + info.mode + info.writeTime + info.accessTime + info.creationTime, 0u);
        }
        EXPECT_EQ(listed, expected) << "the map's bucket order, not the order of mounting";
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
                  std::set<std::string>(std::begin(names), std::end(names)));
        String text;
        dir->ToString(text);
        EXPECT_TRUE(text.IsEmpty()) << "past the end the name is empty";
    }
    String type(tableRef->TypeName().Chars());
    // The table reports its base class's type name, not one of its own.
    EXPECT_EQ(Std(type), "FsSystem");
}

TEST(FsMountTable, DestroyingTheTableReleasesItsMounts) {
    bool destroyed = false;
    SharedRef kept(new RecordingFs);
    {
        SharedRef table(new FsMountTable);
        table.As<FsSystem>()->Mount("gone", SharedRef(new RecordingFs(&destroyed)), "");
        table.As<FsSystem>()->Mount("kept", kept, "");
        // One reference is held by this test and one by the mount. The count drops back to 1 when
        // the table goes at the end of the block.
        EXPECT_EQ(kept->RefCount(), 2);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(kept->RefCount(), 1);
}

TEST(FsSystem, CurrentDirectoryIsPerThread) {
    SharedRef node(new RecordingFs);
    FsSystem* fs = node.As<FsSystem>();
    EXPECT_TRUE(fs->GetCurrentDirectory().IsEmpty());
    fs->SetCurrentDirectory("/repo/models/");
    std::string seen = "unset";
    std::thread other([&] {
        seen = Std(fs->GetCurrentDirectory());
        fs->SetCurrentDirectory("/other/");
    });
    // The join must come before `seen` is read: the thread writes it through a captured reference.
    other.join();
    EXPECT_EQ(seen, "") << "another thread starts empty";
    EXPECT_EQ(Std(fs->GetCurrentDirectory()), "/repo/models/") << "another thread's setting stays its own";
}

TEST(FsSystem, BindingIsPerThread) {
    bool destroyed = false;
    // The binding takes the new node's only reference, so nothing else has to release it.
    SetCurrentFsSystem(new RecordingFs(&destroyed));
    SharedRef bound = GetCurrentFsSystem();
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->RefCount(), 2) << "the binding and the answer each hold one";
    bool otherHadNone = false;
    std::thread other([&] { otherHadNone = !GetCurrentFsSystem(); });
    other.join();
    EXPECT_TRUE(otherHadNone);

    // The test's own reference goes first. Otherwise the node would outlive the rebinding and the
    // flag would stay false.
    bound = SharedRef();
    SetCurrentFsSystem(nullptr);
    EXPECT_TRUE(destroyed) << "rebinding released the previous node's last reference";
    EXPECT_FALSE(GetCurrentFsSystem());

    SharedRef survivor(new RecordingFs);
    SetCurrentFsSystem(survivor.As<FsSystem>());
    // Drops the calling thread's binding without a rebind, which leaves only the reference that
    // `survivor` holds.
    ReleaseFsBindings();
    EXPECT_FALSE(GetCurrentFsSystem());
    EXPECT_EQ(survivor->RefCount(), 1) << "a node held elsewhere survives the teardown";
}
