// Doubles and a fixture for the item operations: a tank view of data actors built from the tank's
// record (categories from the prototypes, fish with a movement aspect), a presentation that builds
// such views, and the process-wide game with a profile, prototypes, an inventory and two tanks.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "GameScriptSupport.h"
#include "GameTestDoubles.h"
#include "core/NumberFormat.h"
#include "game/Game.h"
#include "game/GameCamera.h"
#include "game/GameInventory.h"
#include "game/GameListener.h"
#include "game/QuestDb.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"

namespace gametest {

// An actor of data: category, box, pose and flags; fish have the movement aspect.
class ItemActor final : public GameActorView {
public:
    // Position and orientation stay at their defaults; whoever creates the actor places it
    // afterwards, through SetPose or the public fields.
    ItemActor(int32_t itemId, int32_t category) : itemId(itemId), category(category) {}
    int32_t ItemId() const override { return itemId; }
    Box3 Bounds() const override { return box; }
    int32_t Category() const override { return category; }
    bool IsStatic() const override { return isStatic; }
    bool HasAspect(StringView typeName) const override {
        // Category 1 is what ItemCategory gives for "population", so an item counts as a fish
        // purely through its prototype.
        return category == 1 && Text(typeName) == "AspectMovementFish";
    }
    Vec3 ForwardAxis() const override { return forward; }
    void EmitBubbles(uint32_t count, float low, float high) override {
        // The count adds up over several calls while the radii keep only the last call's values,
        // so a second burst shows up as a larger total.
        bubbles += count;
        bubbleLow = low;
        bubbleHigh = high;
    }
    // The quaternion is stored with w as "r" and x, y, z as "i", "j", "k". An existing "position"
    // object is reused, so members other than those written here stay in it.
    void StorePosition(JsonValue& item) override {
        JsonValue* place = item.GetOrAddObject("position");
        place->SetDoubleAt("x", position.x);
        place->SetDoubleAt("y", position.y);
        place->SetDoubleAt("z", position.z);
        place->SetDoubleAt("r", orientation.w);
        place->SetDoubleAt("i", orientation.x);
        place->SetDoubleAt("j", orientation.y);
        place->SetDoubleAt("k", orientation.z);
        place->SetIntAt("fixed", fixated ? 1 : 0);
    }
    Vec3 Position() const override { return position; }
    Quat Orientation() const override { return orientation; }
    void SetPose(const Vec3& p, const Quat& q) override { position = p; orientation = q; }
    // Writes into the same structure that Physics() exposes, so a test finds the velocity there
    // whichever of the two ways the game used.
    void SetVelocity(const Vec3& v) override { physics.velocity = v; }
    GameActorPhysics& Physics() override { return physics; }
    void Activate() override { active = true; }
    void Deactivate() override { active = false; }
    bool& Fixated() override { return fixated; }
    bool& Held() override { return held; }
    bool& PlacementDrag() override { return placementDrag; }

