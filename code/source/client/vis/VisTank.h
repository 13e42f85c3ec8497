// VisTank: the shown tank as a scene world of game actors, with its size, boundary planes, back and
// ground decorations, lamp, solver, room dome and layout capture.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/JsonValue.h"
#include "core/MathTypes.h"
#include "core/SharedObj.h"
#include "game/GameTankView.h"
#include "scene/world/PhysSolver.h"
#include "scene/world/SceneWorld.h"

class DtMeshdata;
class Game;
class GameActor;

// Where the tank world's particles go until it owns a particle system: one spawn, its index or -1
// when refused.
class VisParticleSink {
public:
    virtual ~VisParticleSink() = default;
    virtual int32_t Spawn(float size, const Vec3& position, const Vec3& velocity, int32_t motion, int32_t kind) = 0;
};

// Particle kinds and motions.
const int32_t kParticle_Bubble = 0;
const int32_t kParticle_Food = 1;
const int32_t kParticle_Egg = 2;
const int32_t kMotion_Spiral = 0;
const int32_t kMotion_Rise = 1;
const int32_t kMotion_OneFrame = 99;

// One segment of the tank box: the points origin + t·direction for t in [0, 1].
struct VisBoxSegment {
    Vec3 direction;
    Vec3 origin;
};

// A tank's hardware slot of a hardware "subcategory" (1 lamp ... 6 sensor), 0 for none.
int32_t VisHardwareSlot(StringView subcategory);

class VisTank : public SceneWorld, public GameTankView {
public:
    // Builds the tank world from a tank object. items, when given, holds the records of the tank's
    // items keyed by their ids in decimal (copies taken on the main thread, for a build on another
    // thread); without it the records come from the game's inventory. Nothing of the game is written
    // while building: the camera targets, the hardware slots and the move of a replaced decoration
    // to the container wait for TakeOver. game may be null.
    VisTank(const JsonValue& record, const JsonValue* items, Game* game);
    // Writes positions back (unless frozen, and only into the inventory the world was built
    // against), detaches every aspect, then releases the solver, decorations, lamp, dome and actors.
    ~VisTank() override;

    // "VisTank".
    StringView TypeName() const override;
    // Draws the actors' visuals and the dome.
    void Render(DrRenderQueue* queue) override;
    // One frame's step: the world update around the physics step; nothing while frozen.
    void Update(float dt);

    // On the main thread before the world is shown: applies what the build kept back (moves of
    // replaced decorations to the container, hardware slots, camera targets); from then on
    // AddActor applies them at once. Once only.
    void TakeOver();

    // Adds the actor (one reference handed over and released on every path); false for null or a
    // refused lamp.
    bool AddActor(SharedRef actor);
    // Removes the actor at the index; nothing past the end.
    void RemoveActorAt(uint32_t index);
    // Removes the first actor of that item id; nothing when none has it.
    void RemoveActorById(int32_t itemId) override;
    // The actor at the index with a reference, null past the end.
    SharedRef ActorAt(uint32_t index) const;
    // The number of actors.
    uint32_t ActorCount() const { return actors.Count(); }
    // The actor of an item id from the world's id map with a reference, or null.
    SharedRef FindActorRef(int32_t itemId) const;
    // This tank's runtime record, or null.
    TankSim* TankRecord() override;
    // out := {"items", "table", "hardware"}.
    void CollectState(JsonValue& out) override;
    // Segment i of the 16 box segments into out; any other i leaves out untouched.
    void BoxSegment(uint32_t i, VisBoxSegment& out) const;
    // A new instance of the room dome (count 0), or null without a device to build it on.
    static SharedObj* BuildRoomDome();

    // The game's view.
    int32_t TankId() const override { return tankId; }
    float Width() const override { return width; }
    float Height() const override { return height; }
    float Depth() const override { return depth; }
    GameActorView* FindActor(int32_t itemId) override;
    // Takes the actor over (false, the caller keeping it, for null or a refused lamp).
    bool AddActor(GameActorView* actor) override;
    GameActorView* BackDecoration() override;
    GameActorView* GroundDecoration() override;
    GameActorView* CreateActor(const JsonValue& item) override;
    void Freeze() override { frozen = true; }
    // The game's spawn: its fourth argument is the motion, the fifth the kind.
    void SpawnParticle(float size, const Vec3& position, const Vec3& velocity, int32_t motion, float kind) override;
    void AddRipple(float, float, float, float) override {}
    GameActorView* LampActor() override;
    float GlassThickness() const override { return glassThickness; }
    // The HUD's labels and contact markers: the actor list and the solver.
    uint32_t ActorViewCount() const override { return ActorCount(); }
    GameActorView* ActorViewAt(uint32_t index) override;
    const PhysSolver* ContactSolver() const override { return &solver; }
    // The pass's draw of the tank: Render of the world.
    void Render(DrRenderQueue& queue) override { Render(&queue); }

    // Spawns through the particle sink; -1 without one.
    int32_t EmitParticle(float size, const Vec3& position, const Vec3& velocity, int32_t motion, int32_t kind);

    // The inventory record of an item while building (the copies, else the inventory), or the
    // shared nil.
    const JsonValue& ItemRecord(int32_t itemId) const;

    int32_t tankId;
    Array<SharedRef> actors;   // GameActor, in the order added
    float liters, width, height, depth;
    float glassThickness;
    SharedRef roomDome;        // DrMeshInstance
    Vec4 planes[6];
    SharedRef backDecoration, groundDecoration, lamp;
    PhysSolver solver;
    bool frozen;
    VisParticleSink* particles = nullptr;   // not owned
    Game* game;                             // not owned; may be null
    bool takenOver = false;
    const JsonValue* buildItems = nullptr;  // while building only
    // Set by the build, applied by TakeOver.
    Array<int32_t> pendingMoves;
    Vec3 cameraEye, cameraLookAt;
    float cameraZoom;
    // The inventory load the world was built against.
    uint32_t inventoryGeneration;

private:
    // Installs or frees the actor's hardware slot in the runtime record.
    void InstallSlot(GameActor& actor, bool install);
    // The replaced decoration leaves: now through the game, or at TakeOver.
    void ReplaceDecoration(SharedRef& slot, GameActor& incoming, const char* label);
};

// Fills mesh with a sphere of rings × segments around the origin: 2 + segments·(rings - 2) vertices
// and 2·segments·(rings - 2) triangles; an empty triangle mesh for rings < 3 or segments < 4.
void MakeSphereMesh(DtMeshdata& mesh, int32_t rings, int32_t segments, float radius, bool withNormals);
