// The tank's content of the shipped data tree, read through the game's mounts: every model loads,
// validates and has its proxies, fish and plant skeletons and their growth animations, actors
// built from every prototype, the ground choice, the lamp on the template tank, thumbnails,
// particle images and icons, the full-tank save slot of the benchmarks, the plants' sway, the
// hardware and rocks dragged to where a player aims them, and every kind of item double-clicked in
// from the container landing where its placement rule puts it.
#include "../graphics/GraphicsTestSupport.h"
#include "../support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../gamedb/GameStateSupport.h"
#include "../support/LogCapture.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsModuleResources.h"
#include "core/FsMountTable.h"
#include "gamedb/GroundDb.h"
#include "graphics/GrTexture.h"
#include "graphics/GrTextureResource.h"
#include "scene/data/DtMeshdata.h"
#include "scene/data/DtScenedata.h"
#include "scene/render/DrAssetResource.h"
#include "scene/render/DrBasicMaterial.h"
#include "scene/render/DrFactory.h"
#include "scene/render/DrInstance.h"
#include "scene/render/DrKeyframeController.h"
#include "scene/render/DrScene.h"
#include "game/Game.h"
#include "game/GameViewState.h"
#include "game/GameHeadlessPresentation.h"
#include "vis/Aspect.h"
#include "vis/AspectAnimationPlant.h"
#include "vis/AspectMovementFish.h"
#include "vis/AspectPlacementConstraint.h"
#include "vis/GameActor.h"
#include "vis/GameHud.h"
#include "vis/VisRenderer.h"
#include "vis/VisMaterial.h"
#include "vis/VisTank.h"
#include "vis/VisThumbnailRenderer.h"

namespace {

const std::string kRepo = std::string(AQUASIM_SOURCE_DIR) + "/repo";
const std::string kSlot = std::string(AQUASIM_SOURCE_DIR) + "/code/bench/data/fulltank";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Text(const JsonValue* value) {
    String text;
    if (!value || !JsonValue::ToString(value, text))
        return "";
    return std::string(text.Data(), text.Length());
}

std::string Std(const String& s) { return std::string(s.Data(), s.Length()); }
// The first node of a name (joints and other nodes alike), or -1.
int32_t NodeNamed(const DrScene& scene, const char* name) {
    for (uint32_t n = 0; n < scene.nodes.Count(); ++n) {
        const char* text = scene.GetNodeAttribute(n, "name");
        if (text && std::string(text) == name)
            return int32_t(n);
    }
    return -1;
}

std::string ViewText(StringView v) { return v.Chars() ? std::string(v.Chars(), v.Length()) : std::string(); }

// The game's mounts over the shipped tree ("repo", "models", and the engine archive), the real
// prototypes and ground variants, a 3.2 device with the tank's material as the scene material.
class GameContentTest : public AttachedDeviceTest {
protected:
    void SetUp() override {
        AttachedDeviceTest::SetUp();
        GrDevice::SetMain(device);
        DrFactory::Register(String("DrBasicMaterial"), &CreateVisMaterial);
        root = new FsMountTable;
        FsSystem& fs = *root.As<FsSystem>();
        MountEmbeddedArchive(fs);
        fs.Mount("repo", SharedRef(new FsHostTree(String((kRepo + "/").c_str()))), "");
        fs.Mount("models", SharedRef(new FsHostTree(String((kRepo + "/models").c_str()))), "");
        SetCurrentFsSystem(&fs);
        state.SetPrototypes(ReadText(kRepo + "/db/prototypes.json"));
        ground = DbResource::FindOrCreate(String("/repo/db/ground.json"), 3);
        ground.As<Resource>()->Load();
        g_groundDb.resource = ground;
    }
    void TearDown() override {
        world.Reset();
        held.clear();
        g_groundDb.Reset();
        ground.Reset();
        DrFactory::Register(String("DrBasicMaterial"), &DrBasicMaterial::Creator);
        SetCurrentFsSystem(nullptr);
        root.Reset();
        GrDevice::SetMain(nullptr);
        AttachedDeviceTest::TearDown();
    }

    // Every prototype of the real database.
    std::vector<const JsonValue*> Prototypes() const {
        std::vector<const JsonValue*> list;
        for (uint32_t i = 0; i < g_prototypeDb.Count(); ++i)
            list.push_back(g_prototypeDb.ItemAt(int32_t(i)));
        return list;
    }
    // Every model path of the data: prototype assets and ground variants.
    std::vector<std::string> AssetPaths() const {
        std::vector<std::string> paths;
        for (const JsonValue* p : Prototypes())
            for (const char* key : {"asset", "asset_female"})
                if (!Text(p->FindMember(key)).empty())
                    paths.push_back(Text(p->FindMember(key)));
        const JsonValue& variants = ground.As<DbResource>()->Document();
        for (uint32_t i = 0; i < variants.ElementCount(); ++i)
            paths.push_back(Text(variants.GetElement(i)->FindMember("asset")));
        return paths;
    }
    // The loaded scene of a model path, or null.
    DrScene* Scene(const std::string& path) {
        SharedRef ref = DrAssetResource::FindOrCreate(String(path.c_str()), 3);
        if (!ref)
            return nullptr;
        ref.As<Resource>()->Load();
        held.push_back(ref);
        if (ref.As<Resource>()->State() != kState_LoadSuccess)
            return nullptr;
        return dynamic_cast<DrScene*>(ref.As<DrAssetResource>()->asset.Get());
    }
    // An actor of an item of pid at the tank's middle, in a 60 x 30 x 35 tank world.
    SharedRef Actor(const std::string& pid, const std::string& extra = "") {
        return SharedRef(GameActor::Create(JsonOf("{id: 77, pid: \"" + pid + "\", sex: \"male\", age: 0.5" + extra +
                                                  ", position: {x: 0, y: 15, z: 10, r: 1}}"),
                                           World()));
    }
    VisTank* World() {
        if (!world)
            world = SharedRef(new VisTank(JsonOf("{id: 1, pid: \"tank-60\", dimensions: {width: 60, height: 35, depth: 30, "
                                                 "liters: 54}}"),
                                          nullptr, nullptr));
        return world.As<VisTank>();
    }

