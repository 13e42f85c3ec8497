// DrAssetResource: native forms recognised by their first bytes, OBJ and COLLADA imports, the
// registry's find-or-create, the current directory, refused bodies, and a rewritten file reloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/ScratchFolder.h"
#include "RenderTestObjects.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrLodSwitch.h"
#include "scene/render/DrMesh.h"
#include "scene/render/DrScene.h"

namespace {

// A file that can't be opened gives an empty vector, with no error raised here.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are handed to the
// host file system before a resource loads them.
void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Put(const std::string& path, const std::string& text) { Put(path, std::vector<uint8_t>(text.begin(), text.end())); }

// A unit cube: eight corners and six four-cornered faces. OBJ indexes count from 1, so "f 1 2 3 4"
// takes the first four corners, the side at z = 0.
const char* kBoxObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n";

}  // namespace

class AssetResourceTest : public RecordingDeviceTest {
protected:
    // The models folder has to exist before a test calls Put, since an output stream creates no
    // folders. Making the tree current lets asset paths such as "/models/box.obj" resolve inside
    // the scratch folder.
    void SetUp() override {
        RecordingDeviceTest::SetUp();
        folder = scratch.Path();
        ASSERT_TRUE(MakeTestFolders(folder + "/models"));
        fs = SharedRef(new FsHostTree(String(folder.c_str())));
        SetCurrentFsSystem(fs.As<FsSystem>());
    }
    // Undoes SetUp in reverse: the tree stops being current before its reference is dropped.
    void TearDown() override {
        SetCurrentFsSystem(nullptr);
        fs.Reset();
        RecordingDeviceTest::TearDown();
    }
    ScratchFolder scratch{"assetres"};
    std::string folder;
    SharedRef fs;
};

