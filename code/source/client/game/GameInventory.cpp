// Game: the player's possessions: tanks, item ids, moves between the container and the open tank,
// removal, selection, hatching and switching the tank shown.
#include <cmath>

#include "core/Log.h"
#include "core/NumberFormat.h"
#include "game/Game.h"
#include "game/GameActorView.h"
#include "game/GameBuiltinBodies.h"
#include "game/GameCamera.h"
#include "game/GameInventory.h"
#include "game/GamePlatform.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "game/Worker.h"
#include "scene/geo/Segment.h"
#include "script/DomDbItem.h"
#include "script/DomDbPlace.h"
#include "script/DomValues.h"
#include "sim/SimTank.h"

namespace {

// Used in HatchFish as a factor inside the exponent, not as the base; std::exp supplies the base.
const double kEuler = 2.71828182845904523536;

// text + id in decimal + tail, logged at the error level.
void LogIdError(const char* text, int32_t id, const char* tail) {
    String line(text);
    line.AppendCString(FormatInt(id));
    line.AppendCString(tail);
    LogMessage(kLogError, std::move(line));
}

// Null both without a presentation and with no tank shown, so callers test one pointer. Ask again
// after anything that raises a quest event, because the view may have changed by then.
GameTankView* OpenTank(Game& game) { return game.presentation ? game.presentation->TankOnScreen() : nullptr; }

// The actor an operation made for the item, when the open tank still has it after the quest event:
// a quest may have removed the item, or closed the tank, which destroyed the actor.
GameActorView* ActorAfterEvent(Game& game, GameActorView* actor, int32_t itemId) {
    // The old pointer is only compared, never followed, since the actor may already be destroyed.
    // Looking it up by id and matching the address shows that it still lives in the open tank.
    if (!actor)
        return nullptr;
    GameTankView* view = OpenTank(game);
    return view && view->FindActor(itemId) == actor ? actor : nullptr;
}

// Bubbles for an actor entering or leaving: one per 12 units of its box, radii 0.0625 to 0.25.
void EmitMoveBubbles(GameActorView& actor) {
    const float volume = BoxVolume(actor.Bounds());
    // Rounding up gives even a tiny box one bubble: a volume of 30 gives ceil(2.5) = 3, while an
    // empty box gives none.
    actor.EmitBubbles(uint32_t(std::ceil(volume / 12.0f)), 0.0625f, 0.25f);
}

// The tank an item lies in by its data ("location" "tank" and a readable "tank" the tanks
// database holds), else null.
JsonValue* TankOfItem(Game& game, const JsonValue& item, int32_t& tankId) {
    // tankId may already be written when the result is null, so callers read it only together with
    // a non-null tank.
    if (!GameItemLocationIs(item, "tank") || !JsonValue::GetInt(item.FindMember("tank"), tankId))
        return nullptr;
    if (!game.tankDb.Contains(uint32_t(tankId)))
        return nullptr;
    return game.tankDb.Find(uint32_t(tankId));
}

// A plain function, because the hook stores a function pointer and an untyped context; the context
// is the Game that GameSetTankHooks put there.
void GameMoveToContainerHook(void* context, int32_t itemId) {
    static_cast<Game*>(context)->MoveToContainer(itemId, true);
}

}  // namespace

int32_t GameTruncateJsonInt(const JsonValue* value) {
    return GameTruncateInt(JsonValue::GetDoubleOr(value, 0.0));
}