    SharedRef root;
    SharedRef ground;
    SharedRef world;
    LinkedGameState state;
    std::vector<SharedRef> held;
};

TEST_F(GameContentTest, EveryModelLoadsAsAValidSceneWithProxiesAndModestTriangleCounts) {
    const std::vector<std::string> paths = AssetPaths();
    ASSERT_GE(paths.size(), 16u);
    for (const std::string& path : paths) {
        EXPECT_EQ(path.find('.'), path.rfind('.')) << path << ": no '.' before the extension";
        LogCapture log;
        DrScene* scene = Scene(path);
        ASSERT_NE(scene, nullptr) << path;
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("DtSceneDae"), std::string::npos) << path << ": " << line;
        ASSERT_TRUE(scene->sourceScene) << path;
        EXPECT_TRUE(scene->sourceScene.As<DtScenedata>()->Validate()) << path;
        EXPECT_GT(scene->proxies.Count(), 0u) << path << ": collision proxies";
        EXPECT_GT(scene->geometries.Count(), 0u) << path;
        bool proxyNode = false;
        for (uint32_t n = 0; n < scene->nodes.Count(); ++n) {
            const char* name = scene->GetNodeAttribute(n, "name");
            proxyNode = proxyNode || (name && std::string(name).rfind("proxy_", 0) == 0);
        }
        EXPECT_TRUE(proxyNode) << path;
        const Box3& b = scene->bounds;
        EXPECT_TRUE(b.max.x > b.min.x && b.max.y > b.min.y && b.max.z > b.min.z) << path;
        EXPECT_LT(b.max.x - b.min.x, 130.0f) << path << ": centimetres";
        uint32_t triangles = 0;
        const DtScenedata& data = *scene->sourceScene.As<DtScenedata>();
        for (const SharedRef& mesh : data.meshes)
            triangles += mesh.As<DtMeshdata>()->positionIndices.Count() / 3;
        EXPECT_LE(triangles, path.find("/ground/") != std::string::npos ? 6000u : 3000u) << path;
    }
}

TEST_F(GameContentTest, FishNameTheirSpineJointsAndPlantsHaveJointChains) {
    for (const JsonValue* p : Prototypes()) {
        const std::string category = Text(p->FindMember("category"));
        if (category != "population" && category != "vegetation")
            continue;
        for (const char* key : {"asset", "asset_female"}) {
            const std::string path = Text(p->FindMember(key));
            if (path.empty())
                continue;
            DrScene* scene = Scene(path);
            ASSERT_NE(scene, nullptr) << path;
            if (category == "population") {
                for (const char* joint : {"spine_02", "spine_03", "spine_04", "caudal_fin"})
                    EXPECT_GE(scene->FindNamedIndex(joint), 0) << path << " " << joint;
                EXPECT_GT(scene->skins.Count(), 0u) << path;
                // Forward +x: the longest extent.
                const Vec3 e = scene->bounds.max - scene->bounds.min;
                EXPECT_GT(e.x, e.y) << path;
                EXPECT_GT(e.x, e.z) << path;
            } else {
                // Chains of joints: the longest run of JOINT nodes each under a JOINT parent.
                std::vector<uint32_t> depth(scene->nodes.Count(), 0);
                uint32_t longest = 0, joints = 0;
                for (uint32_t n = 0; n < scene->nodes.Count(); ++n) {
                    const char* type = scene->GetNodeAttribute(n, "type");
                    if (!type || std::string(type) != "JOINT")
                        continue;
                    ++joints;
                    const uint32_t parent = scene->nodes[n].parent;
                    depth[n] = 1 + (parent < n ? depth[parent] : 0);
                    longest = std::max(longest, depth[n]);
                }
                EXPECT_GE(longest, 3u) << path;
                EXPECT_GE(joints, 6u) << path;
            }
        }
    }
}

TEST_F(GameContentTest, GrowthAnimationsMatchTheirScenesAndPoseTheJuvenileAtTheSecondTime) {
    uint32_t checked = 0;
    for (const JsonValue* p : Prototypes()) {
        const std::string category = Text(p->FindMember("category"));
        if (category != "population" && category != "vegetation")
            continue;
        SharedRef actor = Actor(Text(p->FindMember("pid")));
        GameActor& a = *actor.As<GameActor>();
        AspectSceneBinding binding;
        ASSERT_TRUE(binding.Bind(a, *p)) << Text(p->FindMember("pid"));
        DrKeyframeController* k = binding.Keyframes();
        ASSERT_NE(k, nullptr) << Text(p->FindMember("pid")) << ": the .ya file beside the model";
        const DrScene& scene = *binding.Scene();
        EXPECT_EQ(k->parents.Count(), scene.nodes.Count() - scene.appendedRoots);
        EXPECT_GT(k->channels.Count(), 0u);
        EXPECT_NE(k->startTime, k->endTime) << "two distinct times";
        // The adult (g = 1, the first time) is larger than the juvenile (g = 0, the second).
        const int32_t node = NodeNamed(scene, category == "population" ? "caudal_fin" : "plant");
        ASSERT_GE(node, 0);
        auto size = [&](float g) {
            binding.SampleGrowth(g);
            const Mat34& m = k->nodeMatrices[uint32_t(node)];
            return std::sqrt(m.linear.m[0] * m.linear.m[0] + m.linear.m[1] * m.linear.m[1] + m.linear.m[2] * m.linear.m[2]);
        };
        EXPECT_NEAR(size(1.0f), 1.0f, 1e-4f);
        EXPECT_LT(size(0.0f), 0.8f);
        ++checked;
    }
    EXPECT_GE(checked, 3u);
}

