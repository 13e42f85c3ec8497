// The render-object factory: built-in names, replacement, unknown names, threads during the lazy
// fill, teardown; and the assets' shared empty material record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/EngineTeardown.h"
#include "scene/render/DrAsset.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"

namespace {

// The game's material stands in as a class of its own.
class GameMaterial : public DrBasicMaterial {
public:
    StringView TypeName() const override { return "GameMaterial"; }
};
DataObj* CreateGameMaterial() { return new GameMaterial(); }
DataObj* CreateNothing() { return nullptr; }
DataObj* CreateCommonThroughFactory() {
    // A creator that asks the factory itself: it runs outside the factory's lock.
    return DrFactory::Create("DrCommonMaterial");
}

// The type name of a new object of that name, "null" when none is made.
std::string Made(const char* name) {
    SharedRef made(DrFactory::Create(name));
    return made ? std::string(made->TypeName().Chars(), made->TypeName().Length()) : "null";
}

// Death-test children start a fresh process, so the lazy fill and the teardown are their own.
void FreshProcessDeathTests() { ::testing::GTEST_FLAG(death_test_style) = "threadsafe"; }

// The children of the death tests below; each exits 0 when its checks held.
void RegisterBeforeAnyCreate() {
    DrFactory::Register(String("DrBasicMaterial"), &CreateGameMaterial);
    bool ok = Made("DrBasicMaterial") == "GameMaterial" && Made("DrCommonMaterial") == "DrBasicMaterial";
    std::exit(ok ? 0 : 1);
}

void CreateOnEightThreads() {
    std::atomic<int> ready(0), made(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            ready++;
            while (ready.load() < 8) {
            }
            for (int i = 0; i < 200; ++i) {
                SharedRef object(DrFactory::Create(i % 2 ? "DrBasicMaterial" : "DrCommonMaterial"));
                if (object && !object->TypeName().Differs("DrBasicMaterial"))
                    made++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::exit(made.load() == 1600 ? 0 : 1);
}

void TearDownTheFactory() {
    bool before = Made("DrBasicMaterial") == "DrBasicMaterial";
    ReleaseEngineGlobals();   // the factory registered its teardown when it filled
    bool emptied = Made("DrBasicMaterial") == "null" && Made("DrCommonMaterial") == "null";
    DrFactory::Register(String("DrOwn"), &CreateGameMaterial);
    bool reusable = Made("DrOwn") == "GameMaterial" && Made("DrBasicMaterial") == "null";
    DrFactory::Shutdown();
    DrFactory::Shutdown();   // twice is harmless
    std::exit(before && emptied && reusable && Made("DrOwn") == "null" ? 0 : 1);
}

}  // namespace

TEST(DrFactory, NamesAndReplacements) {
    // Each step changes the registry; the last one puts the engine's creator back.
    struct Row {
        const char* registerName;   // null: no registration before the checks
        DrCreator creator;
        const char* create;
        const char* expected;
    };
    const Row rows[] = {
        {nullptr, nullptr, "DrBasicMaterial", "DrBasicMaterial"},
        {nullptr, nullptr, "DrCommonMaterial", "DrBasicMaterial"},
        {nullptr, nullptr, "DrBasicGeometry", "DrBasicGeometry"},
        {nullptr, nullptr, "DrCommonGeometry", "DrBasicGeometry"},   // an alias of the same class
        {nullptr, nullptr, "DrProxyGeometry", "DrProxyGeometry"},
        {nullptr, nullptr, "DrMesh", "DrMesh"},
        {nullptr, nullptr, "DrScene", "DrScene"},
        {nullptr, nullptr, "drbasicmaterial", "null"},   // names compare exactly
        {nullptr, nullptr, "DrNothing", "null"},
        {nullptr, nullptr, "", "null"},
        {"DrBasicMaterial", &CreateGameMaterial, "DrBasicMaterial", "GameMaterial"},
        {nullptr, nullptr, "DrCommonMaterial", "DrBasicMaterial"},   // the alias keeps the engine's class
        {"DrBasicMaterial", &CreateNothing, "DrBasicMaterial", "null"},   // the second registration wins
        {"DrBasicMaterial", &CreateCommonThroughFactory, "DrBasicMaterial", "DrBasicMaterial"},
        {"DrOwn", &CreateGameMaterial, "DrOwn", "GameMaterial"},
        {"DrBasicMaterial", &DrBasicMaterial::Creator, "DrBasicMaterial", "DrBasicMaterial"},
    };
    for (const Row& r : rows) {
        if (r.registerName)
            DrFactory::Register(String(r.registerName), r.creator);
        EXPECT_EQ(Made(r.create), r.expected) << "Create(\"" << r.create << "\") after registering "
                                              << (r.registerName ? r.registerName : "nothing");
    }
    DataObj* fresh = DrFactory::Create("DrBasicMaterial");
    EXPECT_EQ(fresh->RefCount(), 0) << "the caller takes the first reference";
    delete fresh;
}

TEST(DrFactory, GameCreatorRegisteredBeforeAnyCreateWins) {
    FreshProcessDeathTests();
    EXPECT_EXIT(RegisterBeforeAnyCreate(), ::testing::ExitedWithCode(0), "");
}

TEST(DrFactory, EightThreadsCreateDuringTheLazyFill) {
    FreshProcessDeathTests();
    EXPECT_EXIT(CreateOnEightThreads(), ::testing::ExitedWithCode(0), "");
}

TEST(DrFactory, TeardownEmptiesTheRegistryForGood) {
    FreshProcessDeathTests();
    EXPECT_EXIT(TearDownTheFactory(), ::testing::ExitedWithCode(0), "");
}

TEST(DrAsset, EveryAssetSharesOneEmptyRecord) {
    const DtMaterialRecord& empty = DrAsset::EmptyMaterial();
    EXPECT_EQ(&empty, &DrAsset::EmptyMaterial());
    EXPECT_TRUE(empty.name.IsEmpty());
    EXPECT_EQ(empty.flags, 0u);
    EXPECT_EQ(empty.diffuse.x, 0.5f);
    EXPECT_EQ(empty.opacity, 1.0f);
    for (const DtTextureSlot& slot : empty.slots)
        EXPECT_FALSE(slot.texture);
}
