// Recording test doubles of the game's seams: each call is appended to a log as a line of text,
// and answers come from plain fields the test sets.
#pragma once
#include <string>
#include <vector>

#include "game/GameActorView.h"
#include "game/GamePlatform.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"

namespace gametest {

// The doubles keep a reference to one log, so calls to different seams appear in the order they
// happened. The log must outlive the doubles: the tank view writes to it even from its destructor.
typedef std::vector<std::string> CallLog;

inline std::string Text(StringView view) { return std::string(view.Chars(), view.Length()); }

// Most queries answer silently from the public fields, which a test may set at any time, while
// calls that act on the actor leave a line in the log.
class RecordingActorView final : public GameActorView {
public:
    RecordingActorView(CallLog& log, int32_t itemId) : log(log), itemId(itemId) {}
    int32_t ItemId() const override { return itemId; }
    Box3 Bounds() const override { return box; }
    int32_t Category() const override { return category; }
    bool IsStatic() const override { return isStatic; }
    // A query that is logged all the same. The answer is false for any type name, so code under
    // test takes its path for an actor without the aspect.
    bool HasAspect(StringView typeName) const override {
        log.push_back("HasAspect " + Text(typeName));
        return false;
    }
    void EmitBubbles(uint32_t count, float, float) override { log.push_back("EmitBubbles " + std::to_string(count)); }
    // The JSON value is left untouched, so a test can check that the call happened but not what it
    // would have written.
    void StorePosition(JsonValue&) override { log.push_back("StorePosition"); }
    Vec3 Position() const override { return position; }
    Quat Orientation() const override { return orientation; }
    // The pose is kept, so Position() and Orientation() return the new one afterwards. `box` does
    // not follow: a test that needs matching Bounds() has to set it.
    void SetPose(const Vec3& p, const Quat& q) override { position = p; orientation = q; log.push_back("SetPose"); }
    // Stored inside `physics`, so a velocity set here is also what a caller reads through
    // Physics().
    void SetVelocity(const Vec3& v) override { physics.velocity = v; log.push_back("SetVelocity"); }
    GameActorPhysics& Physics() override { return physics; }
    void Activate() override { log.push_back("Activate"); }
    void Deactivate() override { log.push_back("Deactivate"); }
    // This flag and the two below are handed out by reference; callers change the fields directly
    // and the log shows nothing of it.
    bool& Fixated() override { return fixated; }
    bool& Held() override { return held; }
    bool& PlacementDrag() override { return placementDrag; }

    CallLog& log;
    int32_t itemId;
    Box3 box = {{0, 0, 0}, {0, 0, 0}};
    int32_t category = 0;
    bool isStatic = false;
    Vec3 position = {0, 0, 0};
    Quat orientation = {0, 0, 0, 1};
    GameActorPhysics physics;
    bool fixated = false, held = false, placementDrag = false;
};

// Owns its actors: those passed to AddActor, or put into `actors` by a test, are deleted with the
// view. They must come from new and be in the list only once.
class RecordingTankView final : public GameTankView {
public:
    explicit RecordingTankView(CallLog& log, int32_t id = 1) : log(log), id(id) {}
    ~RecordingTankView() override {
        log.push_back("~TankView");
        for (GameActorView* a : actors)
            delete a;
    }
    int32_t TankId() const override { return id; }
    float Width() const override { return 100; }
    float Height() const override { return 50; }
    float Depth() const override { return 40; }
    // A linear search that returns the first actor with the id, or null when there is none.
    GameActorView* FindActor(int32_t itemId) override {
        for (GameActorView* a : actors)
            if (a->ItemId() == itemId)
                return a;
        return nullptr;
    }
    // Takes the actor over without looking for duplicates. With two actors of the same id,
    // FindActor keeps returning the one added first.
    bool AddActor(GameActorView* actor) override {
        log.push_back("AddActor " + std::to_string(actor->ItemId()));
        actors.push_back(actor);
        return true;
    }
    // Only recorded: the actor stays in `actors`, and FindActor still finds it after this call.
    void RemoveActorById(int32_t itemId) override { log.push_back("RemoveActorById " + std::to_string(itemId)); }
    GameActorView* BackDecoration() override { return nullptr; }
    GameActorView* GroundDecoration() override { return nullptr; }
    // Makes nothing and leaves no line in the log; a test that needs actors adds them itself.
    GameActorView* CreateActor(const JsonValue&) override { return nullptr; }
    void CollectState(JsonValue&) override { log.push_back("CollectState"); }
    void Freeze() override { log.push_back("Freeze"); }
    TankSim* TankRecord() override { return nullptr; }
    // Only the kind reaches the log; the positions and the other numbers are dropped.
    void SpawnParticle(float, const Vec3&, const Vec3&, int32_t kind, float) override {
        log.push_back("SpawnParticle " + std::to_string(kind));
    }
    void AddRipple(float, float, float, float) override { log.push_back("AddRipple"); }