TEST_F(GameContentTest, ActorsOfEveryPrototypeHaveAVisualBoundsProxiesAndMass) {
    const std::map<std::string, std::string> aspectClass = {{"fish-movement", "AspectMovementFish"},
                                                            {"plant-animation", "AspectAnimationPlant"},
                                                            {"placement-constraint", "AspectPlacementConstraint"},
                                                            {"bubble-emitter", "AspectEmitBubbles"}};
    uint32_t withModel = 0;
    for (const JsonValue* p : Prototypes()) {
        const std::string pid = Text(p->FindMember("pid"));
        const std::string category = Text(p->FindMember("category"));
        if (category == "tank" || category == "medication") {
            EXPECT_FALSE(Text(p->FindMember("icon")).empty()) << pid << ": shown by an icon";
            continue;
        }
        LogCapture log;
        SharedRef actor = Actor(pid);
        GameActor& a = *actor.As<GameActor>();
        for (const std::string& line : log.Lines())
            EXPECT_TRUE(line.find("Error") == std::string::npos && line.find("failed") == std::string::npos) << pid << ": " << line;
        ASSERT_TRUE(a.visual) << pid;
        EXPECT_TRUE(a.bounds.max.x > a.bounds.min.x && a.bounds.max.z > a.bounds.min.z) << pid;
        Array<DrProxyRecord> proxies;
        EXPECT_TRUE(a.GetProxyGeometry(proxies, Mat34::Identity())) << pid;
        EXPECT_GT(proxies.Count(), 0u) << pid;
        EXPECT_GT(a.volume, 0.0f) << pid << ": mass from closed proxies";
        EXPECT_TRUE(std::isfinite(a.volume) && a.principalMoments.x > 0 && a.principalMoments.z > 0) << pid;
        // Aspects: every entry names a known type and the classes that exist are built.
        const JsonValue* aspects = p->FindMember("aspects");
        const std::string subcategory = Text(p->FindMember("subcategory"));
        const bool wantsAspect = category == "population" || category == "vegetation" || category == "hardware" ||
                                 (category == "decoration" && subcategory != "ground" && subcategory != "back");
        EXPECT_EQ(aspects != nullptr && aspects->ElementCount() > 0, wantsAspect) << pid;
        for (uint32_t i = 0; aspects && i < aspects->ElementCount(); ++i) {
            const std::string type = Text(aspects->GetElement(i)->FindMember("type"));
            ASSERT_EQ(aspectClass.count(type), 1u) << pid << " " << type;
        }
        for (const SharedRef& aspect : a.aspects) {
            bool listed = false;
            for (uint32_t i = 0; aspects && i < aspects->ElementCount(); ++i)
                listed = listed || aspectClass.at(Text(aspects->GetElement(i)->FindMember("type"))) ==
                                       ViewText(aspect.As<Aspect>()->TypeName());
            EXPECT_TRUE(listed) << pid;
        }
        // A fish aspect finds the four spine joints of the defaults and the growth animation.
        if (category == "population") {
            EXPECT_NE(a.FindAspect("AspectMovementFish"), nullptr) << pid;
        }
        if (const auto* fish = dynamic_cast<const AspectMovementFish*>(a.FindAspect("AspectMovementFish"))) {
            ASSERT_EQ(fish->jointCount, 4u) << pid;
            for (uint32_t j = 0; j < 4; ++j)
                EXPECT_GE(fish->spineNodes[j], 0) << pid << " joint " << j;
            EXPECT_TRUE(fish->binding.Keyframes()) << pid;
        }
        ++withModel;
    }
    EXPECT_GE(withModel, 11u);
}

TEST_F(GameContentTest, TheGroundOfTheTemplateTankAndTheLampFitIt) {
    struct Row {
        const char* pid;
        float width, depth;
        const char* asset;
    };
    const Row rows[] = {{"gravel-natural", 60, 30, "/models/ground/gravel_60x30.dae"},
                        {"sand-fine", 60, 30, "/models/ground/sand_60x30.dae"},
                        {"gravel-natural", 120, 45, "/models/ground/gravel_120x45.dae"},
                        {"sand-fine", 100, 40, "/models/ground/sand_120x45.dae"},
                        {"sand-fine", 40, 25, "/models/ground/sand_60x30.dae"}};
    for (const Row& row : rows) {
        SharedRef tank(new VisTank(JsonOf("{id: 1, dimensions: {width: " + std::to_string(row.width) + ", height: 35, depth: " +
                                          std::to_string(row.depth) + "}}"),
                                   nullptr, nullptr));
        SharedRef actor(GameActor::Create(JsonOf(std::string("{id: 5, pid: \"") + row.pid + "\"}"), tank.As<VisTank>()));
        const SharedObj* resource = actor.As<GameActor>()->AssetResource();
        ASSERT_NE(resource, nullptr) << row.pid;
        EXPECT_EQ(Std(static_cast<const Resource*>(resource)->Name()), row.asset) << row.width << " x " << row.depth;
    }

    // The template tank: its record from the prototype, the lamp stretched from its length to the width.
    const JsonValue* tank = g_prototypeDb.Find(String("tank-60"));
    const float W = float(JsonValue::GetDoubleOr(tank->Find("dimensions.width"), 0));
    const JsonValue* lamp = g_prototypeDb.Find(String("lamp-led-60"));
    const float L = float(JsonValue::GetDoubleOr(lamp->Find("hardware.length"), 0));
    const float Lx = float(JsonValue::GetDoubleOr(lamp->Find("hardware.length_extended"), 0));
    EXPECT_TRUE(L <= W && W <= Lx) << L << " " << W << " " << Lx;
    DrScene* scene = Scene(Text(lamp->FindMember("asset")));
    ASSERT_NE(scene, nullptr);
    EXPECT_NEAR(scene->bounds.max.x - scene->bounds.min.x, L, 1e-3f) << "the model is as long as its length";
    state.SetInventory("[{id: 9, pid: \"lamp-led-60\", location: \"tank\", tank: 1, position: {x: 0, y: 15, z: 36, r: 1}}]");
    state.SetTanks("[{id: 1, pid: \"tank-60\", dimensions: {width: 60, height: 35, depth: 30, liters: 54}, items: [9],"
                   " hardware: {lampid: 9}}]");
    SharedRef built(new VisTank(*state.tanks.Find(1), nullptr, nullptr));
    built.As<VisTank>()->TakeOver();
    VisTank& world = *built.As<VisTank>();
    ASSERT_EQ(world.actors.Count(), 1u) << "the lamp is taken";
    const GameActor& placed = *world.actors[0].As<GameActor>();
    EXPECT_NEAR(placed.bounds.max.x - placed.bounds.min.x, W, 1e-3f) << "stretched to the tank's width";
}

