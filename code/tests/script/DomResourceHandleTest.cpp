// Resource handles: pointing handles at paths through their type's registry, sharing and counting
// the resource, copies and moves, and registries whose subsystem has not registered.
#include "ScriptTestUtil.h"
#include "core/DbResource.h"
#include "core/ResourceFinder.h"
#include "script/DomArray.h"
#include "script/DomArrayDomain.h"
#include "script/DomDomain.h"
#include "script/DomResourceHandle.h"
#include "script/DomString.h"
#include "script/DomValues.h"
#include "script/DomVar.h"

#include <gtest/gtest.h>

#include <new>
#include <utility>

namespace {

// A resource type of a higher layer as the script layer sees it: a registry it reaches only
// through the finder table.
class TestTexture : public Resource {
public:
    explicit TestTexture(String path) : Resource(std::move(path)) {}
    ~TestTexture() override {
        Orphan();
        // Removes the dying object from the registry; otherwise a later lookup of the same path
        // could return a destroyed resource. The tests use a failed kResource_Find lookup as proof
        // that the last count was dropped.
        Registry().Remove(name, this);
    }
    bool DoLoad() override { return true; }
    void DoUnload() override {}

    static ResourceRegistry<TestTexture>& Registry() {
        // Allocated once and never deleted, so a texture destroyed late in program shutdown can
        // still remove itself from a live registry.
        static ResourceRegistry<TestTexture>* registry = new ResourceRegistry<TestTexture>;
        return *registry;
    }
    // Being static, it can be stored in the finder table as a plain function pointer and compared
    // with what the table returns.
    static SharedRef FindOrCreate(String path, uint32_t flags) {
        return Registry().FindOrCreate(std::move(path), flags);
    }
};

// Registers the test registry under the type names of the texture and font registries for the
// life of a test.
class ResourceHandleTest : public ::testing::Test {
protected:
    ResourceHandleTest() {
        // Both type names lead to the same function and so to one registry; texture and font
        // handles given the same path would share one object.
        RegisterResourceFinder("GrTextureResource", &TestTexture::FindOrCreate);
        RegisterResourceFinder("UiFontmap", &TestTexture::FindOrCreate);
    }
    ~ResourceHandleTest() override {
        // Values recorded in the context may hold counted handles, so they are destroyed before
        // the finders are withdrawn. The null registrations then keep this fixture's finders from
        // leaking into later tests.
        context.Clear();
        RegisterResourceFinder("GrTextureResource", nullptr);
        RegisterResourceFinder("UiFontmap", nullptr);
    }

    DomValue* Str(const char* text) { return context.NewStringFromCStr(text); }

    DomContext context;
};

}  // namespace

TEST_F(ResourceHandleTest, AssigningPathsSharesOneCountedResource) {
    DomResourceHandle<GrTextureResource> a;
    DomResourceHandle<GrTextureResource> b;
    EXPECT_FALSE(a.ToBool()) << "a new handle is empty";
    EXPECT_EQ(Text(&a), "");
    EXPECT_EQ(a.Domain(), DOM_RESOURCE_HANDLE);

    a.Assign(Str("/repo/ui/x.png"));
    EXPECT_TRUE(a.ToBool());
    EXPECT_EQ(Text(&a), "/repo/ui/x.png");
    // A raw pointer adds no count, so the counts below come from handles alone. It must not be
    // used once the last handle lets go.
    Resource* texture = a.Get();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->RefCount(), 1);
    EXPECT_EQ(texture->State(), kState_Unloaded) << "a handle never loads its resource";

    a.Assign(Str("/repo/ui/x.png"));
    EXPECT_EQ(a.Get(), texture);
    EXPECT_EQ(texture->RefCount(), 1) << "the same path again changes no count";

    SetTextureByPath(b, "/repo/ui/x.png");
    EXPECT_EQ(b.Get(), texture) << "one resource object per path";
    EXPECT_EQ(texture->RefCount(), 2);

    b.Clear();
    EXPECT_FALSE(b.ToBool());
    EXPECT_EQ(Text(&b), "");
    EXPECT_EQ(texture->RefCount(), 1) << "Clear drops the handle's count";

    // Nothing has created y.png, and find without create does not add it. The next call succeeds
    // only because handle a still keeps x.png registered.
    SetTextureByPathFlags(b, String("/repo/ui/y.png"), kResource_Find);
    EXPECT_FALSE(b.ToBool()) << "flag 2 alone finds no unregistered path";
    SetTextureByPathFlags(b, String("/repo/ui/x.png"), kResource_Find);
    EXPECT_EQ(b.Get(), texture);
    SetTextureByPathFlags(b, String(), kResource_Create | kResource_Find);
    EXPECT_FALSE(b.ToBool()) << "an empty path leaves the handle empty";

    // At this point a is the only holder: b raised the count to 2 and the empty path brought it
    // back to 1. Pointing a elsewhere takes it to 0, which destroys the texture and removes its
    // path.
    a.Assign(Str("/repo/ui/z.png"));
    EXPECT_EQ(TestTexture::FindOrCreate("/repo/ui/x.png", kResource_Find), SharedRef())
        << "the last holder destroyed the first texture";
}