TEST_F(AssetResourceTest, FormsAndImports) {
    const std::string corpus = std::string(AQUASIM_SOURCE_DIR) + "/code/fuzz/corpus/";
    Put(folder + "/models/old.scn", FileBytes(corpus + "RenderScene/scene_v0"));
    Put(folder + "/models/box.obj", std::string(kBoxObj));
    Put(folder + "/models/fish.dae", FileBytes(corpus + "SceneDae/modelgen-box-skin-morph-anim.dae"));
    // Four leading bytes and no body: this still loads, as a switch with zero levels. The .msh
    // below has one byte after its leading four and must be refused.
    Put(folder + "/models/empty.lod", std::vector<uint8_t>{0x01, 0x56, 0x10, 0xD6});
    Put(folder + "/models/cut.msh", std::vector<uint8_t>{0x01, 0x54, 0x7E, 0xD6, 7});
    Put(folder + "/models/noise.bin", std::string("\x01\x02\x03 not a model"));
    Put(folder + "/top.obj", std::string(kBoxObj));
    struct Case {
        const char* path;
        const char* kind;        // the asset's class, null for none
        const char* directory;   // the thread's current directory afterwards
    };
    // The expected directory is the path up to and including its last slash, so "top.obj" expects
    // an empty one. Refused and missing files move the directory too.
    const Case cases[] = {
        {"/models/old.scn", "DrScene", "/models/"},
        {"/models/box.obj", "DrMesh", "/models/"},
        {"/models/fish.dae", "DrScene", "/models/"},
        {"/models/empty.lod", "DrLodSwitch", "/models/"},
        {"/models/cut.msh", nullptr, "/models/"},
        {"/models/noise.bin", nullptr, "/models/"},
        {"/models/missing.obj", nullptr, "/models/"},
        {"top.obj", "DrMesh", ""},
    };
    // The lookups after the loop use kResource_Find, which creates nothing, so they depend on
    // these references.
    std::vector<SharedRef> kept;   // the registry lets a resource go with its last reference
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Set anew for each case. Otherwise "/models/" left by the case before would satisfy the
        // check even if this load never touched the directory.
        fs.As<FsSystem>()->SetCurrentDirectory("/elsewhere/");
        SharedRef ref = DrAssetResource::FindOrCreate(String(c.path), kResource_Create);
        // Creation succeeds even for missing.obj, which is never written; the failure shows only
        // in the state after Load.
        ASSERT_TRUE(ref);
        kept.push_back(ref);
        EXPECT_EQ(DrAssetResource::FindOrCreate(String(c.path), kResource_Find).Get(), ref.Get());
        DrAssetResource& resource = *ref.As<DrAssetResource>();
        resource.Load();
        EXPECT_EQ(resource.State(), c.kind ? kState_LoadSuccess : kState_LoadFailure);
        EXPECT_EQ(std::string(fs.As<FsSystem>()->GetCurrentDirectory().CStr()), c.directory);
        if (!c.kind) {
            EXPECT_FALSE(resource.asset);
            continue;
        }
        ASSERT_TRUE(resource.asset);
        EXPECT_EQ(std::string(resource.Asset()->TypeName().Chars()), c.kind);
    }
    // The OBJ compiled into geometry; the COLLADA scene built from scene data.
    SharedRef box = DrAssetResource::FindOrCreate("/models/box.obj", kResource_Find);
    // The static casts here and below check nothing at run time; they rely on the kinds compared
    // in the loop.
    const DrMesh* mesh = static_cast<const DrMesh*>(box.As<DrAssetResource>()->Asset());
    EXPECT_FALSE(mesh->geometries.IsEmpty());
    SharedRef fish = DrAssetResource::FindOrCreate("/models/fish.dae", kResource_Find);
    const DrScene* scene = static_cast<const DrScene*>(fish.As<DrAssetResource>()->Asset());
    EXPECT_TRUE(scene->sourceScene);
    EXPECT_FALSE(scene->nodes.IsEmpty());
    // The reference returned here is a temporary that ends with this statement. The pointer stays
    // valid because kept still holds the resource.
    const DrLodSwitch* lod = static_cast<const DrLodSwitch*>(
        DrAssetResource::FindOrCreate("/models/empty.lod", kResource_Find).As<DrAssetResource>()->Asset());
    EXPECT_EQ(lod->levels.Count(), 0u);
    // Defaults of the import options.
    const DrAssimilationOptions defaults;
    EXPECT_EQ(defaults.flags, 0x704u);
    EXPECT_TRUE(defaults.label.IsEmpty());
    EXPECT_EQ(std::string(defaults.proxyPrefix.CStr()), "proxy_");
}

TEST_F(AssetResourceTest, RewrittenFileReloadsAndOldAssetStaysWithItsHolders) {
    Put(folder + "/models/box.obj", std::string(kBoxObj));
    SharedRef ref = DrAssetResource::FindOrCreate("/models/box.obj", kResource_Create);
    DrAssetResource& resource = *ref.As<DrAssetResource>();
    resource.Load();
    ASSERT_EQ(resource.State(), kState_LoadSuccess);
    // Keeps the first asset alive across the reload. It also makes the later pointer comparison
    // meaningful: a freed asset's address could be given to the new one.
    SharedRef held = resource.asset;
    EXPECT_FALSE(resource.Update()) << "nothing changed";
    // A longer file with another write time.
    Put(folder + "/models/box.obj", std::string(kBoxObj) + "v 2 2 2\nf 7 8 9\n");
    // Two writes in quick succession can get the same time stamp, so the time is moved explicitly.
    ASSERT_TRUE(SetHostWriteTimeFromNow(folder + "/models/box.obj", 60));
    EXPECT_TRUE(resource.Update());
    EXPECT_EQ(resource.State(), kState_LoadSuccess);
    ASSERT_TRUE(resource.asset);
    EXPECT_NE(resource.asset.Get(), held.Get());
    EXPECT_TRUE(held) << "the old asset lives on in its holder";
    // Leaving the registry when the last reference goes.
    ref.Reset();
    // The variable resource refers to the object that ref has just released, so it must not be
    // used from here on.
    held.Reset();
    // Looks up with kResource_Find because kResource_Create would make a new entry and hide
    // whether the old one had gone.
    EXPECT_FALSE(DrAssetResource::FindOrCreate("/models/box.obj", kResource_Find));
}
