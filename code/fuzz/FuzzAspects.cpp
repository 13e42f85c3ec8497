// Fuzz target for actor aspects: the input is three JSON documents and a tail of bytes, split at
// NUL bytes: the prototype's "aspects" array, its "physio" object, the item's record, then the
// choices (category, asset, tank decorations, particles), the particles when chosen and a run of
// frames, each a dt and a drag ray. The actor is built in a tank world on the recording device, the
// particles (food flakes for a fish to find and eat among them) spawned into it, the actor simulated
// and advanced at those steps and dragged with the rays through its placement constraint; its
// position and orientation must stay finite throughout. The room dome's mesh and the particles'
// shared materials, which no input changes, are made once per process.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../tests/support/RecordingDevice.h"
#include "../tests/support/ScratchFolder.h"
#include "../tools/modelgen/DaeModelFile.h"
#include "../tools/modelgen/ModelFiles.h"
#include "FuzzByteReader.h"
#include "FuzzInputStream.h"
#include "FuzzSharedFixture.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/AspectPlacementConstraint.h"
#include "vis/GameActor.h"
#include "vis/VisParticleSystem.h"
#include "vis/VisTank.h"

namespace {

const size_t kMaxInput = 16384;
const uint32_t kMaxFrames = 64;
const uint32_t kMaxParticles = 16;

void WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// One folder of models per process, removed at exit; the recording device made once.
struct Fixture {
    Fixture() {
        folder = scratch.Path();
        if (folder.empty() || !MakeTestFolders(folder + "/models"))
            std::abort();
        WriteFile(folder + "/models/box.obj",
                  "v -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
                  "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n");
        // A plant: a chain of joints with a branch and a node that is no joint in between.
        modelgen::Model plant = modelgen::MakeBox();
        for (modelgen::Material& m : plant.materials)
            m.texture.clear();
        modelgen::DaeOptions options;
        options.extraNodes = {{-1, "JOINT", 1, 5}, {0, "JOINT", 1, 10}, {1, "JOINT", 1, -5}, {0, "", 1, 0},
                              {3, "JOINT", 1, 20}, {4, "JOINT", 1, 0}};
        WriteFile(folder + "/models/plant.dae", modelgen::WriteDae(plant, options));
        device = SharedRef(new RecordingDevice);
        fs = SharedRef(new FsHostTree(String(folder.c_str())));
    }
    ~Fixture() {
        VisTank::LendRoomDome(nullptr, SharedRef());
        dome.Reset();
        particles.reset();
        for (SharedRef& model : models)
            model.Reset();
    }
    ScratchFolder scratch{"fuzzaspects"};
    std::string folder;
    SharedRef device;
    SharedRef fs;
    SharedRef models[2];   // kept loaded, so inputs do not read them again
    SharedRef dome;        // the room dome's mesh, built once and lent to every world on the device
    // A particle system kept alive, so the particles' shared materials are made once, not per world.
    std::unique_ptr<VisParticleSystem> particles;
};

Fixture& Shared() {
    return FuzzSharedFixture<Fixture>();
}

const char* const kAssets[] = {"/models/box.obj", "/models/plant.dae", ""};
const char* const kCategories[] = {"population", "vegetation", "decoration", "hardware", "medication", "other"};

JsonValue ParseText(const char* text) {
    return FuzzParseJsonPart(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// The tail's bytes, read in order.
using Tail = FuzzByteReader;

void CheckFinite(const GameActor& actor) {
    const Vec3& p = actor.position;
    const Quat& q = actor.orientation;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(q.x) ||
        !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    Fixture& fixture = Shared();
    size_t start[4] = {0, size, size, size}, end[4] = {size, size, size, size};
    int part = 0;
    for (size_t i = 0; i < size && part < 3; ++i)
        if (data[i] == 0) {
            end[part] = i;
            start[++part] = i + 1;
        }
    const JsonValue aspects = FuzzParseJsonPart(data + start[0], end[0] - start[0]);
    const JsonValue physio = FuzzParseJsonPart(data + start[1], end[1] - start[1]);
    JsonValue item = FuzzParseJsonPart(data + start[2], end[2] - start[2]);
    Tail tail{data + start[3], end[3] - start[3]};
    const uint8_t choice = tail.Byte();

    if (!GrDevice::MakeCurrent(fixture.device.As<GrDevice>()))
        std::abort();
    SetCurrentFsSystem(fixture.fs.As<FsSystem>());
    for (uint32_t i = 0; i < sizeof(fixture.models) / sizeof(fixture.models[0]); ++i)
        if (!fixture.models[i]) {
            fixture.models[i] = DrAssetResource::FindOrCreate(String(kAssets[i]), kResource_Create | kResource_Find);
            fixture.models[i].As<DrAssetResource>()->Load();
        }
    if (!fixture.dome) {
        fixture.dome = VisTank::BuildRoomDomeMesh();
        VisTank::LendRoomDome(fixture.device.As<GrDevice>(), fixture.dome);
        fixture.particles.reset(new VisParticleSystem());
    }

    // The fuzzed prototype and, when chosen, a back decoration to stand in front of.
    JsonValue prototype;
    prototype.SetObject();
    prototype.SetStringAt("pid", "p");
    prototype.SetStringAt("category", kCategories[choice % 6]);
    prototype.SetStringAt("asset", kAssets[(choice / 6) % 3]);
    prototype.Set("aspects", aspects);
    prototype.Set("physio", physio);
    JsonValue prototypes = ParseText("[{pid: \"wall\", category: \"decoration\", subcategory: \"back\","
                                     " asset: \"/models/box.obj\"}]");
    prototypes.Append(prototype);

    if (!item.IsObject())
        item.SetObject();
    item.SetIntAt("id", 1);
    item.SetStringAt("pid", "p");
    JsonValue items = ParseText("[{id: 2, pid: \"wall\"}]");
    items.Append(item);

    InventoryDb inventory;
    inventory.SetDocument(items);
    g_gameDatabases.inventory = &inventory;
    g_prototypeDb.SetDocument(prototypes);
    {
        const bool withWall = (choice & 0x80) != 0;
        const JsonValue record = ParseText(withWall ? "{id: 1, items: [2, 1], dimensions: {width: 60, height: 36, depth: 30}}"
                                                    : "{id: 1, items: [1], dimensions: {width: 60, height: 36, depth: 30}}");
        SharedRef world(new VisTank(record, nullptr, nullptr));
        VisTank& tank = *world.As<VisTank>();
        tank.TakeOver();
        if (choice & 0x40) {
            // Particles: a count, then each as size, position, velocity, motion and kind; the
            // system refuses what it cannot hold.
            const uint32_t count = tail.Byte() % (kMaxParticles + 1);
            for (uint32_t i = 0; i < count; ++i) {
                const float size = tail.Float();
                const Vec3 at{tail.Float(), tail.Float(), tail.Float()};
                const Vec3 velocity{tail.Float(), tail.Float(), tail.Float()};
                const int32_t motion = int8_t(tail.Byte());
                const int32_t kind = int8_t(tail.Byte());
                tank.particles.Spawn(size, at, velocity, motion, kind);
            }
        }
        SharedRef actorRef = tank.FindActorRef(1);
        GameActor* actor = actorRef.As<GameActor>();
        if (actor) {
            CheckFinite(*actor);
            AspectPlacementConstraint* constraint =
                static_cast<AspectPlacementConstraint*>(actor->FindAspect("AspectPlacementConstraint"));
            for (uint32_t frame = 0; frame < kMaxFrames && !tail.Done(); ++frame) {
                // Steps as the renderer hands them: at most 0.1 s times a game speed of at most 4.
                const float dt = float(tail.Byte()) * (0.4f / 255.0f);
                tank.Update(dt);
                actor->Advance(dt);
                actor->Simulate(dt);
                actor->Advance(dt);
                CheckFinite(*actor);
                if (constraint && (tail.Byte() & 1)) {
                    Segment ray;
                    ray.direction = Vec3{tail.Float(), tail.Float(), tail.Float()};
                    ray.origin = Vec3{tail.Float(), tail.Float(), tail.Float()};
                    constraint->Solve(ray);
                    CheckFinite(*actor);
                }
            }
        }
        JsonValue layout;
        tank.CollectState(layout);
    }
    g_prototypeDb.Reset();
    g_gameDatabases = GameDatabases();
    SetCurrentFsSystem(nullptr);
    GrDevice::ReleaseCurrent();
    return 0;
}