    int32_t itemId;
    int32_t category;
    Box3 box = {{0, 0, 0}, {2, 3, 4}};   // 24 units: 2 bubbles
    bool isStatic = false;
    Vec3 forward = {1, 0, 0};
    Vec3 position = {0, 0, 0};
    Quat orientation = {0, 0, 0, 1};
    GameActorPhysics physics;
    // Actors start active, so a test can tell from a false value that Deactivate was called.
    bool fixated = false, held = false, placementDrag = false, active = true;
    uint32_t bubbles = 0;
    float bubbleLow = 0, bubbleHigh = 0;
};

// The category code of an item from its prototype.
inline int32_t ItemCategory(const JsonValue& item) {
    String text;
    JsonValue::ToString(InventoryDb::PrototypeOfItem(item)->FindMember("category"), text);
    // The order of the names defines the codes: the index plus one, so "population" is 1 and
    // "hardware" is 5. Text that matches none of them, such as that of a missing category, gives
    // 0.
    const char* const names[] = {"population", "vegetation", "decoration", "medication", "hardware"};
    for (int32_t i = 0; i < 5; ++i)
        if (text.EqualsCString(names[i]))
            return i + 1;
    return 0;
}

// Holds the arguments of one SpawnParticle call in their order, so that a test can inspect them
// later.
struct Particle {
    float size;
    Vec3 position, velocity;
    int32_t kind;
    float value;
};
// Holds the arguments of one AddRipple call unchanged; the view neither scales nor clips them.
struct Ripple {
    float x, y, radius, amount;
};

// A tank view of ItemActors: one per id of the tank's "items", placed as the item's "position".
class ItemTankView final : public GameTankView {
public:
    // Actors go straight into the list without AddActor, so opening a tank leaves no lines in the
    // log. The inventory and the prototypes must already be loaded, since each id is looked up
    // here.
    ItemTankView(CallLog& log, const JsonValue& tank) : log(log) {
        JsonValue::GetInt(tank.Find("id"), id);
        const JsonValue* items = tank.Find("items");
        for (uint32_t i = 0; items && i < items->ElementCount(); ++i) {
            int32_t itemId = 0;
            // A list entry that is not an integer is skipped and gets no actor.
            if (!JsonValue::GetInt(items->GetElement(i), itemId))
                continue;
            const JsonValue& item = *g_gameDatabases.Inventory().Find(uint32_t(itemId));
            ItemActor* actor = new ItemActor(itemId, ItemCategory(item));
            // A coordinate that is missing from the record becomes 0, so items without a position
            // stand at the origin.
            actor->position = {float(JsonValue::GetDoubleOr(item.Find("position.x"), 0)),
                               float(JsonValue::GetDoubleOr(item.Find("position.y"), 0)),
                               float(JsonValue::GetDoubleOr(item.Find("position.z"), 0))};
            actors.push_back(actor);
        }
    }
    // The view owns its actors, so every pointer to one of them is invalid once the view is gone.
    ~ItemTankView() override {
        for (GameActorView* a : actors)
            delete a;
    }
    int32_t TankId() const override { return id; }
    // The size is fixed and does not follow the record's dimensions: tank 2 is 60 wide in the
    // document but also reports 100 here.
    float Width() const override { return 100; }
    float Height() const override { return 50; }
    float Depth() const override { return 40; }
    GameActorView* FindActor(int32_t itemId) override {
        for (GameActorView* a : actors)
            if (a->ItemId() == itemId)
                return a;
        return nullptr;
    }
    // The attempt is logged before the refusal, so a refused actor still leaves a line. A refused
    // actor is not kept, and this view will not delete it.
    bool AddActor(GameActorView* actor) override {
        log.push_back("AddActor " + std::to_string(actor->ItemId()));
        if (refuse)
            return false;
        actors.push_back(actor);
        return true;
    }
    // The call is logged even when no actor has the id, which lets a test see that the view was
    // asked. Only the first match is removed.
    void RemoveActorById(int32_t itemId) override {
        log.push_back("RemoveActorById " + std::to_string(itemId));
        for (size_t i = 0; i < actors.size(); ++i)
            if (actors[i]->ItemId() == itemId) {
                // The actor is deleted before its entry is erased, because the entry is the view's
                // only pointer to it.
                delete actors[i];
                actors.erase(actors.begin() + long(i));
                return;
            }
    }
    GameActorView* BackDecoration() override { return nullptr; }
    GameActorView* GroundDecoration() override { return nullptr; }
    // The new actor does not belong to the view yet; it joins the list only when it is passed to
    // AddActor.
    GameActorView* CreateActor(const JsonValue& item) override {
        int32_t itemId = 0;
        if (!JsonValue::GetInt(item.Find("id"), itemId) || noActors)
            return nullptr;
        return new ItemActor(itemId, ItemCategory(item));
    }
    // Writes three members: "items" with the ids in actor order, "table" with one entry per id,
    // and "hardware". For actors 10 and 12, "items" is [10, 12] and the table has the keys "10"
    // and "12".
    void CollectState(JsonValue& out) override {
        // The output may hold an earlier state, so it is emptied first and made an object before
        // any member is added.
        out.Clear();
        out.SetObject();
        JsonValue* items = out.AddMember("items");
        items->SetArray();
        for (GameActorView* a : actors)
            items->AppendInt(a->ItemId());
        JsonValue* table = out.AddMember("table");
        table->SetObject();
        for (GameActorView* a : actors) {
            // An entry carries only the id and the place of an item, not its kind or its other
            // fields.
            JsonValue entry;
            entry.SetObject();
            entry.SetIntAt("id", a->ItemId());
            entry.SetStringAt("location", String("tank"));
            entry.SetIntAt("tank", id);
            a->StorePosition(entry);
            table->AddMember(FormatInt(a->ItemId()))->Assign(entry);
        }
        // The hardware comes from the tank's database record, not from the view. If it is missing
        // or not an object, an empty object is written, so the member is there in either case.
        const JsonValue* hardware = g_gameDatabases.Tanks().Find(uint32_t(id))->FindMember("hardware");
        JsonValue* copy = out.AddMember("hardware");
        if (hardware && hardware->IsObject())
            copy->Assign(*hardware);
        else
            copy->SetObject();
    }
    void Freeze() override { log.push_back("Freeze"); }
    TankSim* TankRecord() override { return nullptr; }
    void SpawnParticle(float size, const Vec3& p, const Vec3& v, int32_t kind, float value) override {
        particles.push_back({size, p, v, kind, value});
    }
    void AddRipple(float x, float y, float radius, float amount) override { ripples.push_back({x, y, radius, amount}); }
    // 64 by 32 cells over 100 by 40 units: 0.64 columns per unit of width and 0.8 rows per unit of
    // depth, so a depth of 20 lies at row 16.
    void WaterFieldCells(int32_t& columns, int32_t& rows) const override {
        columns = 64;
        rows = 32;
    }

