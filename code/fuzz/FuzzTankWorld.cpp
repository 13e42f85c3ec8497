// Fuzz target for tank worlds: the input is four JSON documents split at NUL bytes (a tank record,
// the inventory's items, the prototypes, the ground variants), then the text of the game's
// configuration (its analysis colours and thresholds). A world is built from them on the recording
// device, once over the inventory and once from copies, taken over, stepped, asked for bubbles and
// its layout, thinned and destroyed; nothing non-finite that the world writes may reach the records
// (what the input itself holds is not checked). A third world is
// shown by a game: its frames run with each actor in turn as the filter (its hardware values from
// the items) into a surface field, and its passes are drawn with highlights and analysis colours.
// What no input changes is made once per process: the room dome's mesh, lent to every world on the
// device, the particles' shared materials and the surface field's planes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../tests/support/RecordingDevice.h"
#include "../tests/support/ScratchFolder.h"
#include "FuzzInputStream.h"
#include "FuzzSharedFixture.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsSystem.h"
#include "core/NumberFormat.h"
#include "core/Resource.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "game/TankDb.h"
#include "platform/SysInput.h"
#include "platform/WindowEvent.h"
#ifndef _WIN32
#include "platform/sdl/SdlPlatform.h"
#endif
#include "scene/render/DrPassConstants.h"
#include "scene/render/DrRenderQueue.h"
#include "sim/TankSim.h"
#include "vis/GameHud.h"
#include "vis/VisRenderPasses.h"
#include "vis/VisWaterField.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GroundDb.h"
#include "gamedb/PrototypeDb.h"
#include "scene/render/DrAssetResource.h"
#include "vis/GameActor.h"
#include "vis/VisParticleSystem.h"
#include "vis/VisTank.h"

