// GameHeadlessPresentation: the tank presentation without a window: a tank view of plain actors
// built from the tank's record, no UI, a HUD state that nothing draws.
#pragma once
#include "core/Array.h"
#include "game/GameActorView.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"

// An actor without a body or a mesh: the item id and category it was made with, an empty box at
// its position, a pose, flags.
class GameHeadlessActor final : public GameActorView {
public:
    GameHeadlessActor(int32_t itemId, int32_t category) : itemId(itemId), category(category) {}

    int32_t ItemId() const override { return itemId; }
    Box3 Bounds() const override { return Box3{position, position}; }
    int32_t Category() const override { return category; }
    bool IsStatic() const override { return category == 2; }
    bool HasAspect(StringView) const override { return false; }
    void EmitBubbles(uint32_t count, float, float) override { bubbles += count; }
    void StorePosition(JsonValue& item) override;
    Vec3 Position() const override { return position; }
    Quat Orientation() const override { return orientation; }
    void SetPose(const Vec3& p, const Quat& q) override { position = p; orientation = q; }
    void SetVelocity(const Vec3& velocity) override { physics.velocity = velocity; }
    GameActorPhysics& Physics() override { return physics; }
    void Activate() override { active = true; }
    void Deactivate() override { active = false; }
    bool& Fixated() override { return fixated; }
    bool& Held() override { return held; }
    bool& PlacementDrag() override { return placementDrag; }

    uint32_t bubbles = 0;
    bool active = true;

private:
    int32_t itemId;
    int32_t category;
    Vec3 position = {0.0f, 0.0f, 0.0f};
    Quat orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    GameActorPhysics physics;
    bool fixated = false;
    bool held = false;
    bool placementDrag = false;
};

// A tank view with the tank's id and "dimensions" and one headless actor per item listed in the
// tank's "items", its category from the item's prototype; particles and ripples are counted.
class GameHeadlessTankView final : public GameTankView {
public:
    // The view of a tank object (its "id", "dimensions.width", ".height", ".depth", "items").
    explicit GameHeadlessTankView(const JsonValue& tank);
    ~GameHeadlessTankView() override;

    int32_t TankId() const override { return tankId; }
    float Width() const override { return width; }
    float Height() const override { return height; }
    float Depth() const override { return depth; }
    GameActorView* FindActor(int32_t itemId) override;
    bool AddActor(GameActorView* actor) override;
    void RemoveActorById(int32_t itemId) override;
    GameActorView* BackDecoration() override { return nullptr; }
    GameActorView* GroundDecoration() override { return nullptr; }
    GameActorView* CreateActor(const JsonValue& item) override;
    // {"items": [ids], "table": {id: {"id", "location", "tank", "position"}}, "hardware": the tank's}.
    void CollectState(JsonValue& out) override;
    void Freeze() override { frozen = true; }
    TankSim* TankRecord() override { return nullptr; }
    void SpawnParticle(float, const Vec3&, const Vec3&, int32_t, float) override { ++particles; }
    void AddRipple(float, float, float, float) override { ++ripples; }
    uint32_t ActorViewCount() const override { return actors.Count(); }
    GameActorView* ActorViewAt(uint32_t index) override { return index < actors.Count() ? actors[index] : nullptr; }

    bool frozen = false;
    uint32_t particles = 0;
    uint32_t ripples = 0;

private:
    int32_t tankId = 0;
    float width = 0.0f, height = 0.0f, depth = 0.0f;
    Array<GameActorView*> actors;
};

// The presentation of a run without a window.
class GameHeadlessPresentation : public GamePresentation {
public:
    GameHeadlessPresentation() = default;
    ~GameHeadlessPresentation() override;

    GameTankView* TankOnScreen() override { return tank; }
    void AttachTank(GameTankView* view) override;
    GameTankView* NewTankView(JsonValue& tankObject) override;
    void Update(float) override {}
    void RenderFrame() override { ++frames; }
    bool PickRay(float, Vec3&, Vec3&) override { return false; }
    // No overlay: the log's "OnIncomingMessage" prints its message on standard output; every other
    // function is missing.
    bool CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) override;
    void MousePosition(float& x, float& y) override { x = 0.0f; y = 0.0f; }
    String TooltipText() override { return String(); }
    bool LeftButtonHeld() override { return false; }
    GameViewState& ViewState() override { return hud; }
    bool EnterFullscreen(const GameDisplayMode&) override { return false; }
    void LeaveFullscreen() override {}
    // The renderer's shutdown releases the tank on screen.
    void ShutdownRenderer() override { AttachTank(nullptr); }

    uint32_t frames = 0;

private:
    GameTankView* tank = nullptr;
    GameViewState hud;
};