    CallLog& log;
    int32_t id = 0;
    std::vector<GameActorView*> actors;
    std::vector<Particle> particles;
    std::vector<Ripple> ripples;
    bool refuse = false, noActors = false;
};

// A presentation whose tank views are ItemTankViews.
class ItemPresentation final : public GamePresentation {
public:
    explicit ItemPresentation(CallLog& log) : log(log) {}
    ~ItemPresentation() override { delete tank; }
    GameTankView* TankOnScreen() override { return tank; }
    // Takes ownership of the view and deletes the one before it. The comparison keeps a view that
    // is attached a second time from being deleted while it stays in use.
    void AttachTank(GameTankView* view) override {
        if (view != tank)
            delete tank;
        tank = view;
    }
    // Only builds the view; it is not on screen and not owned here until it is passed to
    // AttachTank.
    GameTankView* NewTankView(JsonValue& json) override {
        log.push_back("NewTankView");
        return new ItemTankView(log, json);
    }
    void Update(float) override {}
    void RenderFrame() override {}
    // The ray is filled in even when hasRay is false, so only the return value tells whether it
    // counts.
    bool PickRay(float, Vec3& origin, Vec3& direction) override {
        origin = rayOrigin;
        direction = rayDirection;
        return hasRay;
    }
    // Each call becomes one log line: the function's name, then the text of each argument after a
    // blank. With no arguments the line ends after the name.
    bool CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) override {
        std::string line = "CallOverlayFunction " + Text(name);
        for (uint32_t i = 0; i < count; ++i) {
            const String text = arguments[i]->ToString();
            line += " " + std::string(text.Data(), text.Length());
        }
        log.push_back(line);
        return true;
    }
    void MousePosition(float& x, float& y) override { x = y = 0; }
    String TooltipText() override { return String(); }
    bool LeftButtonHeld() override { return leftButton; }
    GameViewState& ViewState() override { return hud; }
    bool EnterFullscreen(const GameDisplayMode& mode) override {
        log.push_back("EnterFullscreen " + std::to_string(mode.width) + "x" + std::to_string(mode.height) +
                      " " + std::to_string(mode.flags));
        return true;
    }
    void LeaveFullscreen() override {}