namespace {

const size_t kMaxInput = 16384;

// One folder of models per process, removed at exit; the recording device made once.
struct Fixture {
    Fixture() {
        folder = scratch.Path();
        if (folder.empty() || !MakeTestFolders(folder + "/models"))
            std::abort();
        FILE* f = std::fopen((folder + "/models/box.obj").c_str(), "wb");
        if (!f)
            std::abort();
        std::fputs("v -1 0 -1\nv 1 0 -1\nv 1 2 -1\nv -1 2 -1\nv -1 0 1\nv 1 0 1\nv 1 2 1\nv -1 2 1\n"
                   "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 5 1 4 8\n",
                   f);
        std::fclose(f);
        device = SharedRef(new RecordingDevice);
        fs = SharedRef(new FsHostTree(String(folder.c_str())));
    }
    ~Fixture() {
        VisTank::LendRoomDome(nullptr, SharedRef());
        dome.Reset();
        particles.reset();
        game.configuration.Reset();
        game.presentation = nullptr;
        box.Reset();
    }
    ScratchFolder scratch{"fuzztank"};
    std::string folder;
    SharedRef device;
    SharedRef fs;
    SharedRef box;   // the model kept loaded, so inputs do not read it again
    SharedRef dome;  // the room dome's mesh, built once and lent to every world on the device
    // A particle system kept alive, so the particles' shared materials are made once, not per world.
    std::unique_ptr<VisParticleSystem> particles;
    Game game;
    GameHeadlessPresentation presentation;
    VisWaterField field;  // the surface field, its planes allocated once and cleared per input
};

Fixture& Shared() {
    return FuzzSharedFixture<Fixture>();
}

// Aborts on a double that is not finite anywhere in the value's numbers and positions, unless the
// same place of `input` (the value as the input gave it; null for a value made by the world) holds
// that very double: only what the world writes is checked, not what it was handed.
void CheckFinite(const JsonValue& value, const JsonValue* input = nullptr) {
    if (value.Type() == kJsonDouble && !std::isfinite(value.DoubleValue())) {
        const double written = value.DoubleValue();
        const double given = input && input->Type() == kJsonDouble ? input->DoubleValue() : 0.0;
        const bool handed = std::memcmp(&written, &given, sizeof(double)) == 0;
        if (!handed)
            std::abort();
    }
    if (value.IsArray())
        for (uint32_t i = 0; i < value.ElementCount(); ++i)
            CheckFinite(*value.GetElement(i),
                        input && input->IsArray() && i < input->ElementCount() ? input->GetElement(i) : nullptr);
    if (value.IsObject()) {
        for (const char* key : {"x", "y", "z", "r", "i", "j", "k", "fixed", "position", "table"})
            if (const JsonValue* member = value.FindMember(key))
                CheckFinite(*member, input && input->IsObject() ? input->FindMember(key) : nullptr);
    }
}

void Exercise(VisTank& tank) {
    tank.TakeOver();
    for (int step = 0; step < 3; ++step)
        tank.Update(step == 0 ? 0.0f : 0.02f);
    for (uint32_t i = 0; i < tank.ActorCount(); ++i) {
        GameActor* actor = tank.ActorAt(i).As<GameActor>();
        actor->EmitBubbles(8, 0.0625f, 0.25f);
        actor->HasAspect("AspectEmitBubbles");
    }
    JsonValue layout;
    tank.CollectState(layout);
    CheckFinite(layout);
    VisBoxSegment segment{};
    for (uint32_t i = 0; i < 17; ++i)
        tank.BoxSegment(i, segment);
    if (tank.ActorCount() > 1)
        tank.RemoveActorAt(1);
    tank.RemoveActorById(tank.ActorCount() ? tank.ActorAt(0).As<GameActor>()->itemId : 0);
}

// One pass from a camera in front of the tank, with every highlight in play.
void DrawPass(VisTank& tank, DrRenderQueue& queue, float phase) {
    queue.Reset();
    if (DrPassConstants* pass = AllocPassConstants(queue)) {
        Mat34 camera;
        if (!VisMainCamera(Vec3{0.0f, -2.0f * tank.width - 10.0f, tank.height}, Vec3{0.0f, tank.depth / 2.0f, 0.0f},
                           1.0f, camera))
            camera = Mat34::Identity();
        pass->camera = camera;
        ViewMatrixFromCamera(camera, pass->view);
        const Mat4 projection = VisMainProjection(1.5f);
        for (int i = 0; i < 16; ++i)
            pass->projection[i] = projection.m[i];
    }
    g_blinkphase = phase;
#ifndef _WIN32
    SdlLatchKey(kKey_Space);   // Windows reads the keyboard itself: the held space is fuzzed on Linux
#endif
    tank.Render(&queue);
    g_blinkphase = 0.0f;
}

// The world shown by the game: frames with each of the first actors as the filter, then passes.
void ShowInGame(Fixture& fixture, const JsonValue& record, const String& text) {
    Game& game = fixture.game;
    game.presentation = &fixture.presentation;
    // The game's tank list holds the record under id 1 (whatever the record says) for the slots.
    JsonValue tanks, copy;
    tanks.SetArray();
    copy.SetObject();
    if (record.IsObject())
        copy.Assign(record);
    copy.SetIntAt("id", 1);
    tanks.Append(copy);
    game.tankDb.SetDocument(tanks);
    // The configuration from the last part, as the file the game reads.
    FILE* f = std::fopen((fixture.folder + "/game.ini").c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(text.Data(), 1, text.Length(), f);
    std::fclose(f);
    game.configuration = TxInifileResource::FindOrCreate("/game.ini", kResource_Create | kResource_Find);
    game.configuration.As<Resource>()->Unload();
    game.configuration.As<Resource>()->Load();
    GameSetBool(game.analyze_mode, text.Length() % 2 == 0);

    SharedRef world(new VisTank(copy, nullptr, &game));
    VisTank& tank = *world.As<VisTank>();
    VisWaterField& field = fixture.field;
    field.Init(128, 64, 128.0f / tank.width * 20.0f, 64.0f / tank.depth * 20.0f, 8.0f, tank.width / 128.0f, false);
    tank.surfaceField = &field;
    const uint32_t n = tank.ActorCount();
    g_selectedactor = n > 0 ? tank.ActorAt(0).As<GameActor>() : nullptr;
    g_hotactor = g_activeactor = n > 1 ? tank.ActorAt(1).As<GameActor>() : nullptr;
    g_mousebutton_mode = 1;
    g_mousemove_mode = 21;
    g_dragtarget = Vec3{0.0f, 1.0f, 2.0f};
    TankSim* slots = game.tankDb.FindRecord(1);
    for (uint32_t i = 0; i < 3 && i < n && slots; ++i) {
        slots->hardware[kSlot_Filter] = uint32_t(tank.ActorAt(i).As<GameActor>()->itemId);
        for (float dt : {0.0f, 0.02f, 0.5f})
            tank.Update(dt);
    }
    tank.AddRipple(64.0f, 32.0f, 4.0f, 0.5f);
    DrRenderQueue queue;
    DrawPass(tank, queue, 0.25f);
    g_selectedactor = nullptr;
    DrawPass(tank, queue, 0.0f);
    SysIsKeyDown(kKey_Space);
    GameReleaseInteraction();
    tank.surfaceField = nullptr;
    world.Reset();
    game.tankDb.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    Fixture& fixture = Shared();
    // The five parts; missing ones are empty.
    size_t start[5] = {0, size, size, size, size}, end[5] = {size, size, size, size, size};
    int part = 0;
    for (size_t i = 0; i < size && part < 4; ++i)
        if (data[i] == 0) {
            end[part] = i;
            start[++part] = i + 1;
        }
    JsonValue record = FuzzParseJsonPart(data + start[0], end[0] - start[0]);
    JsonValue items = FuzzParseJsonPart(data + start[1], end[1] - start[1]);
    JsonValue prototypes = FuzzParseJsonPart(data + start[2], end[2] - start[2]);
    JsonValue ground = FuzzParseJsonPart(data + start[3], end[3] - start[3]);
    const String ini(reinterpret_cast<const char*>(data + start[4]), uint32_t(end[4] - start[4]));

    if (!GrDevice::MakeCurrent(fixture.device.As<GrDevice>()))
        std::abort();
    SetCurrentFsSystem(fixture.fs.As<FsSystem>());
    if (!fixture.box) {
        fixture.box = DrAssetResource::FindOrCreate(String("/models/box.obj"), kResource_Create | kResource_Find);
        fixture.box.As<DrAssetResource>()->Load();
    }
    if (!fixture.dome) {
        fixture.dome = VisTank::BuildRoomDomeMesh();
        VisTank::LendRoomDome(fixture.device.As<GrDevice>(), fixture.dome);
        fixture.particles.reset(new VisParticleSystem());
    }
    InventoryDb inventory;
    const JsonValue handed(items);
    inventory.SetDocument(items);
    g_gameDatabases.inventory = &inventory;
    g_prototypeDb.SetDocument(prototypes);
    SharedRef groundDb(new DbResource(String("/ground.json")));
    groundDb.As<DbResource>()->Document() = ground;
    g_groundDb.resource = groundDb;
    {
        SharedRef world(new VisTank(record, nullptr, nullptr));
        Exercise(*world.As<VisTank>());
    }
    {
        // The same from copies keyed by id, as the worker gets them.
        JsonValue copies;
        copies.SetObject();
        for (uint32_t i = 0; i < items.ElementCount(); ++i) {
            int32_t id = 0;
            if (JsonValue::GetInt(items.GetElement(i)->Find("id"), id))
                copies.AddMember(FormatInt(id))->Assign(*items.GetElement(i));
        }
        SharedRef world(new VisTank(record, &copies, nullptr));
        Exercise(*world.As<VisTank>());
    }
    ShowInGame(fixture, record, ini);
    CheckFinite(*inventory.Document(), &handed);
    g_groundDb.Reset();
    g_prototypeDb.Reset();
    g_gameDatabases = GameDatabases();
    SetCurrentFsSystem(nullptr);
    GrDevice::ReleaseCurrent();
    return 0;
}
