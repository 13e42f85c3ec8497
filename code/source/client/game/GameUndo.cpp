// Game: the open tank's layout undo: snapshots on `undostack` (element 0 the prototype), the
// cursor `undoindex`, and restoring a snapshot into the data and the view.
#include "core/NumberFormat.h"
#include "game/Game.h"
#include "game/GameBuiltinBodies.h"
#include "game/GameInventory.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "script/DomContext.h"
#include "script/DomDbItem.h"
#include "script/DomValues.h"
#include "sim/TankSim.h"

namespace {

// The hardware keys of a snapshot in the order they are written, with their slots.
struct HardwareKey {
    const char* name;
    uint32_t slot;
};
const HardwareKey kHardwareKeys[] = {
    {"airpumpid", kSlot_AirPump}, {"feederid", kSlot_Feeder}, {"filterid", kSlot_Filter},
    {"heaterid", kSlot_Heater},   {"lampid", kSlot_Lamp},     {"sensorid", kSlot_Sensor},
};

GameTankView* OpenTank(Game& game) { return game.presentation ? game.presentation->TankOnScreen() : nullptr; }

// The newest element's index: slot count - 1, 0 for an empty or uninitialised stack.
uint32_t Top(const DomArray& stack) { return stack.SlotCount() > 1 ? stack.SlotCount() - 1 : 0; }

// The cursor truncated and kept within 0..top.
uint32_t Cursor(Game& game) {
    const int64_t c = DomTruncate(game.undoindex.Value());
    const uint32_t top = Top(game.undostack);
    return c <= 0 ? 0 : c >= int64_t(top) ? top : uint32_t(c);
}

// A copy of the snapshot held by element i (nil for the prototype or a missing element).
JsonValue SnapshotAt(DomArray& stack, uint32_t i) {
    if (i == 0 || i >= stack.SlotCount())
        return JsonValue();
    DomValue* slot = stack.Slot(i);
    const JsonValue* json = slot->Domain() == DOM_DB_ITEM ? static_cast<DomDbItem*>(slot)->ReadJson() : nullptr;
    return json ? *json : JsonValue();
}

// The decimal name of an id in a snapshot's "table".
String TableKey(int32_t id) { return String(FormatInt(id)); }

// True when some member of the table names a tank other than this one.
bool TableNamesOtherTank(const JsonValue& table, int32_t tankId) {
    const JsonMemberMap* members = table.Members();
    if (!members)
        return false;
    for (const auto& member : *members) {
        int32_t tank = 0;
        if (JsonValue::GetInt(member.value.FindMember("tank"), tank) && tank != tankId)
            return true;
    }
    return false;
}

// Takes the item's id out of the "items" of a tank other than this one that its data names.
void LeaveOtherTank(Game& game, const JsonValue& item, int32_t itemId, int32_t tankId) {
    int32_t other = 0;
    if (!GameItemLocationIs(item, "tank") || !JsonValue::GetInt(item.FindMember("tank"), other) || other == tankId)
        return;
    if (game.tankDb.Contains(uint32_t(other)))
        GameRemoveFirstId(*game.tankDb.Find(uint32_t(other))->GetMutable("items"), itemId);
}

}  // namespace

void Game::UndoCollectState(JsonValue& out) {
    out.Clear();
    if (GameTankView* view = OpenTank(*this))
        view->CollectState(out);
}

void Game::UndoPush(const JsonValue& snapshot) {
    DomDbItem item(snapshot);
    if (undostack.SlotCount() == 0) {   // before set-up: give the stack its prototype first
        DomDbItem prototype;
        undostack.InitWith(&prototype, 0);
    }
    const uint32_t c = Cursor(*this);
    if (c < Top(undostack))
        undostack.Resize(c < 2 ? 1 : c);
    undostack.Append(&item);
    GameSetNumber(undoindex, double(Top(undostack)));
}

void Game::UndoBackward() {
    uint32_t c = Cursor(*this);
    if (c == 0)
        return;   // nothing before the first entry
    if (c == Top(undostack)) {
        JsonValue live;
        UndoCollectState(live);
        UndoPush(live);
        c = Cursor(*this);
    }
    --c;
    GameSetNumber(undoindex, double(c));
    RestoreLayout(SnapshotAt(undostack, c));
}