    // The cast is valid as long as only ItemTankViews are attached, as NewTankView and the fixture
    // do. With no tank it gives null.
    ItemTankView* View() { return static_cast<ItemTankView*>(tank); }

    CallLog& log;
    GameTankView* tank = nullptr;
    bool leftButton = false, hasRay = true;
    // The direction is long enough to reach the floor: from z = 30, 0.03 of it leads to z = 0 at
    // the point (0, 10, 0).
    Vec3 rayOrigin = {0, 10, 30}, rayDirection = {0, 0, -1000};
    GameViewState hud;
};

// Counts the acquisitions the listeners hear of.
struct AcquiredListener : GameListener {
    // Pairs of id and count in the order they were reported, one per call, so a test can check how
    // often the listener was told.
    std::vector<std::pair<int32_t, uint32_t>> items;
    std::vector<int32_t> tanks;
    void OnExperience(int32_t, int32_t) override {}
    void OnLevelUp(int32_t) override {}
    void OnIncomeAcquired(double, double) override {}
    void OnItemAcquired(int32_t id, uint32_t count) override { items.push_back({id, count}); }
    void OnTankAcquired(int32_t id) override { tanks.push_back(id); }
    void OnWeeklyStatus() override {}
    void OnQuestAvailable(int32_t) override {}
    void OnQuestAccepted(int32_t, bool) override {}
    void OnQuestFinished(int32_t, bool) override {}
};

// Only the guppy has all four physio values that hatching needs; the tetra lacks growth_t50.
// Changing the guppy's numbers changes the age expected of a young fish.
const char* const kItemPrototypes = R"([
  {pid: "guppy", category: "population", bioname: "Poecilia reticulata", info: {name: "@guppy"},
   physio: {hatch_time: 24, hatch_length: 0.6, growth_t50: 48, adult_length: 3}},
  {pid: "tetra", category: "population", info: {name: "Tetra"}, physio: {hatch_time: 24, hatch_length: 0.5, adult_length: 2}},
  {pid: "fern", category: "vegetation", info: {name: "Fern"}},
  {pid: "rock", category: "decoration", subcategory: "stone"},
  {pid: "lamp", category: "hardware"},
  {pid: "food", category: "medication", medication: {type: "food", dyn: {CAR: 0.002, H2O: 1}}},
  {pid: "salt", category: "medication", medication: {type: "dose", dyn: {TNA: 0.5, TCL: 0.5, T: 40}}},
  {pid: "fresh", category: "medication", medication: {type: "waterchange", ml: 1000, dyn: {T: 280, TNA: 0.001, H2O: 55}}},
  {pid: "magic", category: "medication", medication: {type: "injection", sim: {magic: 3}}}
])";

// Tank 1 (open) holds fish 10 and the rock 12; tank 2 holds the fern 20; 11, 13, 14 and the
// medications lie in the container.
const char* const kItemInventory = R"([
  {id: 10, pid: "guppy", location: "tank", tank: 1, position: {x: 1, y: 2, z: 3}},
  {id: 11, pid: "tetra", location: "container"},
  {id: 12, pid: "rock", location: "tank", tank: 1, position: {x: 5, y: 5, z: 0}},
  {id: 13, pid: "rock", location: "container"},
  {id: 14, pid: "lamp", location: "container"},
  {id: 20, pid: "fern", location: "tank", tank: 2, position: {x: 0, y: 0, z: 0}},
  {id: 30, pid: "food", location: "container", fill: 1},
  {id: 31, pid: "salt", location: "container", fill: 2},
  {id: 32, pid: "fresh", location: "container", fill: 1},
  {id: 33, pid: "magic", location: "container", fill: 1}
])";