    CallLog& log;
    int32_t id;
    std::vector<GameActorView*> actors;
};

class RecordingPresentation final : public GamePresentation {
public:
    explicit RecordingPresentation(CallLog& log) : log(log) {}
    // The attached view is deleted with the presentation, which puts a last "~TankView" line into
    // the log.
    ~RecordingPresentation() override { delete tank; }
    GameTankView* TankOnScreen() override { return tank; }
    // Takes ownership of the new view and deletes the old one. The comparison keeps a view alive
    // that is attached a second time; without it, `tank` would point to freed memory. When a view
    // is replaced, the log reads "AttachTank" and then "~TankView".
    void AttachTank(GameTankView* view) override {
        log.push_back(view ? "AttachTank" : "AttachTank none");
        if (view != tank)
            delete tank;
        tank = view;
    }
    // The JSON is ignored, so the view has id 1 whichever tank was asked for. It belongs to the
    // caller until it is passed to AttachTank.
    GameTankView* NewTankView(JsonValue&) override {
        log.push_back("NewTankView");
        return new RecordingTankView(log);
    }
    void Update(float) override { log.push_back("Update"); }
    void RenderFrame() override { log.push_back("RenderFrame"); }
    // Succeeds with the ray the test has set, whatever the first argument, and is not logged.
    bool PickRay(float, Vec3& origin, Vec3& direction) override {
        origin = rayOrigin;
        direction = rayDirection;
        return true;
    }
    // The log keeps the name and the number of arguments, for example "CallOverlayFunction show
    // 2", but not their values.
    bool CallOverlayFunction(StringView name, DomValue* const*, uint32_t count) override {
        log.push_back("CallOverlayFunction " + Text(name) + " " + std::to_string(count));
        return true;
    }
    void MousePosition(float& x, float& y) override { x = mouseX; y = mouseY; }
    String TooltipText() override { return String(tooltip.c_str()); }
    bool LeftButtonHeld() override { return leftButton; }
    GameViewState& ViewState() override { return hud; }
    // Logs the size, as in "EnterFullscreen 1920x1080", while the platform's double writes the
    // bare word, so the log tells the two apart.
    bool EnterFullscreen(const GameDisplayMode& mode) override {
        log.push_back("EnterFullscreen " + std::to_string(mode.width) + "x" + std::to_string(mode.height));
        return true;
    }
    void LeaveFullscreen() override { log.push_back("LeaveFullscreen"); }

    CallLog& log;
    GameTankView* tank = nullptr;
    float mouseX = 0, mouseY = 0;
    std::string tooltip;
    bool leftButton = false;
    GameViewState hud;
    Vec3 rayOrigin = {0, 0, 0}, rayDirection = {0, 0, -1};
};

class RecordingPlatform final : public GamePlatform {
public:
    explicit RecordingPlatform(CallLog& log) : log(log) {}
    // Gives the same answer for any name. `value` is overwritten even when the result is false, so
    // a caller's default set beforehand does not survive a failed read.
    bool ReadRegistryValue(StringView name, int64_t& value) override {
        log.push_back("ReadRegistryValue " + Text(name));
        value = registryValue;
        return hasRegistryValue;
    }
    // Only logged: `registryValue` stays as it is, and a later read does not return what was
    // written here.
    bool WriteRegistryValue(StringView name, int64_t value) override {
        log.push_back("WriteRegistryValue " + Text(name) + " " + std::to_string(value));
        return true;
    }
    // Appends the modes to what `out` already holds, without clearing it first.
    void EnumDisplayModes(Array<GameDisplayMode>& out) override {
        log.push_back("EnumDisplayModes");
        for (const GameDisplayMode& m : modes)
            out.Append(m);
    }
    bool EnterFullscreen(const GameDisplayMode&) override { log.push_back("EnterFullscreen"); return true; }
    void LeaveFullscreen() override { log.push_back("LeaveFullscreen"); }
    String ModulePath() override { return String("/opt/aquasim/bin/"); }
    String SavedGamesFolder() override { return String("/home/player/.local/share"); }
    void Quit() override { log.push_back("Quit"); }
    void PlaySound(StringView name) override { log.push_back("PlaySound " + Text(name)); }

    CallLog& log;
    std::vector<GameDisplayMode> modes;
    bool hasRegistryValue = false;
    int64_t registryValue = 0;
};

}  // namespace gametest