void Game::UndoForward() {
    uint32_t c = Cursor(*this);
    if (c >= Top(undostack))
        return;   // nothing undone
    ++c;
    GameSetNumber(undoindex, double(c));
    RestoreLayout(SnapshotAt(undostack, c));
    if (c == Top(undostack)) {   // back at the live layout captured by the first undo: drop it
        --c;
        GameSetNumber(undoindex, double(c));
        undostack.Resize(c + 1);
    }
}

void Game::RestoreLayout(const JsonValue& snapshot) {
    const JsonValue* hardware = snapshot.FindMember("hardware");
    const JsonValue* items = snapshot.FindMember("items");
    const JsonValue* table = snapshot.FindMember("table");
    if (!hardware || !hardware->IsObject() || !items || !items->IsArray() || !table || !table->IsObject() ||
        table->ElementCount() != items->ElementCount())
        return;
    GameTankView* view = OpenTank(*this);
    if (!view)
        return;
    const int32_t tankId = view->TankId();
    if (!tankDb.Contains(uint32_t(tankId)) || !tankDb.Find(uint32_t(tankId))->IsObject())
        return;
    if (TableNamesOtherTank(*table, tankId))
        return;   // taken in another tank
    view->Freeze();

    const JsonValue current = *tankDb.Find(uint32_t(tankId))->Get("items");

    // Items of the snapshot.
    JsonValue restored;
    restored.SetArray();
    for (uint32_t i = 0; i < items->ElementCount(); ++i) {
        const JsonValue* element = items->GetElement(i);
        const int32_t id = element->IsNumber() ? GameTruncateJsonInt(element) : 0;
        if (!inventoryDb.Contains(uint32_t(id)))
            continue;
        JsonValue* item = inventoryDb.Find(uint32_t(id));
        LeaveOtherTank(*this, *item, id, tankId);
        const JsonValue* member = table->FindMember(TableKey(id));
        if (member && GameTruncateJsonInt(member->FindMember("id")) == id && !GameItemsHold(restored, id)) {
            restored.AppendInt(id);
            item->Merge(*member);
            // The id and the place stay the item's and this tank's, whatever the member says.
            item->SetIntAt("id", id);
            item->SetStringAt("location", String("tank"));
            item->SetIntAt("tank", tankId);
        } else if (!GameItemsHold(restored, id)) {
            GameSendToContainer(*item);
        }
    }

    // Items leaving the tank: every one the restored list lacks (not only those the table lacks,
    // so that no item stays "in" the tank without standing in its "items").
    for (uint32_t i = 0; i < current.ElementCount(); ++i) {
        const int32_t id = GameTruncateJsonInt(current.GetElement(i));
        if (!GameItemsHold(restored, id) && inventoryDb.Contains(uint32_t(id)))
            GameSendToContainer(*inventoryDb.Find(uint32_t(id)));
    }

    // Hardware, in the data and in the tank's record (whose next step writes its slots back).
    JsonValue slots;
    slots.SetObject();
    TankSim* record = tankDb.FindRecord(uint32_t(tankId));
    for (const HardwareKey& key : kHardwareKeys) {
        int32_t id = 0;
        if (!JsonValue::GetInt(hardware->FindMember(key.name), id) || !inventoryDb.Contains(uint32_t(id)))
            id = 0;
        slots.SetIntAt(key.name, id);
        if (record)
            record->hardware[key.slot] = uint32_t(id);
    }
    JsonValue* tank = tankDb.Find(uint32_t(tankId));
    tank->AddMember("hardware")->Assign(slots);
    tank->AddMember("items")->Assign(restored);

    SwitchToTank(tankId, false);
    CloseInfoControl();
}

DomValue* GameBuiltinUndoCollectState(GameCall& call) {
    JsonValue snapshot;
    call.game.UndoCollectState(snapshot);
    if (snapshot.IsNil())
        return &gDomNil;
    return call.context.NewDbItem(snapshot);
}

DomValue* GameBuiltinUndoBackward(GameCall& call) {
    call.game.UndoBackward();
    return &gDomNil;
}

DomValue* GameBuiltinUndoForward(GameCall& call) {
    call.game.UndoForward();
    return &gDomNil;
}

DomValue* GameBuiltinUndoRestoreState(GameCall& call) {
    const JsonValue* json = call.argc >= 2 ? GameArgumentJson(call.Argument(1)) : nullptr;
    const JsonValue state = json ? *json : JsonValue();
    call.game.RestoreLayout(state);
    return &gDomNil;
}