// The "items" lists must agree with the "tank" fields of the inventory above: the view builds its
// actors from the lists, while the item operations also read the fields.
const char* const kItemTanks = R"([
  {id: 1, dimensions: {width: 100, height: 50, depth: 40, liters: 200}, items: [10, 12], hardware: {}},
  {id: 2, dimensions: {width: 60, height: 30, depth: 30, liters: 54}, items: [20], hardware: {}}
])";

// The process-wide game with the documents above, tank 1 open in an ItemPresentation, a
// recording platform and a worker of its own; everything is put back at the end.
struct ItemFixture {
    Game& game = GameInstance();
    // Declared before the presentation and the platform because both are constructed with a
    // reference to it; members are built in this order and destroyed in reverse.
    CallLog log;
    ItemPresentation presentation{log};
    RecordingPlatform platform{log};
    AcquiredListener listener;
    // A worker of its own starts each test with its own count of posted jobs.
    Worker worker;

    explicit ItemFixture(const char* inventory = kItemInventory, const char* tanks = kItemTanks) {
        game.LinkDatabases();
        game.profileDb.SetDocument(JsonOf("[{username: \"ann\", level: 1}]"));
        g_prototypeDb.SetDocument(JsonOf(kItemPrototypes));
        game.inventoryDb.SetDocument(JsonOf(inventory));
        game.tankDb.SetDocument(JsonOf(tanks));
        game.presentation = &presentation;
        game.platform = &platform;
        game.worker = &worker;
        game.RegisterListener(&listener);
        DomDbItem prototype;
        // The undo stack belongs to the process-wide game, so it is emptied here and the index set
        // to 0; tests can then expect exact counts.
        game.undostack.InitWith(&prototype, 0);
        GameSetNumber(game.undoindex, 0.0);
        // Opening comes last because the view's constructor looks up the tank, its items and their
        // prototypes in the databases filled above.
        Open(1);
    }
    // The game outlives the fixture, so each pointer to a member of the fixture has to be taken
    // back before the members are destroyed. The script numbers such as tutorialid are not touched
    // here; tests that change them set them to 0 themselves.
    ~ItemFixture() {
        game.UnregisterListener(&listener);
        // The selection refers to an inventory item, so it is cleared before the inventory is
        // reset.
        game.PointReference(game.selectedactor, nullptr);
        game.presentation = nullptr;
        game.platform = nullptr;
        game.worker = &g_worker;
        game.profileDb.Reset();
        game.inventoryDb.Reset();
        game.tankDb.Reset();
        g_prototypeDb.Reset();
        g_questDb.Reset();
        game.undostack.Clear();
        GameSetNumber(game.undoindex, 0.0);
        // The camera may still point at an actor, and the presentation deletes its view with all
        // actors right after this body.
        g_gameCamera = GameCamera();
    }
    // Opens the tank's view at once (as the worker's result would).
    void Open(int32_t id) { presentation.AttachTank(new ItemTankView(log, *game.tankDb.Find(uint32_t(id)))); }
    // Installs every queued tank result (the next frame's poll).
    void Poll() { game.PollWorker(); }
    ItemTankView* View() { return presentation.View(); }
    // Gives a reference into the database's own list. Adding or removing items can move that list,
    // so look the item up again after such a call.
    JsonValue& Item(int32_t id) { return *game.inventoryDb.Find(uint32_t(id)); }
    JsonValue& Tank(int32_t id) { return *game.tankDb.Find(uint32_t(id)); }
    // Blanks are dropped everywhere, also inside strings: [10, 12] becomes [10,12], and a name
    // with a space would lose it.
    std::string Json(const JsonValue* value) {
        String text;
        JsonValue::ToString(value, text);
        std::string out;
        for (uint32_t i = 0; i < text.Length(); ++i)   // compact: no blanks
            if (text.Data()[i] != ' ')
                out += text.Data()[i];
        return out;
    }
    std::string TankItems(int32_t id) { return Json(Tank(id).Find("items")); }
    // Gives the script's returned value as text; a script that returns nothing gives "<nil>",
    // which the tests compare against.
    std::string Run(const std::string& text) { return RunGameScript(game, text); }
};

}  // namespace gametest