TEST_F(ResourceHandleTest, AssignedValuesGiveTheirText) {
    DomResourceHandle<UiFontmap> font;
    // The context supplies raw memory and placement new builds the number in it, so the test does
    // not delete it.
    DomValue* five = new (context.Allocate(sizeof(DomNumber))) DomNumber(5);
    font.Assign(five);
    EXPECT_EQ(Text(&font), "5") << "a number points the handle at its text";

    DomVar* var = static_cast<DomVar*>(context.NewVar());
    var->Assign(Str("/repo/fonts/a.fnt"));
    font.MoveAssign(var);
    EXPECT_EQ(Text(&font), "/repo/fonts/a.fnt");
    EXPECT_EQ(Text(var), "/repo/fonts/a.fnt") << "a string's text is copied, not taken";

    DomResourceHandle<UiFontmap> other;
    SetFontmapByPath(other, "/repo/fonts/b.fnt");
    font.MoveAssign(&other);
    EXPECT_EQ(Text(&font), "/repo/fonts/b.fnt") << "another handle gives its path";
}

TEST_F(ResourceHandleTest, CopiesAndMovesCountTheResource) {
    DomResourceHandle<GrTextureResource> handle;
    SetTextureByPath(handle, "/repo/ui/c.png");
    Resource* texture = handle.Get();
    EXPECT_EQ(handle.ByteSize(), sizeof(DomResourceHandle<GrTextureResource>));

    DomVar* var = static_cast<DomVar*>(context.NewVar());
    var->Assign(&handle);
    EXPECT_EQ(texture->RefCount(), 2) << "a copy in a var adds one count";
    DomArray* array = static_cast<DomArray*>(CallWith(context, GetArrayDomain(DOM_VAR), {}));
    // The appended nil creates the first element, which Index then reaches as 1, so the handle is
    // assigned to an existing var.
    array->Append(&gDomNil);
    array->Index(context, 1, true)->Assign(&handle);
    EXPECT_EQ(texture->RefCount(), 3) << "a copy in an array adds one count";
    var->Assign(&gDomNil);
    EXPECT_EQ(texture->RefCount(), 2) << "destroying the copy removes it";
    array->Clear();
    EXPECT_EQ(texture->RefCount(), 1);

    // The moved handle lives in stack memory, so it is ended with Destroy(0), where the
    // heap-allocated copies in the namespace tests use Destroy(1).
    alignas(8) unsigned char memory[sizeof(DomResourceHandle<GrTextureResource>)];
    DomValue* moved = handle.MoveInto(memory);
    EXPECT_FALSE(handle.ToBool()) << "the source of a move holds none";
    EXPECT_EQ(Text(moved), "/repo/ui/c.png");
    // The move hands over the existing count, so it stays at 1 and does not pass through 2.
    EXPECT_EQ(texture->RefCount(), 1);
    moved->Destroy(0);
    EXPECT_EQ(TestTexture::FindOrCreate("/repo/ui/c.png", kResource_Find), SharedRef());
}

TEST_F(ResourceHandleTest, UnregisteredRegistriesFindNothing) {
    // The fixture registers finders for textures and fonts only, so this type name has no entry in
    // the table.
    DomResourceHandle<UiScriptResource> script;
    SetUiScriptByPath(script, "/repo/ui/start.ui");
    EXPECT_FALSE(script.ToBool()) << "no user interface registered its documents";
    EXPECT_EQ(Text(&script), "");

    RegisterResourceFinder("GrTextureResource", nullptr);
    DomResourceHandle<GrTextureResource> texture;
    texture.Assign(Str("/repo/ui/x.png"));
    EXPECT_FALSE(texture.ToBool());
    EXPECT_EQ(GetResourceFinder("GrTextureResource"), nullptr);
    // Entries are kept per type name: withdrawing the texture finder leaves the font one in place,
    // even though both were the same function.
    EXPECT_EQ(GetResourceFinder("UiFontmap"), &TestTexture::FindOrCreate);
}

TEST_F(ResourceHandleTest, DatabaseHandlesUseTheDatabaseRegistry) {
    DomResourceHandle<DbResource> handle;
    SetDbResourceByPath(handle, "/repo/db/handle-test.json");
    // This reference is the second count beside the handle's. It also keeps the resource alive
    // after the handle is emptied, so the final count can still be read.
    SharedRef registered = DbResource::FindOrCreate("/repo/db/handle-test.json", kResource_Find);
    EXPECT_EQ(registered.Get(), handle.Get());
    EXPECT_EQ(registered->RefCount(), 2);
    SetDbResourceByPathFlags(handle, String(), 3);
    EXPECT_EQ(registered->RefCount(), 1);
}