TEST_F(GameContentTest, ThumbnailsOfEveryModelAreFramedAndNotRed) {
    VisThumbnailRenderer renderer;
    renderer.SetDevice(device);
    const char* dump = std::getenv("AQUASIM_THUMBNAIL_DIR");   // a developer's look at the framing
    for (const std::string& path : AssetPaths()) {
        DrScene* scene = Scene(path);
        ASSERT_NE(scene, nullptr) << path;
        SharedRef texture = renderer.Render(scene);
        ASSERT_TRUE(texture) << path;
        const GrTexture* t = texture.As<GrTexture>();
        const uint32_t w = t->width >> 2, h = t->height >> 2;
        std::vector<uint8_t> bytes(size_t(w) * h * 4, 0);
        glBindTexture(GL_TEXTURE_2D, t->gl_name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        device->ResetState();
        uint32_t covered = 0, red = 0, minX = w, maxX = 0, minY = h, maxY = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* q = &bytes[(size_t(y) * w + x) * 4];
                if (q[3] < 128)
                    continue;
                ++covered;
                red += q[0] == 255 && q[1] == 0 && q[2] == 0;
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        EXPECT_GT(covered, w * h / 50) << path << ": the model shows";
        EXPECT_LT(red, covered / 2 + 1) << path << ": not the failure picture";
        EXPECT_GT(std::max(maxX - minX, maxY - minY) + 1, w / 2) << path << ": framed to fill the picture";
        if (dump) {
            std::string name = path.substr(path.rfind('/') + 1);
            name = std::string(dump) + "/" + name.substr(0, name.find('.')) + ".ppm";
            if (FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fprintf(f, "P6\n%u %u\n255\n", w, h);
                for (uint32_t y = 0; y < h; ++y)   // the thumbnail's rows run from the top
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint8_t* q = &bytes[(size_t(y) * w + x) * 4];
                        for (int c = 0; c < 3; ++c)
                            std::fputc(int(q[c] + (255 - q[3]) * 96 / 255), f);
                    }
                std::fclose(f);
            }
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    renderer.SetDevice(nullptr);
}

TEST_F(GameContentTest, ParticleImagesIconsAndTheLoadingPictureLoad) {
    std::vector<std::string> names = {"/repo/particles/bubble_d.png",   "/repo/particles/bubble_s.png",
                                      "/repo/particles/bubble_n.png:L", "/repo/particles/food_d.png:P",
                                      "/repo/particles/food_n.png:L",   "/repo/particles/egg_d.png:P",
                                      "/repo/particles/egg_n.png:L",    "/repo/images/loading.png"};
    for (const JsonValue* p : Prototypes())
        if (!Text(p->FindMember("icon")).empty())
            names.push_back(Text(p->FindMember("icon")));
    ASSERT_GE(names.size(), 12u);
    for (const std::string& name : names) {
        SharedRef ref = GrTextureResource::FindOrCreate(String(name.c_str()), 3);
        ASSERT_TRUE(ref) << name;
        ref.As<Resource>()->Load();
        EXPECT_EQ(ref.As<Resource>()->State(), kState_LoadSuccess) << name;
        const GrTexture* texture = ref.As<GrTextureResource>()->texture.As<GrTexture>();
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_GE(texture->width, 64u) << name;
    }
}

TEST_F(GameContentTest, TheFullTankSlotLoadsWithoutErrorsAndBuildsEveryActor) {
    state.SetInventory(ReadText(kSlot + "/inventory.json"));
    state.SetTanks(ReadText(kSlot + "/tanks.json"));
    const JsonValue* record = state.tanks.Find(1);
    ASSERT_TRUE(record && record->IsObject());
    const JsonValue* items = record->FindMember("items");
    ASSERT_TRUE(items);
    std::map<std::string, uint32_t> count;
    std::set<std::string> sexes;
    for (uint32_t i = 0; i < items->ElementCount(); ++i) {
        int32_t id = 0;
        JsonValue::GetInt(items->GetElement(i), id);
        const JsonValue& item = *state.inventory.Find(uint32_t(id));
        const std::string pid = Text(item.FindMember("pid"));
        const std::string category = Text(g_prototypeDb.Find(String(pid.c_str()))->FindMember("category"));
        ++count[category];
        if (category == "population")
            sexes.insert(pid + "/" + Text(item.FindMember("sex")));
    }
    EXPECT_EQ(count["population"], 10u);
    EXPECT_EQ(sexes.size(), 4u) << "both species, both sexes";
    EXPECT_EQ(count["vegetation"], 5u);
    EXPECT_EQ(count["hardware"], 3u);
    EXPECT_EQ(count["decoration"], 5u) << "ground, back wall and three decorations";

    LogCapture log;
    SharedRef built(new VisTank(*record, nullptr, nullptr));
    built.As<VisTank>()->TakeOver();
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("Error in"), std::string::npos) << line;
    const VisTank& world = *built.As<VisTank>();
    ASSERT_EQ(world.actors.Count(), items->ElementCount());
    for (const SharedRef& ref : world.actors) {
        const GameActor& a = *ref.As<GameActor>();
        EXPECT_TRUE(a.visual) << Std(a.pid);
        EXPECT_GT(a.volume, 0.0f) << Std(a.pid);
    }
    EXPECT_TRUE(world.lamp) << "the lamp fits the tank";
}

TEST_F(GameContentTest, RealPlantsSwayGentlyAboutTheirRest) {
    for (const char* pid : {"hornwort", "vallisneria"}) {
        SharedRef actor = Actor(pid);
        auto* plant = dynamic_cast<AspectAnimationPlant*>(actor.As<GameActor>()->FindAspect("AspectAnimationPlant"));
        ASSERT_NE(plant, nullptr) << pid;
        ASSERT_GE(plant->joints.Count(), 6u) << pid;
        std::vector<Quat> rest(plant->rotation.Data(), plant->rotation.Data() + plant->rotation.Count());
        std::vector<Quat> earlier = rest;
        // Ten seconds at 60 frames a second: every joint's angle from its rest, the largest and
        // the mean over the last five seconds, and how far the joints went in the last second.
        float largest = 0.0f, meanLate = 0.0f, lastSecond = 0.0f;
        uint32_t samples = 0;
        for (int frame = 1; frame <= 600; ++frame) {
            ASSERT_TRUE(plant->Update(1.0f / 60.0f)) << pid;
            if (frame == 540)
                earlier.assign(plant->rotation.Data(), plant->rotation.Data() + plant->rotation.Count());
            for (uint32_t j = 0; j < plant->rotation.Count(); ++j) {
                const Quat q = plant->rotation[j];
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << pid;
                const float dot = std::fabs(q.x * rest[j].x + q.y * rest[j].y + q.z * rest[j].z + q.w * rest[j].w);
                const float angle = 2.0f * std::acos(std::fmin(dot, 1.0f)) * float(180.0 / kTestPi);
                largest = std::fmax(largest, angle);
                if (frame > 300) {
                    meanLate += angle;
                    ++samples;
                }
                if (frame == 600) {
                    const Quat& e = earlier[j];
                    const float moved = std::fabs(q.x * e.x + q.y * e.y + q.z * e.z + q.w * e.w);
                    lastSecond = std::fmax(lastSecond, 2.0f * std::acos(std::fmin(moved, 1.0f)) * float(180.0 / kTestPi));
                }
            }
        }
        meanLate /= float(samples);
        EXPECT_GT(meanLate, 0.5f) << pid << ": the joints move";
        EXPECT_LT(meanLate, 8.0f) << pid << ": gently";
        EXPECT_LT(largest, 12.0f) << pid << ": and stay near their rest";
        EXPECT_GT(lastSecond, 0.05f) << pid << ": never at rest";
    }
}

TEST_F(GameContentTest, RealHardwareAndRocksGoWhereAPlayerAimsThem) {
    state.SetInventory(ReadText(kSlot + "/inventory.json"));
    state.SetTanks(ReadText(kSlot + "/tanks.json"));
    SharedRef built(new VisTank(*state.tanks.Find(1), nullptr, nullptr));
    VisTank& tank = *built.As<VisTank>();
    tank.TakeOver();
    const float W = tank.width, H = tank.height, D = tank.depth;
    const Vec3 eye = {0.0f, -2.0f * W, 2.0f * H};   // the editor's camera
    const float floor = tank.groundDecoration.As<GameActor>()->bounds.max.z;
    Game& game = GameInstance();
    const float eps = 0.02f;
    const struct {
        int id;
        Vec3 aim;
        int wall;   // -1 left, 1 right, 0 the top
    } rows[] = {
        {2001, {8, 12, 35}, 0},     // the lamp on the rim, aimed off the middle
        {2001, {0, 45, 0}, 0},      // a steep ray crosses the top line before the tank: the front end
        {2002, {30, 12, 20}, 1},    // the filter on the right pane
        {2002, {-30, 20, 15}, -1},  // and on the left, turned round
        {2003, {-30, 8, 18}, -1},   // the heater on the left pane
        {2003, {30, 25, 1}, 1},     // low on the right: it stays on the floor
    };
    for (const auto& row : rows) {
        GameActor& a = *tank.FindActorRef(row.id).As<GameActor>();
        const std::string name = Std(a.pid) + " at " + std::to_string(row.aim.x) + " " + std::to_string(row.aim.y) + " " +
                                 std::to_string(row.aim.z);
        ASSERT_NE(a.FindAspect("AspectPlacementConstraint"), nullptr) << name;
        g_selectedactor = &a;
        const Segment ray = {(row.aim - eye) * 2.0f, eye};
        GameHud::PlacementDrag(game, tank, ray, true);
        a.Advance(0.0f);   // the world's step between frames
        GameHud::PlacementDrag(game, tank, ray, false);
        a.Advance(0.0f);
        EXPECT_FALSE(g_dragghost) << name;
        const Box3 b = a.bounds;
        EXPECT_TRUE(b.min.y >= -eps && b.max.y <= D + eps) << name << ": " << b.min.y << " " << b.max.y;
        if (row.wall == 0) {
            EXPECT_EQ(a.position.x, 0.0f) << name;
            EXPECT_NEAR(b.min.z, H, eps) << name << ": resting on the rim";
            EXPECT_TRUE(b.min.x >= -W / 2 - eps && b.max.x <= W / 2 + eps) << name;
            if (row.aim.z < H) {
                EXPECT_NEAR(b.min.y, 0.0f, eps) << name;
            }
            continue;
        }
        EXPECT_NEAR(a.position.x, row.wall * W / 2, eps) << name;
        // Against the pane, inside the tank, between the floor and the top.
        EXPECT_NEAR(row.wall < 0 ? b.min.x : b.max.x, row.wall * W / 2, eps) << name << ": touching the pane";
        EXPECT_LT(b.max.x - b.min.x, 10.0f) << name;
        EXPECT_TRUE(b.min.z >= -eps && b.max.z <= H + eps) << name << ": " << b.min.z << " " << b.max.z;
        // The front (the model's -x: outlet, dial) faces into the tank.
        const Vec3 front = Mat3::MultiplyVec3(a.rotation, Vec3{-1.0f, 0.0f, 0.0f});
        EXPECT_NEAR(front.x, -float(row.wall), 1e-4f) << name;
        EXPECT_NEAR(front.z, 0.0f, 1e-4f) << name << ": upright";
    }

    // Rocks are ground-constrained: their constraint never moves them, the ordinary drag does.
    GameActor& rock = *tank.FindActorRef(2021).As<GameActor>();
    auto* constraint = static_cast<AspectPlacementConstraint*>(rock.FindAspect("AspectPlacementConstraint"));
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(constraint->constraintType, kConstraint_Ground);
    EXPECT_EQ(constraint->flags, kConstraintFlag_Back | kConstraintFlag_Ground);
    const Vec3 start = rock.position;
    const Vec3 aim = {-15, 15, 0};   // a floor point behind the gravel's front slope
    const Segment ray = {(aim - eye) * 2.0f, eye};
    constraint->Solve(ray);
    EXPECT_EQ(rock.position.x, start.x);
    EXPECT_EQ(rock.position.y, start.y);
    g_selectedactor = &rock;
    GameHud::PlacementDrag(game, tank, ray, true);
    ASSERT_TRUE(g_dragghost) << "a preview of the rock";
    EXPECT_TRUE(g_placefree);
    GameHud::PlacementDrag(game, tank, ray, false);
    rock.Advance(0.0f);
    EXPECT_FALSE(g_dragghost);
    // On the gravel where the ray meets it, in front of the aimed floor point.
    EXPECT_GT(std::sqrt(Vec3::LengthSquared(rock.position - start)), 5.0f) << "moved";
    EXPECT_LT(std::fabs(rock.position.x - aim.x), 6.0f) << rock.position.x;
    EXPECT_LT(rock.position.y, aim.y) << rock.position.y;
    EXPECT_TRUE(rock.bounds.min.z >= -eps && rock.bounds.min.z <= floor) << rock.bounds.min.z << " " << floor;
    EXPECT_TRUE(rock.bounds.min.x >= -W / 2 && rock.bounds.max.x <= W / 2 && rock.bounds.min.y >= 0) << "inside";
    GameReleaseInteraction();
    g_placefree = false;
}

// Items put in without a drag (a double click in the container) stand where the placement search
// finds room: off the tank's origin, on the gravel under them, clear of the decorations, and each
// where nothing stands yet.
TEST_F(GameContentTest, ItemsPutInWithoutADragStandOnTheGravelWhereThereIsRoom) {
    state.SetInventory(ReadText(kSlot + "/inventory.json"));
    state.SetTanks(ReadText(kSlot + "/tanks.json"));
    SharedRef built(new VisTank(*state.tanks.Find(1), nullptr, nullptr));
    VisTank& tank = *built.As<VisTank>();
    tank.TakeOver();
    Game& game = GameInstance();
    DrInstance* gravel = tank.groundDecoration.As<GameActor>()->visual.As<DrInstance>();
    ASSERT_NE(gravel, nullptr);
    std::vector<Vec3> taken;
    for (int id : {2021, 2022, 2007, 2009}) {   // two rocks, a hornwort and a vallisneria
        GameActor& a = *tank.FindActorRef(id).As<GameActor>();
        const std::string name = Std(a.pid);
        a.SetPose(Vec3{0.0f, 0.0f, 0.0f}, a.orientation);   // where an item without a place comes in
        a.Advance(0.0f);
        ASSERT_TRUE(GameHud::PlaceAsDropped(&game, tank, a)) << name;
        EXPECT_GT(std::fabs(a.position.x) + std::fabs(a.position.y), 1.0f) << name << ": not the origin";
        EXPECT_TRUE(std::fabs(a.position.x) < tank.width / 2 && a.position.y > 0.0f && a.position.y < tank.depth)
            << name << " at " << a.position.x << " " << a.position.y;
        const Segment down = {{0.0f, 0.0f, -100.0f}, {a.position.x, a.position.y, 50.0f}};
        const HitFraction hit = gravel->Raycast(down, 1.0f, 0);
        ASSERT_TRUE(hit.IsHit()) << name;
        const float surface = 50.0f - 100.0f * hit.numerator / std::fabs(hit.denominator);
        if (a.FindAspect("AspectAnimationPlant") != nullptr) {
            // A plant's foot is on the gravel right under it: its stems start at the surface.
            EXPECT_NEAR(a.position.z, surface, 0.05f) << name;
        } else {
            // A decoration rests on the gravel's relief under it, as the search lifts it clear of
            // the gravel: not sunk below the surface under its middle, not above the relief's top.
            a.Advance(0.0f);
            const float top = tank.groundDecoration.As<GameActor>()->bounds.max.z;
            EXPECT_TRUE(a.bounds.min.z >= surface - 0.05f && a.bounds.min.z <= top + 0.05f)
                << name << ": lowest point " << a.bounds.min.z << ", gravel " << surface << " to " << top;
            Mat3 linear = Quat::ToMat3(a.orientation);
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 3; ++r)
                    linear.At(r, c) *= a.scale;
            EXPECT_FALSE(GameHud::PlacementBlocked(a, Mat34{linear, a.position}, 63))
                << name << ": clear of the glass and the decorations";
        }
        EXPECT_GT(a.position.z, 0.0f) << name << ": above the tank's floor";
        for (const Vec3& other : taken)
            EXPECT_GT(std::fabs(other.x - a.position.x) + std::fabs(other.y - a.position.y), 1.0f)
                << name << ": a spot of its own";
        taken.push_back(a.position);
        a.Advance(0.0f);   // the world's step: the next item finds it there
    }
}

