// GameHeadlessPresentation: the headless tank view and its actors.
#include "game/GameHeadlessPresentation.h"

#include <cstdio>

#include "core/NumberFormat.h"

#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "script/DomValue.h"

namespace {

// The actor category of an item from its prototype's "category": 1 population, 2 vegetation,
// 3 decoration, 4 medication, 5 hardware, 0 anything else.
int32_t CategoryOf(const JsonValue& item) {
    String text;
    // The text must match a name exactly. The result is the name's index plus one, so "decoration"
    // at index 2 gives 3; the order of the names therefore fixes the category numbers, and
    // GameHeadlessActor::IsStatic relies on vegetation being 2.
    JsonValue::ToString(InventoryDb::PrototypeOfItem(item)->FindMember("category"), text);
    const char* const names[] = {"population", "vegetation", "decoration", "medication", "hardware"};
    for (int32_t i = 0; i < 5; ++i)
        if (text.EqualsCString(names[i]))
            return i + 1;
    return 0;
}

}  // namespace

// Writes the pose into the item's "position" object: the quaternion's w goes to "r" and its x, y,
// z to "i", "j", "k", so an unturned actor stores r 1 and the rest 0. The fixated flag is stored
// in the same object, as 1 or 0. Nothing is written when that object can't be had.
void GameHeadlessActor::StorePosition(JsonValue& item) {
    JsonValue* place = item.GetOrAddObject("position");
    if (!place)
        return;
    place->SetDoubleAt("x", double(position.x));
    place->SetDoubleAt("y", double(position.y));
    place->SetDoubleAt("z", double(position.z));
    place->SetDoubleAt("r", double(orientation.w));
    place->SetDoubleAt("i", double(orientation.x));
    place->SetDoubleAt("j", double(orientation.y));
    place->SetDoubleAt("k", double(orientation.z));
    place->SetIntAt("fixed", fixated ? 1 : 0);
}

GameHeadlessTankView::GameHeadlessTankView(const JsonValue& tank) {
    int32_t id = 0;
    // Without an integer "id" the view keeps tank id 0.
    if (JsonValue::GetInt(tank.Find("id"), id))
        tankId = id;
    width = float(JsonValue::GetDoubleOr(tank.Find("dimensions.width"), 0.0));
    height = float(JsonValue::GetDoubleOr(tank.Find("dimensions.height"), 0.0));
    depth = float(JsonValue::GetDoubleOr(tank.Find("dimensions.depth"), 0.0));
    const JsonValue* items = tank.Find("items");
    // A tank without an "items" array gets no actors, and elements that are not integers are
    // skipped.
    if (items && items->IsArray())
        for (uint32_t i = 0; i < items->ElementCount(); ++i) {
            int32_t itemId = 0;
            if (JsonValue::GetInt(items->GetElement(i), itemId))
                actors.Append(new GameHeadlessActor(itemId, CategoryOf(*g_gameDatabases.Inventory().Find(uint32_t(itemId)))));
        }
}

// The view owns its actors, including those handed over through AddActor.
GameHeadlessTankView::~GameHeadlessTankView() {
    for (GameActorView* actor : actors)
        delete actor;
}

GameActorView* GameHeadlessTankView::FindActor(int32_t itemId) {
    for (GameActorView* actor : actors)
        if (actor->ItemId() == itemId)
            return actor;
    return nullptr;
}

// Takes ownership on true; a null actor is refused. Ids are not checked for duplicates, and
// FindActor and RemoveActorById act on the first match only.
bool GameHeadlessTankView::AddActor(GameActorView* actor) {
    if (!actor)
        return false;
    actors.Append(actor);
    return true;
}

void GameHeadlessTankView::RemoveActorById(int32_t itemId) {
    for (uint32_t i = 0; i < actors.Count(); ++i)
        if (actors[i]->ItemId() == itemId) {
            // Pointers to this actor held elsewhere are invalid from here on.
            delete actors[i];
            actors.Erase(i, 1);
            return;
        }
}

// The new actor is not in the view yet: it belongs to the caller until AddActor takes it. Null
// when the item has no integer "id".
GameActorView* GameHeadlessTankView::CreateActor(const JsonValue& item) {
    int32_t itemId = 0;
    if (!JsonValue::GetInt(item.Find("id"), itemId))
        return nullptr;
    return new GameHeadlessActor(itemId, CategoryOf(item));
}

// Replaces whatever out held. "items" and "table" come from the live actors, so they include
// actors added since the view was built and current poses.
void GameHeadlessTankView::CollectState(JsonValue& out) {
    out.Clear();
    out.SetObject();
    JsonValue* items = out.AddMember("items");
    items->SetArray();
    for (GameActorView* actor : actors)
        items->AppendInt(actor->ItemId());
    JsonValue* table = out.AddMember("table");
    table->SetObject();
    for (GameActorView* actor : actors) {
        JsonValue entry;
        entry.SetObject();
        entry.SetIntAt("id", actor->ItemId());
        entry.SetStringAt("location", String("tank"));
        entry.SetIntAt("tank", tankId);
        actor->StorePosition(entry);
        // Keyed by the id in decimal: item 12 is stored under "12".
        table->AddMember(FormatInt(actor->ItemId()))->Assign(entry);
    }
    JsonValue* hardware = out.AddMember("hardware");
    // The view holds no hardware state, so this comes from the tank's database record; without an
    // object there, an empty one is written.
    const JsonValue* stored = g_gameDatabases.Tanks().Find(uint32_t(tankId))->FindMember("hardware");
    if (stored && stored->IsObject())
        hardware->Assign(*stored);
    else
        hardware->SetObject();
}

GameHeadlessPresentation::~GameHeadlessPresentation() { delete tank; }

void GameHeadlessPresentation::AttachTank(GameTankView* view) {
    // Attaching the view already shown must do nothing, or it would be deleted and then kept as a
    // dangling pointer.
    if (view == tank)
        return;
    // The presentation owns the attached view, so the former one dies here; a null view just
    // empties the screen.
    delete tank;
    tank = view;
}

// The view is only built here; the caller owns it until AttachTank.
GameTankView* GameHeadlessPresentation::NewTankView(JsonValue& tankObject) {
    return new GameHeadlessTankView(tankObject);
}

bool GameHeadlessPresentation::CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) {
    if (count < 1 || StringView(name).Differs("OnIncomingMessage"))
        return false;
    const String message = arguments[0]->ToString();
    // Written by length, so percent signs or zero bytes in the message print as they are.
    std::fwrite(message.Data(), 1, message.Length(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once, so the line is not held in the buffer when output goes to a pipe or file.
    std::fflush(stdout);
    return true;
}
