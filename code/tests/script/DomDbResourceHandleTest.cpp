// Database resource handles: the document through "root", and "save", "replaceat" and "removeat"
// on a JSON file in a temporary folder, called as the machine calls member functions.
#include "../core/FsTestSupport.h"
#include "../core/JsonTestSupport.h"
#include "ScriptTestUtil.h"
#include "script/DomDbItem.h"
#include "script/DomDbResourceHandle.h"
#include "script/DomValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <filesystem>

namespace {

// Runs a handle's members against a real JSON file and compares both the document in memory and
// the text on disk. Handle calls the domain with a path, Root reads the member that loads the
// file, and CallMember runs the other members in the same context. Edits go to the document behind
// root and reach the disk through save, so root is read before the edits. Indexing root counts
// from 1, but removeat and replaceat count from 0. The records stand in the order 3, 2, 1, so a
// sorted save cannot look like the original.
const char kFishFile[] =
    "[ {\"id\": 3, \"name\": \"tetra\"},\n"
    "  {\"id\": 2, \"name\": \"guppy\", \"tags\": [\"small\", \"red\"]},\n"
    "  {\"id\": 1, \"name\": \"molly\"} ]\n";

class DbHandleTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so each one starts from the unedited
    // file. The repo member is already constructed when this body runs.
    DbHandleTest() {
        fstest::WriteHostText(repo.Host("db/fish.json"), kFishFile);
    }
    // The body runs before the members are destroyed, so the values are released while the context
    // and the folder both still exist.
    ~DbHandleTest() override { context.Clear(); }

    // The number is built in memory taken from the context, so no test deletes it, and it must not
    // be used after the context is cleared.
    DomValue* Number(double x) { return new (context.Allocate(sizeof(DomNumber))) DomNumber(x); }
    // Takes the "/repo/..." form of the path, while Disk reads the same file by the host path that
    // repo.Host gives.
    DomValue* Handle(const char* path) { return CallWith(context, DOM_DB_RESOURCE_HANDLE, {context.NewStringFromCStr(path)}); }
    DomValue* Root(DomValue* handle) { return handle->MemberByName(context, "root", false); }
    std::string Disk() const { return fstest::ReadHostText(repo.Host("db/fish.json")); }

    // Declared before the context because members are destroyed in reverse order: the folder
    // outlives the values that were loaded from it.
    fstest::BoundRepo repo;
    DomContext context;
};

}  // namespace

// h := DbResourceHandle("/repo/db/fish.json"); h.removeat(0); h.save()
TEST_F(DbHandleTest, RemoveAndSaveRewritesTheFileSorted) {
    DomValue* h = Handle("/repo/db/fish.json");
    DomValue* root = Root(h);
    EXPECT_EQ(root->Domain(), DOM_DB_ITEM_REF);
    EXPECT_EQ(root->Size(), 3u) << "root loads the file";
    // Index 3 counted from 1 is the record with id 1. The reference is held across the removal so
    // that the test can see what becomes of it.
    DomValue* molly = root->Index(context, 3, false);

    // Position 0 counted from 0 is the record with id 3, which leaves guppy and then molly.
    CallMember(context, h, "removeat", {Number(0)});
    EXPECT_EQ(root->Size(), 2u);
    EXPECT_EQ(Disk(), kFishFile) << "nothing is written before save";

    CallMember(context, h, "save", {});
    EXPECT_EQ(Disk(),
              "[\n"
              "  { \"id\": 1, \"name\": \"molly\" },\n"
              "  {\n"
              "    \"id\": 2,\n"
              "    \"name\": \"guppy\",\n"
              "    \"tags\": [ \"small\", \"red\" ]\n"
              "  }\n"
              "]")
        << "records sorted by id, pretty-printed";
    // ReadHostText gives "<missing>" for a file that does not exist, so this shows that no
    // temporary file is left behind.
    EXPECT_EQ(fstest::ReadHostText(repo.Host("db/fish.json.tmp")), "<missing>") << "the new file was renamed over the old";

    // The document keeps its order: references and indices into it still hold.
    EXPECT_EQ(root->Index(context, 1, false)->MemberByName(context, "name", false)->ToString().CStr(),
              std::string("guppy"));
    EXPECT_EQ(Text(molly), "") << "the third record moved when the first was removed";
    EXPECT_EQ(Text(root->Index(context, 2, false)->MemberByName(context, "name", false)), "molly");

    // Changing a record through the document and saving again.
    root->Index(context, 2, true)->MemberByName(context, "name", true)->Assign(context.NewStringFromCStr("platy"));
    CallMember(context, h, "save", {});
    // The second save is compared as parsed JSON, so its layout does not matter. The document
    // holds ids 2, 1 while the file holds 1, 2: each save sorts what it writes and not the
    // document.
    JsonValue saved;
    ASSERT_TRUE(ParseJsonText(saved, Disk()));
    EXPECT_EQ(DescribeJson(saved), "[{id:1,name:\"platy\"},{id:2,name:\"guppy\",tags:[\"small\",\"red\"]}]");
}