Quat GameNormalize(const Quat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written as a negated comparison so that a NaN length, like a zero one, returns the input
    // instead of dividing by it. {0, 0, 0, 2} has length 2 and becomes {0, 0, 0, 1}.
    if (!(length > 0.0f))
        return q;
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

const JsonValue* GameArgumentJson(DomValue* argument) {
    DomValue* value = argument ? argument->ValueOf() : nullptr;
    // The domain check is what makes the cast below valid. The result points at the argument's own
    // JSON, so callers that go on to change a database copy it first.
    if (!value || (value->Domain() != DOM_DB_ITEM && value->Domain() != DOM_DB_ITEM_REF))
        return nullptr;
    return static_cast<DomDbJson*>(value)->ReadJson();
}

float BoxVolume(const Box3& box) {
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    // Tested per axis because two reversed axes would otherwise multiply to a positive volume:
    // extents -2, -3 and 4 give 24. The negated form also catches NaN.
    if (!(box.max.x >= box.min.x) || !(box.max.y >= box.min.y) || !(box.max.z >= box.min.z))
        return 0.0f;
    return dx * dy * dz;
}

bool GameItemLocationIs(const JsonValue& item, const char* location) {
    String text;
    return JsonValue::ToString(item.FindMember("location"), text) && text.EqualsCString(location);
}

void GameRemoveFirstId(JsonValue& items, int32_t id) {
    if (!items.IsArray())
        return;
    for (uint32_t i = 0; i < items.ElementCount(); ++i) {
        int32_t element = 0;
        if (JsonValue::GetInt(items.GetElement(i), element) && element == id) {
            // Stops after one removal, so later duplicates stay: removing 5 from [5, 7, 5] leaves
            // [7, 5].
            items.RemoveElement(i);
            return;
        }
    }
}

// Does not test for an array itself; MoveItemToTank makes sure the list is one before asking.
bool GameItemsHold(const JsonValue& items, int32_t id) {
    for (uint32_t i = 0; i < items.ElementCount(); ++i) {
        int32_t element = 0;
        if (JsonValue::GetInt(items.GetElement(i), element) && element == id)
            return true;
    }
    return false;
}

// Changes only the item's own record. Taking the id out of the tank's "items" list and removing
// the actor are left to the caller, as MoveToContainer does.
void GameSendToContainer(JsonValue& item) {
    item.SetStringAt("location", String("container"));
    item.RemoveMember("tank");
    item.RemoveMember("position");
}

// The hook keeps a plain pointer to the game, so call this with null before that game is
// destroyed.
void GameSetTankHooks(Game* game) {
    if (game) {
        g_simTankHooks.moveToContainer = GameMoveToContainerHook;
        g_simTankHooks.context = game;
    } else {
        g_simTankHooks = SimTankHooks();
    }
}

void GameRemoveActor(Game& game, GameTankView& view, int32_t itemId) {
    // The interaction lets the actor go with the tank (its references to an actor the view owns
    // outright would dangle), and so does the camera's plain pointer.
    if (GameActorView* actor = view.FindActor(itemId)) {
        if (game.presentation) {
            // A selected item takes its panel and the name shown at its place along.
            if (g_selectedactor == actor)
                game.CloseInfoControl();
            if (g_hotactor == actor)
                g_hotactor = nullptr;
            if (g_activeactor == actor)
                g_activeactor = nullptr;
            if (g_activeactorR == actor)
                g_activeactorR = nullptr;
        }
        // Outside the presentation check because the camera's pointer has to be cleared with or
        // without one.
        if (g_gameCamera.focusActor == actor)
            g_gameCamera.focusActor = nullptr;
    }
    // Comes last, so that the comparisons and CloseInfoControl above still work with a live actor.
    view.RemoveActorById(itemId);
}

// Looks the record up again by the selected actor's item id. Needed after an item is added to or
// removed from inventoryDb, since that may move the record selectedactor points at. With no actor
// selected the reference is left alone.
void Game::RepointSelectedActor() {
    GameActorView* selected = presentation ? g_selectedactor.Get() : nullptr;
    if (selected)
        PointReference(selectedactor, inventoryDb.Find(uint32_t(selected->ItemId())));
}

void Game::AddTankItem(const JsonValue& tank) {
    int32_t id = 0;
    if (!JsonValue::GetInt(tank.Find("id"), id))
        return;
    if (tankDb.Contains(uint32_t(id))) {
        LogIdError("Tank with id ", id, "already exists.");
        return;
    }
    tankDb.AddTank(tank);
    // Sent after the record is stored, so a receiver can already find the tank by its id.
    NotifyTankAcquired(id);
}

// A null result does not mean failure: an item stored in the container or in a tank that is not
// open has no actor either. The item must not be a reference into inventoryDb, which grows here;
// callers pass a copy.
GameActorView* Game::AddInventoryItem(const JsonValue& item) {
    int32_t id = 0;
    if (!JsonValue::GetInt(item.Find("id"), id))
        return nullptr;
    if (inventoryDb.Contains(uint32_t(id))) {
        LogIdError("Item with id ", id, "already exists.");
        return nullptr;
    }
    GameActorView* actor = nullptr;
    int32_t tankId = 0;
    JsonValue* tank = TankOfItem(*this, item, tankId);
    JsonValue* items = tank ? tank->GetMutable("items") : nullptr;
    if (items && items->IsArray()) {
        GameTankView* view = OpenTank(*this);
        // Only the tank on screen has actors. For another tank the data alone is updated.
        if (view && view->TankId() == tankId) {
            actor = view->CreateActor(item);
            if (!actor)
                LogIdError("Could not create actor for item with id ", id, ".");
            else if (!view->AddActor(actor)) {
                delete actor;   // refused: the view did not take it over
                actor = nullptr;
            }
        }
        // The id is listed even when no actor could be made, so the tank's list and the stored
        // item still agree.
        items->AppendInt(id);
    }
    inventoryDb.AddItem(item);
    RepointSelectedActor();
    questEvents.OnInventoryChange();
    return ActorAfterEvent(*this, actor, id);
}

// "idcounter" holds the next free id. A profile without one hands out 10000 and stores 10001.
// Without a current profile the result is 0 and nothing is counted.
int32_t Game::NewItemId() {
    JsonValue* profile = CurrentProfile();
    if (!profile)
        return 0;
    int32_t id = 10000;
    if (!JsonValue::GetInt(profile->FindMember("idcounter"), id))
        id = 10000;
    // Added as unsigned because signed overflow is undefined; 2147483647 wraps to the lowest
    // negative value instead.
    profile->SetIntAt("idcounter", int32_t(uint32_t(id) + 1u));
    return id;
}

// The second parameter is unnamed and has no effect. The tank's list, the item's record and the
// actor are all settled before the quest event is raised, so quests see the finished move.
void Game::MoveToContainer(int32_t itemId, bool) {
    if (!inventoryDb.Contains(uint32_t(itemId))) {
        LogIdError("Could not move non-existing item with id ", itemId, " to container.");
        return;
    }
    JsonValue* item = inventoryDb.Find(uint32_t(itemId));
    if (GameItemLocationIs(*item, "container")) {
        LogIdError("Item with id ", itemId, " already is in the container.");
        return;
    }
    int32_t tankId = 0;
    JsonValue* tank = TankOfItem(*this, *item, tankId);
    // An item that is neither in the container nor in a known tank is left unchanged, without a
    // log entry.
    if (!tank)
        return;
    GameRemoveFirstId(*tank->GetMutable("items"), itemId);
    item = inventoryDb.Find(uint32_t(itemId));
    GameSendToContainer(*item);
    if (GameTankView* view = OpenTank(*this))
        if (GameActorView* actor = view->FindActor(itemId)) {
            // The bubbles are sized from the actor's bounds, so they must come before the actor is
            // removed.
            EmitMoveBubbles(*actor);
            GameRemoveActor(*this, *view, itemId);
        }
    questEvents.OnInventoryChange();
}

// The tank's list gets the id and the item its new place only after the view has accepted the
// actor, so a refusal leaves the item where it was. Null can also follow a move that worked, when
// the quest event removed the item or closed the tank.
GameActorView* Game::MoveItemToTank(int32_t itemId) {
    if (!inventoryDb.Contains(uint32_t(itemId))) {
        LogIdError("Could not move non-existing item with id ", itemId, " to tank.");
        return nullptr;
    }
    JsonValue* item = inventoryDb.Find(uint32_t(itemId));
    if (GameItemLocationIs(*item, "tank")) {
        LogIdError("Item with id ", itemId, " already is in a tank.");
        return nullptr;
    }
    GameTankView* view = OpenTank(*this);
    if (item->IsNil() || !view)
        return nullptr;
    const int32_t tankId = view->TankId();
    if (!tankDb.Contains(uint32_t(tankId)))
        return nullptr;   // never give the shared nil an "items"
    JsonValue* tank = tankDb.Find(uint32_t(tankId));
    if (!tank->IsObject())
        return nullptr;
    const JsonValue* listed = tank->FindMember("items");
    if (!listed || !listed->IsArray())   // a list of another kind could not take the id
        tank->AddMember("items")->SetArray();
    // Catches a list that still holds the id although the item's record says otherwise. A second
    // entry would outlive a later removal, since GameRemoveFirstId takes out only one.
    if (GameItemsHold(*tank->FindMember("items"), itemId)) {
        LogIdError("Error: Item with id ", itemId, " already exists in current tank.");
        return nullptr;
    }
    GameActorView* actor = view->CreateActor(*item);
    if (!actor)
        return nullptr;
    // Until the view accepts the actor it belongs to this function, which must delete it on
    // refusal; afterwards the view owns it.
    if (!view->AddActor(actor)) {
        delete actor;
        return nullptr;
    }
    EmitMoveBubbles(*actor);
    if (actor->HasAspect("AspectMovementFish")) {
        // The middle of the tank at the water surface: x runs from the centre, y from 0 to the
        // depth, z upwards.
        const Vec3 position = {0.0f, view->Depth() * 0.5f, view->Height()};
        const float r = std::sqrt(26.0f);
        // r is the length of (5, 0, -1), as 25 + 1 = 26, so the heading has unit length. It points
        // sideways and about 11 degrees downwards.
        const Vec3 heading = {5.0f / r, 0.0f, -1.0f / r};
        Quat q = GameNormalize(Quat::FromCrossDot(actor->ForwardAxis(), heading));
        // Adding 1 to w of a unit quaternion and normalising again halves its angle, which turns
        // cross and dot into a rotation. For a quarter turn, a cross of length 1 and dot 0 become
        // 1 and 1, then 0.707 and 0.707.
        q.w += 1.0f;
        actor->SetPose(position, GameNormalize(q));
        actor->SetVelocity({0.0f, 0.0f, -100.0f});
        int32_t columns = 0, rows = 0;
        view->WaterFieldCells(columns, rows);
        const float w = float(columns), width = view->Width();
        // Integer division keeps the centre on a whole cell: 65 columns give 32.
        const float cx = float(columns / 2), cy = float(rows / 2);
        // Sizes of 8, 4, 2 and 1 tank units are converted to field cells by w / width: in a tank
        // 100 wide with 50 columns, 8 units are 4 cells.
        view->AddRipple(cx - 2.0f, cy - 2.0f, 8.0f * w / width, 0.5f);
        view->AddRipple(cx + 2.0f, cy - 2.0f, 4.0f * w / width, 0.5f);
        view->AddRipple(cx - 1.0f, cy + 1.0f, 2.0f * w / width, 0.5f);
        view->AddRipple(cx + 1.0f, cy + 1.0f, w / width, 0.5f);
        if (platform)
            platform->PlaySound("splash");
    }
    tankDb.Find(uint32_t(tankId))->AddMember("items")->AppendInt(itemId);
    item = inventoryDb.Find(uint32_t(itemId));
    item->SetIntAt("tank", tankId);
    item->SetStringAt("location", String("tank"));
    questEvents.OnInventoryChange();
    return ActorAfterEvent(*this, actor, itemId);
}

void Game::MoveToTank(int32_t itemId, bool drag) {
    GameTankView* view = OpenTank(*this);
    if (!view)
        return;
    // Taken before the move, so that undoing brings back the layout without the item. It is then
    // handed to the drag, pushed as an undo step, or dropped when no place is found.
    JsonValue snapshot;
    UndoCollectState(snapshot);
    GameActorView* actor = MoveItemToTank(itemId);
    view = OpenTank(*this);   // a quest event may have changed the view
    // The order of the tests matters: Category() is called only once FindActor has confirmed that
    // the actor still exists. A non-null view also means that presentation is set.
    if (drag && actor && view && view->FindActor(itemId) == actor && actor != view->BackDecoration() &&
        actor != view->GroundDecoration() && actor->Category() != 1 && presentation->LeftButtonHeld()) {
        Vec3 origin = {0.0f, 0.0f, 0.0f}, direction = {0.0f, 0.0f, 0.0f};
        HitFraction hit = {0.0f, 0.0f};
        if (presentation->PickRay(1000.0f, origin, direction))
            hit = IntersectSegmentPlane(Segment{direction, origin}, 0.0f, view->PlacementPlane());
        if (hit.IsHit()) {   // a ray that misses the plane starts no drag
            actor->Deactivate();
            actor->Held() = true;
            GameViewState& hud = presentation->ViewState();
            g_selectedactor = actor;
            g_activeactor = actor;
            // The hit is kept as an undivided fraction. A numerator of 3 over a denominator of -12
            // gives t = 0.25, a quarter of the way along the direction vector.
            const float t = hit.numerator / std::fabs(hit.denominator);
            const Vec3 position = origin + direction * t;
            actor->SetPose(position, actor->Orientation());
            // Read after SetPose, so the drag is measured from the point under the mouse and not
            // from where the actor was created.
            g_draganchor = actor->Position();
            hud.dragStartOrientation = actor->Orientation();
            g_dragoffset = {0.0f, 0.0f, 0.0f};
            g_mousebutton_mode = 1;
            g_mousemove_mode = 1;
            // The drag takes over the snapshot; this path returns without pushing an undo step or
            // running the automatic placement below.
            g_undosnapshot = std::move(snapshot);
            return;
        }
    }
    // Put in without a drag (a double click in the container): an item that came without a place
    // lands where a drop of it would, by its placement rule, not at the tank's origin; with no free
    // place anywhere it goes back to the container and the layout stays as it was. Fish enter from
    // the surface.
    if (actor && view && view->FindActor(itemId) == actor && actor != view->BackDecoration() &&
        actor != view->GroundDecoration() && actor->Category() != 1 && !view->PlaceAsDropped(actor)) {
        // Returns before UndoPush, so a placement that failed leaves no undo step behind.
        MoveToContainer(itemId, true);
        return;
    }
    UndoPush(snapshot);
}

// The tank's list and the actor are cleared first and the record goes last, because TankOfItem
// needs the record to find the tank.
void Game::RemoveFromInventory(int32_t itemId) {
    if (!inventoryDb.Contains(uint32_t(itemId))) {
        LogIdError("Could not remove non-existing item with id ", itemId, ".");
        return;
    }
    int32_t tankId = 0;
    if (JsonValue* tank = TankOfItem(*this, *inventoryDb.Find(uint32_t(itemId)), tankId)) {
        GameRemoveFirstId(*tank->GetMutable("items"), itemId);
        if (GameTankView* view = OpenTank(*this))
            GameRemoveActor(*this, *view, itemId);
    }
    inventoryDb.Remove(uint32_t(itemId));
    RepointSelectedActor();
    questEvents.OnInventoryChange();
}

// Keeps two selections in step: the view's actor in g_selectedactor and the item's record in
// selectedactor. A null actor clears both. With notify the overlay script is asked to open the
// info panel; without it only the context status is shown.
void Game::SetSelectedActor(GameActorView* actor, bool notify) {
    if (presentation) {
        GameViewState& hud = presentation->ViewState();
        g_selectedactor = actor;
        hud.selectionHighlightTime = 0.0f;
    }
    if (!actor) {
        PointReference(selectedactor, nullptr);
        return;
    }
    const int32_t itemId = actor->ItemId();
    PointReference(selectedactor, inventoryDb.Find(uint32_t(itemId)));
    if (notify) {
        if (presentation) {
            DomDbItemRef item{nullptr};
            item.PointAt(DomDbPlace::NewHostRoot(inventoryDb.Find(uint32_t(itemId))));
            DomValue* arguments[2] = {&item, DomBoolValue(true)};
            presentation->CallOverlayFunction("OnOpenInfoControl", arguments, 2);
        }
    } else {
        DisplayContextStatus(itemId);
    }
}

GameActorView* Game::HatchFish(const JsonValue& parent) {
    const int32_t parentId = GameTruncateJsonInt(parent.FindMember("id"));
    const JsonValue* prototype = inventoryDb.PrototypeOf(uint32_t(parentId));
    const double hatchTime = JsonValue::GetDoubleOr(prototype->Find("physio.hatch_time"), 0.0);
    const double hatchLength = JsonValue::GetDoubleOr(prototype->Find("physio.hatch_length"), 0.0);
    const double growthT50 = JsonValue::GetDoubleOr(prototype->Find("physio.growth_t50"), 0.0);
    const double adultLength = JsonValue::GetDoubleOr(prototype->Find("physio.adult_length"), 0.0);
    // Negated comparisons reject NaN as well as zero and negative values, which keeps both
    // divisions below valid.
    if (!(hatchTime > 0.0) || !(hatchLength > 0.0) || !(growthT50 > 0.0) || !(adultLength > 0.0))
        return nullptr;
    // The length ratio is raised to a power that grows with the hatch time. Lengths 1 and 10,
    // hatch_time 24 and growth_t50 10 give the exponent exp(0.272) = 1.31 and the age 0.1^1.31,
    // about 0.049. A hatch length above the adult length gives a result above 1, which can
    // overflow to infinity.
    const double age = std::pow(hatchLength / adultLength, std::exp(kEuler * hatchTime / (24.0 * growthT50)));
    if (!std::isfinite(age))
        return nullptr;   // never store an age the save file cannot hold
    // The copy keeps the parent's other members, including its location and tank, so the young one
    // appears beside it. It also protects against the parent's record moving when the item is
    // added.
    JsonValue young(parent);
    // Drawn only after the checks above, so a refused hatching uses up no id.
    young.SetIntAt("id", NewItemId());
    young.SetDoubleAt("age", age);
    young.RemoveMember("sim");
    // Raised before the item is stored and with a pointer to the copy, so changes made to it here
    // still reach the inventory.
    questEvents.OnItemSpawned(&young);
    return AddInventoryItem(young);
}

// True means only that the request or the finished view was posted, not that the tank is already
// shown. Without viaWorker the view is built here and passed on through the worker's result path.
bool Game::SwitchToTank(int32_t tankId, bool viaWorker) {
    if (!tankDb.Contains(uint32_t(tankId)))
        return false;
    if (viaWorker)
        return PostOpenTank(tankId) != 0;
    if (!presentation || !worker)
        return false;
    GameTankView* view = presentation->NewTankView(*tankDb.Find(uint32_t(tankId)));
    if (!view)
        return false;
    worker->PostTankResult(view);
    return true;
}

// Built-ins. A call without an argument after the game does nothing.

DomValue* GameBuiltinAddTank(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    if (const JsonValue* tank = GameArgumentJson(call.Argument(1))) {
        // Copied because the argument may refer to a record in tankDb, which AddTankItem extends.
        const JsonValue copy(*tank);
        call.game.AddTankItem(copy);
    }
    return &gDomNil;
}

DomValue* GameBuiltinMoveToContainer(GameCall& call) {
    call.game.MoveToContainer(int32_t(call.integer), true);
    return &gDomNil;
}

DomValue* GameBuiltinMoveToTank(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const int32_t id = GameTruncateInt(call.Argument(1)->ToNumber());
    // A missing third argument counts as no drag.
    call.game.MoveToTank(id, call.argc >= 3 && call.Argument(2)->ToBool());
    return &gDomNil;
}

DomValue* GameBuiltinNewItemId(GameCall& call) {
    return call.context.NewNumber(float(call.game.NewItemId()));
}

DomValue* GameBuiltinNotifyAddToInventory(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    int32_t lastId = 0;
    for (uint32_t i = 1; i < call.argc; ++i) {
        const JsonValue* json = GameArgumentJson(call.Argument(i));
        const JsonValue item = json ? *json : JsonValue();   // a copy: the list may move under it
        call.game.AddInventoryItem(item);
        lastId = 0;
        if (!JsonValue::GetInt(item.Find("id"), lastId))
            lastId = 0;
    }
    // One notice for the whole call, with the last argument's id and the number of arguments:
    // items 5, 6 and 7 report id 7 and count 3. The id is 0 when the last argument has none.
    call.game.NotifyItemAcquired(lastId, call.argc - 1);
    return &gDomNil;
}

// Only tells the quests; it takes nothing out of the inventory. An argument that is no database
// item is reported as an empty value, and a missing count as 0.
DomValue* GameBuiltinNotifyRemoveFromInventory(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const JsonValue* json = GameArgumentJson(call.Argument(1));
    const JsonValue item = json ? *json : JsonValue();
    const double count = call.argc >= 3 ? call.Argument(2)->ToNumber() : 0.0;
    call.game.questEvents.OnItemRemoved(item, count);
    return &gDomNil;
}

DomValue* GameBuiltinRemoveFromInventory(GameCall& call) {
    call.game.RemoveFromInventory(int32_t(call.integer));
    return &gDomNil;
}

DomValue* GameBuiltinSelectActor(GameCall& call) {
    if (call.argc < 2)
        return &gDomNil;
    const int32_t id = GameTruncateInt(call.Argument(1)->ToNumber());
    GameTankView* view = OpenTank(call.game);
    // Id 0, no open tank and an item without an actor there all end in null, which closes the info
    // panel instead of selecting.
    GameActorView* actor = id != 0 && view ? view->FindActor(id) : nullptr;
    if (actor)
        call.game.SetSelectedActor(actor, call.argc >= 3 && call.Argument(2)->ToBool());
    else
        call.game.CloseInfoControl();
    return &gDomNil;
}

DomValue* GameBuiltinSwitchToTank(GameCall& call) {
    // Goes through the worker, and the script is not told whether the request was accepted.
    call.game.SwitchToTank(int32_t(call.integer), true);
    return &gDomNil;
}
