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
#include "vis/VisParticleSystem.h"

class DrRenderQueue;
class GrDevice;
struct DrPassConstants;
class DtMeshdata;
class Game;
class GameActor;
class IniDocument;
class VisWaterField;
class VisVoxelGrid;

// The tank's hardware generator (main thread): one process-wide state, 1 at start, advanced by
// x 0xEA8965F5 for every draw of the filter's jet and bubbles.
extern uint32_t g_visHardwareRandom;

// What the filter's outflow works from: the jet direction (the filter's orientation applied to
// minus its outward axis), its world bounds, the tank's size and the filter's three values.
struct VisFilterOutflow {
    Vec3 direction;
    Box3 bounds;
    float width, height, depth;
    float waterFlow;     // "hardware.sim_Ql"
    float nozzleTilt;    // "hardware.user_nozzletilt", 0 to 1
    float airFlow;       // "hardware.sim_Qa"
};

// The bubbles of one frame of the outflow: all rise from the outflow point.
struct VisFilterBubbles {
    struct Bubble {
        float size;
        Vec3 velocity;
    };
    Vec3 origin;
    uint32_t count;
    Bubble bubbles[16];
};

// One frame of the outflow: sixteen jet samples as flux impulses (and height impulses while the
// nozzle tilts above the middle) on the surface field when there is one, then a Poisson count of
// at most 16 bubbles; every draw from the hardware generator, in the same order with or without a
// field.
VisFilterBubbles VisRunFilterOutflow(const VisFilterOutflow& filter, float dt, VisWaterField* field);

// Three floats in the form "%f, %f, %f" from the ini value named "section:key" (a blank of the
// form matches any run of white space, none included); the fallback when the key is missing or
// fewer than three numbers read.
Vec3 ReadIniVec3(const IniDocument& ini, const char* key, const Vec3& fallback);

// A display (sRGB) colour component as a linear one: max(q / 12.92, (0.947877 q + 0.0521327)^2.4).
float VisDisplayToLinear(float q);

// The analysis colours: 0 to 3 by stress against the three thresholds, n for actors that are
// neither fish nor plants; linear (converted from the display values read).
struct VisAnalysisColours {
    Vec3 colours[4];
    Vec3 neutral;
    Vec3 thresholds;
    // Reads the game.ini keys "ui:analyze_color_0" .. "_3", "_n" and "ui:analyze_thresholds".
    void Read(const IniDocument& ini);
    // The colour of an actor of that category and stress.
    Vec3 Of(int32_t category, float stress) const;
};

// The six planes (inside where n . p + w >= 0) of a pass camera's view frustum: w - x, w + x,
// w - y, w + y, w - z, w + z of its projection times its view.
void VisFrustumPlanes(const DrPassConstants& pass, Vec4 out[6]);

// The pulse of the selected actor's colour factor for a blink phase: (P+, P0, P-), each
// 0.75 cos(2π(phase + k)) + 1.25 for k = 0.01, 0, -0.01.
Vec3 VisSelectionPulse(float blinkPhase);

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
    // One pass's drawing: the actors inside the pass camera's frustum with the HUD's highlights
    // and analysis colours, the dome, eggs as one-frame particles, then the particles. Without the
    // game's configuration only the dome.
    void Render(DrRenderQueue* queue) override;
    // One frame: StepWorld, UpdateHardware, then the particles; nothing while frozen.
    void Update(float dt);
    // The world update around the physics step: the four walls as the solver's planes, the body the
    // mouse drags, fixed bodies that lost their support woken.
    void StepWorld(float dt);
    // The filter's outflow into the surface field and its bubbles; nothing without a filter in
    // this world that has a placement aspect.
    void UpdateHardware(float dt);
    // Clears the grid and splats the actors into it (with restingOnly, only the inactive ones);
    // plants splat tinted green, everything else fully shadowing.
    void Voxelize(VisVoxelGrid& grid, bool restingOnly);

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
    // A new instance of the room dome (count 0), or null without a device to build it on: of the
    // mesh lent for the current device, else of a mesh built anew.
    static SharedObj* BuildRoomDome();
    // The room dome's mesh (a DrMesh) built on the current device, or null without one.
    static SharedRef BuildRoomDomeMesh();
    // Lends a dome mesh built on the device to every later BuildRoomDome on that device, so worlds
    // built there share it instead of each building its own; a null device or mesh ends the loan.
    // The lender ends the loan before the device goes.
    static void LendRoomDome(GrDevice* device, SharedRef mesh);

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
    // Where a drop would land it, by the HUD's placement (false for an actor of another kind).
    bool PlaceAsDropped(GameActorView* actor) override;
    void Freeze() override { frozen = true; }
    // The game's spawn: its fourth argument is the motion, the fifth the kind.
    void SpawnParticle(float size, const Vec3& position, const Vec3& velocity, int32_t motion, float kind) override;
    // A bump on the renderer's surface field (in cells); nothing while no renderer shows the tank.
    void AddRipple(float x, float y, float radius, float amount) override;
    // The surface field's size in cells, 0 x 0 without one.
    void WaterFieldCells(int32_t& columns, int32_t& rows) const override;
    GameActorView* LampActor() override;
    float GlassThickness() const override { return glassThickness; }
    // The HUD's labels and contact markers: the actor list and the solver.
    uint32_t ActorViewCount() const override { return ActorCount(); }
    GameActorView* ActorViewAt(uint32_t index) override;
    const PhysSolver* ContactSolver() const override { return &solver; }
    // The pass's draw of the tank: Render of the world.
    void Render(DrRenderQueue& queue) override { Render(&queue); }

    // Spawns into the tank's particles: the index, or -1 when refused.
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
    VisParticleSystem particles;
    VisWaterField* surfaceField = nullptr;  // the renderer's, while it shows this tank; not owned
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
    // A fish whose item's "sim.L" is below its prototype's "physio.hatch_length" (0 when missing).
    bool IsEgg(const GameActor& actor) const;
    // Installs or frees the actor's hardware slot in the runtime record.
    void InstallSlot(GameActor& actor, bool install);
    // The replaced decoration leaves: now through the game, or at TakeOver.
    void ReplaceDecoration(SharedRef& slot, GameActor& incoming, const char* label);
};

// Fills mesh with a sphere of rings × segments around the origin: 2 + segments·(rings - 2) vertices
// and 2·segments·(rings - 2) triangles; an empty triangle mesh for rings < 3 or segments < 4.
void MakeSphereMesh(DtMeshdata& mesh, int32_t rings, int32_t segments, float radius, bool withNormals);