// Side-wall hardware dragged as the editor drags it (the ray shifted by the grab's offset from the
// drag plane through the tank's origin), the mouse swept over the whole view from the item's place:
// wherever the constraint puts it, its box stays inside the glass, in front of the rock backdrop and
// above the gravel, so that nothing hides it and a click on its middle picks it.
TEST_F(GameContentTest, SideHardwareDraggedAnywhereStaysInFrontOfTheBackdropAndAboveTheGravel) {
    const std::string slot = kRepo + "/db/newgame-easy";
    state.SetInventory(ReadText(slot + "/inventory.json"));
    state.SetTanks(ReadText(slot + "/tanks.json"));
    SharedRef built(new VisTank(*state.tanks.Find(1), nullptr, nullptr));
    VisTank& tank = *built.As<VisTank>();
    tank.TakeOver();
    const float W = tank.width, H = tank.height, D = tank.depth;
    const Vec3 eye = {0.0f, -2.0f * W, 2.0f * H};   // the editor's camera
    const Vec3 look = {0.0f, D / 2.0f, H / 3.0f};
    GameActor& back = *tank.backDecoration.As<GameActor>();
    GameActor& ground = *tank.groundDecoration.As<GameActor>();
    back.Advance(0.0f);
    ground.Advance(0.0f);
    const float front = back.bounds.min.y, top = ground.bounds.max.z;
    Game& game = GameInstance();
    const float eps = 0.02f;
    for (int id : {1003, 1002}) {   // the heater on the left pane, the filter on the right
        GameActor& a = *tank.FindActorRef(id).As<GameActor>();
        a.Advance(0.0f);
        g_selectedactor = &a;
        const Vec3 start = a.position;
        // The grab on the plane through the origin that faces the camera.
        const Vec3 v = look - eye;
        const Vec3 anchor = eye + (start - eye) * (Vec3::Dot(v, Vec3{0.0f, 0.0f, 0.0f} - eye) / Vec3::Dot(v, start - eye));
        g_dragoffset = start - anchor;
        int moves = 0;
        Vec3 last = a.position;
        for (int i = -8; i <= 8; ++i)
            for (int k = -4; k <= 4; ++k) {
                const Vec3 aim = anchor + Vec3{float(i) * 5.0f, 0.0f, float(k) * 5.0f};
                const Segment ray = {(aim - eye) * 20.0f, eye};
                GameHud::PlacementDrag(game, tank, ray, true);
                a.Advance(0.0f);   // the world's step between frames
                const Box3 b = a.bounds;
                const std::string at = Std(a.pid) + " aimed " + std::to_string(i * 5) + " " + std::to_string(k * 5) +
                                       ": box x " + std::to_string(b.min.x) + ".." + std::to_string(b.max.x) + " y " +
                                       std::to_string(b.min.y) + ".." + std::to_string(b.max.y) + " z " +
                                       std::to_string(b.min.z) + ".." + std::to_string(b.max.z);
                ASSERT_TRUE(b.min.x >= -W / 2 - eps && b.max.x <= W / 2 + eps) << at << ": inside the side panes";
                ASSERT_TRUE(b.min.y >= -eps && b.max.y <= front + eps) << at << ": in front of the backdrop at " << front;
                ASSERT_TRUE(b.min.z >= top - eps && b.max.z <= H + eps) << at << ": above the gravel at " << top;
                const Vec3 middle = (b.min + b.max) * 0.5f;
                const RayCastHit picked = tank.index.RayCast(Segment{(middle - eye) * 1.5f, eye}, 1.0f, 0, SharedRef());
                ASSERT_EQ(picked.actor, static_cast<SharedObj*>(&a)) << at << ": a click on its middle picks it";
                moves += Vec3::LengthSquared(a.position - last) > 0.25f;
                last = a.position;
            }
        EXPECT_GT(moves, 20) << Std(a.pid) << ": the sweep leads it about";
        GameHud::PlacementDrag(game, tank, Segment{(anchor - eye) * 20.0f, eye}, false);
        a.Advance(0.0f);
    }
    GameReleaseInteraction();
}