// The save goes through a second file, so failing to write that one leaves the first untouched.
// The earlier removal stays in effect in memory: 2 records there, 3 on disk.
TEST_F(DbHandleTest, AFailedSaveLosesNothing) {
    DomValue* h = Handle("/repo/db/fish.json");
    Root(h);  // loads the file
    CallMember(context, h, "removeat", {Number(0)});
    // A folder where the new file would go: it cannot be written, so the old file must stay.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(repo.Host("db/fish.json.tmp"))));
    CallMember(context, h, "save", {});
    EXPECT_EQ(Disk(), kFishFile);
    EXPECT_EQ(Root(h)->Size(), 2u) << "the document is as it was";
}

TEST_F(DbHandleTest, ReplaceAtTakesItemsOnly) {
    DomValue* h = Handle("/repo/db/fish.json");
    DomValue* root = Root(h);
    JsonValue record;
    ASSERT_TRUE(ParseJsonText(record, "{\"id\": 9}"));
    DomValue* item = context.NewDbItem(record);
    DomValue* reference = root->Index(context, 1, false);

    CallMember(context, h, "replaceat", {Number(0), reference});
    // The file has three records at positions 0 to 2, so 3 is the first position out of range.
    CallMember(context, h, "replaceat", {Number(3), item});
    CallMember(context, h, "replaceat", {Number(0)});
    JsonValue unchanged;
    ASSERT_TRUE(ParseJsonText(unchanged, kFishFile));
    EXPECT_EQ(DescribeJson(*DomDbJsonOf(root)), DescribeJson(unchanged))
        << "a reference, an index beyond the end, or a missing item replace nothing";

    // The fraction is dropped: 1.7 becomes position 1, the second record, which is read back
    // through root as index 2.
    CallMember(context, h, "replaceat", {Number(1.7), item});
    EXPECT_EQ(DescribeJson(*DomDbJsonOf(root->Index(context, 2, false))), "{id:9}");
    // The last argument is true here because the member is then assigned to; the plain reads pass
    // false.
    DomValue* replaced = root->Index(context, 2, false)->MemberByName(context, "id", true);
    replaced->Assign(Number(10));
    // The element now has id 10 and the item still 9, so later changes to either do not show in
    // the other.
    EXPECT_EQ(DescribeJson(static_cast<DomDbItem*>(item)->Json()), "{id:9}") << "the element is a copy";

    CallMember(context, h, "removeat", {Number(7)});
    CallMember(context, h, "removeat", {});
    EXPECT_EQ(root->Size(), 3u) << "an index at or beyond the length, or none, removes nothing";
}