// Where the placement rule of an item kind puts it when it comes into the tank.
enum class Rule { Pane, Rim, Ground, Plant, Surface, BackWall, Floor, Inside };

struct DropRow {
    int id;
    Rule rule;
};

// Empty when the actor lies where its rule says, inside the tank and never below its floor; else
// what is wrong and where it lies.
std::string WhereItsRuleSays(VisTank& tank, GameActor& a, Rule rule) {
    a.Advance(0.0f);
    const float W = tank.width, H = tank.height, D = tank.depth, eps = 0.05f;
    const Box3 b = a.bounds;
    std::ostringstream out;
    out << " at " << a.position.x << " " << a.position.y << " " << a.position.z << ", box x " << b.min.x << ".."
        << b.max.x << " y " << b.min.y << ".." << b.max.y << " z " << b.min.z << ".." << b.max.z;
    const std::string at = out.str();
    if (!(b.min.z >= -eps))
        return "below the tank's floor" + at;
    const bool inside = b.min.x >= -W / 2 - eps && b.max.x <= W / 2 + eps && b.min.y >= -eps && b.max.y <= D + eps;
    if (!inside)
        return "outside the glass" + at;
    if (rule == Rule::Inside)
        return "";
    GameActor* ground = tank.groundDecoration.As<GameActor>();
    if (rule == Rule::Floor)
        return &a == ground && std::fabs(b.min.z) < eps && std::fabs(b.min.y) < eps ? "" : "not the ground" + at;
    if (rule == Rule::BackWall)
        return tank.backDecoration.As<GameActor>() == &a && std::fabs(b.max.y - D) < eps ? "" : "not on the back" + at;
    if (rule == Rule::Surface)
        return a.position.x == 0.0f && a.position.y == D / 2 && a.position.z == H ? ""
                                                                                   : "not entering at the surface" + at;
    DrInstance* gravel = ground ? ground->visual.As<DrInstance>() : nullptr;
    if (!gravel)
        return "no gravel";
    ground->Advance(0.0f);
    const float top = ground->bounds.max.z;
    if (rule == Rule::Rim)
        return a.position.x == 0.0f && std::fabs(b.min.z - H) < eps ? "" : "not on the rim" + at;
    if (rule == Rule::Pane) {
        const float side = a.position.x < 0.0f ? -1.0f : 1.0f;
        const float touching = side < 0 ? b.min.x : b.max.x;
        if (std::fabs(a.position.x - side * W / 2) > eps || std::fabs(touching - side * W / 2) > eps)
            return "not on a side pane" + at;
        if (b.min.z < top - eps || b.max.z > H + eps)
            return "not between the gravel and the top" + at;
        GameActor* back = tank.backDecoration.As<GameActor>();
        if (back && b.max.y > back->bounds.min.y + eps)
            return "inside the backdrop" + at;
        return "";
    }
    // On the gravel: the surface right under its middle.
    const Segment down = {{0.0f, 0.0f, -2.0f * H}, {a.position.x, a.position.y, H}};
    const HitFraction hit = gravel->Raycast(down, 1.0f, 0);
    if (!hit.IsHit())
        return "not over the gravel" + at;
    const float surface = H - 2.0f * H * hit.numerator / std::fabs(hit.denominator);
    if (rule == Rule::Plant)
        return std::fabs(a.position.z - surface) < eps ? ""
                                                       : "not rooted in the gravel at " + std::to_string(surface) + at;
    // A rock rests on the gravel's relief: not sunk below the surface under its middle, not above the top.
    if (b.min.z < surface - eps || b.min.z > top + eps)
        return "not resting on the gravel at " + std::to_string(surface) + " to " + std::to_string(top) + at;
    Mat3 linear = Quat::ToMat3(a.orientation);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            linear.At(r, c) *= a.scale;
    if (GameHud::PlacementBlocked(a, Mat34{linear, a.position}, 63))
        return "overlapping the glass or a decoration" + at;
    return "";
}