TEST_F(DbHandleTest, HandlesAndTheirMembers) {
    // Called without a path, the domain still gives a handle, but one that is false as a condition
    // and has nil as its root.
    DomValue* empty = CallWith(context, DOM_DB_RESOURCE_HANDLE, {});
    EXPECT_EQ(empty->Domain(), DOM_DB_RESOURCE_HANDLE);
    EXPECT_FALSE(empty->ToBool());
    EXPECT_EQ(Root(empty), &gDomNil) << "root of a handle without resource";
    // Nothing is compared afterwards; the call only has to return when there is no resource to
    // save.
    CallMember(context, empty, "save", {});
    EXPECT_EQ(Text(DOM_DB_RESOURCE_HANDLE), "DOM_DB_RESOURCE_HANDLE");
    EXPECT_EQ(DOM_DB_RESOURCE_HANDLE->Domain(), DOM_DOMAIN);
    EXPECT_FALSE(DOM_DB_RESOURCE_HANDLE->IsReferenceDomain());

    DomValue* h = Handle("/repo/db/fish.json");
    EXPECT_EQ(Text(h), "/repo/db/fish.json");
    // The order of this list is the member numbering, 0 to 3. An unknown name gives -1, and an
    // index past the last gives the shared nil.
    const char* names[] = {"root", "save", "replaceat", "removeat"};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(h->MemberIndex(names[i]), i) << names[i];
    EXPECT_EQ(h->MemberIndex("load"), -1);
    EXPECT_EQ(h->MemberCount(), 4u);
    EXPECT_EQ(h->MemberAt(context, 4), &gDomNil);
    EXPECT_EQ(h->MemberAt(context, 1)->Domain(), DOM_BUILTIN);

    DomDbResourceHandle* handle = static_cast<DomDbResourceHandle*>(h);
    // The pointer adds no count of its own: the 1 belongs to the handle.
    DbResource* database = handle->Database();
    EXPECT_EQ(database->RefCount(), 1);
    DomValue* copy = context.NewClone(h);
    EXPECT_EQ(copy->Domain(), DOM_DB_RESOURCE_HANDLE);
    EXPECT_EQ(database->RefCount(), 2) << "a copy shares the resource";

    // The document reference keeps the resource alive after every handle let go of it.
    DomValue* root = Root(h);
    // The root has to be taken before these two calls. Its count is the 1 that remains, and it
    // keeps the database pointer valid for the check that follows.
    handle->Clear();
    copy->Clear();
    EXPECT_EQ(database->RefCount(), 1);
    EXPECT_EQ(root->Size(), 3u);
}

TEST_F(DbHandleTest, UnloadableFilesChangeNothing) {
    DomValue* h = Handle("/repo/db/absent.json");
    {
        // The capture lasts for this block only, around the load that fails; its lines are not
        // examined.
        fstest::LogCapture log;
        EXPECT_EQ(Root(h)->Size(), 0u) << "the load fails";
    }
    CallMember(context, h, "removeat", {Number(0)});
    // With nothing loaded, save must not create the file either, not even as an empty document.
    CallMember(context, h, "save", {});
    EXPECT_EQ(fstest::ReadHostText(repo.Host("db/absent.json")), "<missing>") << "save needs a loaded resource";
}

TEST(DbIndex, NumbersBecomeUnsignedIndices) {
    struct Row {
        double x;
        uint32_t index;
    };
    // Fractions are cut toward zero, and negative numbers and NaN become 0. 4294967296 is one more
    // than a uint32_t can hold, so it stops at 4294967295. A plain cast of such values would be
    // undefined in C++, which is why the limits need their own rows.
    const Row rows[] = {{0.0, 0u},         {1.9, 1u},          {-1.0, 0u},
                        {4294967295.0, 4294967295u}, {4294967296.0, 4294967295u},
                        {1e300, 4294967295u}, {std::numeric_limits<double>::quiet_NaN(), 0u},
                        {-std::numeric_limits<double>::infinity(), 0u}};
    for (const Row& row : rows)
        EXPECT_EQ(DomDbIndexOf(row.x), row.index) << row.x;
}