// A double click in the container puts an item where a drop of it would: every kind the container
// holds, taken out of the full tank and double-clicked back in, lies where its placement rule says
// (a device on a side pane, the lamp on the rim, rocks and roots on the gravel, plants in it, fish
// at the surface, the backdrop and the gravel in their places), inside the tank, never below its
// floor; and a save and a load keep it there.
TEST_F(GameContentTest, ItemsDoubleClickedInTheContainerLandWhereTheirPlacementRulePutsThem) {
    Game game;
    GameHeadlessPresentation presentation;
    game.presentation = &presentation;
    game.inventoryDb.SetDocument(JsonOf(ReadText(kSlot + "/inventory.json")));
    game.tankDb.SetDocument(JsonOf(ReadText(kSlot + "/tanks.json")));
    g_gameDatabases.inventory = &game.inventoryDb;
    g_gameDatabases.tanks = &game.tankDb;
    VisTank* tank = new VisTank(*game.tankDb.Find(1), nullptr, &game);
    tank->TakeOver();
    presentation.AttachTank(tank);
    const DropRow rows[] = {
        {2003, Rule::Pane},     {2002, Rule::Pane},   {2001, Rule::Rim},      {2021, Rule::Ground},
        {2022, Rule::Ground},   {2023, Rule::Ground}, {2007, Rule::Plant},    {2009, Rule::Plant},
        {2011, Rule::Surface},  {2016, Rule::Surface}, {2005, Rule::BackWall}, {2004, Rule::Floor},
    };
    std::map<int, Vec3> placed;
    for (const DropRow& row : rows) {
        game.MoveToContainer(row.id, true);
        ASSERT_EQ(Text(game.inventoryDb.Find(uint32_t(row.id))->FindMember("location")), "container") << row.id;
        ASSERT_EQ(tank->FindActor(row.id), nullptr) << row.id;
        game.MoveToTank(row.id, false);   // what a double click in the container does
        GameActor* a = tank->FindActorRef(row.id).As<GameActor>();
        ASSERT_NE(a, nullptr) << row.id << ": back in the tank";
        const std::string name = Std(a->pid) + " " + std::to_string(row.id);
        EXPECT_EQ(Text(game.inventoryDb.Find(uint32_t(row.id))->FindMember("location")), "tank") << name;
        EXPECT_EQ(WhereItsRuleSays(*tank, *a, row.rule), "") << name;
        placed[row.id] = a->position;
        tank->Update(1.0f / 30.0f);   // a frame before the next double click: the world finds it there
    }
    // The frames wrote the places into the items; the game saves those.
    std::map<int, Vec3> saved;
    for (const DropRow& row : rows) {
        const JsonValue& item = *game.inventoryDb.Find(uint32_t(row.id));
        Vec3& p = saved[row.id];
        ASSERT_TRUE(JsonValue::GetFloat(item.Find("position.x"), p.x) &&
                    JsonValue::GetFloat(item.Find("position.y"), p.y) &&
                    JsonValue::GetFloat(item.Find("position.z"), p.z))
            << row.id;
    }
    String text;
    ASSERT_TRUE(JsonValue::ToString(game.inventoryDb.Document(), text, true));
    presentation.AttachTank(nullptr);

    // Continue: the saved text read again, the tank built from it.
    state.SetInventory(std::string(text.Data(), text.Length()));
    state.SetTanks(ReadText(kSlot + "/tanks.json"));
    g_gameDatabases.inventory = &state.inventory;
    g_gameDatabases.tanks = &state.tanks;
    state.tanks.Find(1)->Assign(*game.tankDb.Find(1));
    SharedRef again(new VisTank(*state.tanks.Find(1), nullptr, nullptr));
    VisTank& reloaded = *again.As<VisTank>();
    reloaded.TakeOver();
    for (const DropRow& row : rows) {
        GameActor* a = reloaded.FindActorRef(row.id).As<GameActor>();
        ASSERT_NE(a, nullptr) << row.id;
        const std::string name = Std(a->pid) + " " + std::to_string(row.id) + " after a load";
        const Vec3 expected = saved[row.id];
        EXPECT_TRUE(std::fabs(a->position.x - expected.x) < 1e-3f && std::fabs(a->position.y - expected.y) < 1e-3f &&
                    std::fabs(a->position.z - expected.z) < 1e-3f)
            << name << ": " << a->position.x << " " << a->position.y << " " << a->position.z << ", saved "
            << expected.x << " " << expected.y << " " << expected.z;
        if (row.rule != Rule::Surface && row.rule != Rule::Ground) {   // fish swim, rocks settle
            EXPECT_TRUE(std::fabs(a->position.x - placed[row.id].x) < 1e-3f &&
                        std::fabs(a->position.y - placed[row.id].y) < 1e-3f &&
                        std::fabs(a->position.z - placed[row.id].z) < 1e-3f)
                << name << ": where the double click put it";
        }
        // Fish swim and rocks settle under the physics before the save: those only stay inside.
        const bool moving = row.rule == Rule::Surface || row.rule == Rule::Ground;
        EXPECT_EQ(WhereItsRuleSays(reloaded, *a, moving ? Rule::Inside : row.rule), "") << name;
    }
    GameReleaseInteraction();
}

}  // namespace
