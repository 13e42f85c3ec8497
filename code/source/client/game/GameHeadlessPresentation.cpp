// GameHeadlessPresentation: the headless tank view and its actors.
#include "game/GameHeadlessPresentation.h"

#include <cstdio>

#include "script/DomValue.h"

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
    if (JsonValue::GetInt(tank.Find("id"), id))
        tankId = id;
    width = float(JsonValue::GetDoubleOr(tank.Find("dimensions.width"), 0.0));
    height = float(JsonValue::GetDoubleOr(tank.Find("dimensions.height"), 0.0));
    depth = float(JsonValue::GetDoubleOr(tank.Find("dimensions.depth"), 0.0));
    const JsonValue* items = tank.Find("items");
    if (items && items->IsArray())
        for (uint32_t i = 0; i < items->ElementCount(); ++i) {
            int32_t itemId = 0;
            if (JsonValue::GetInt(items->GetElement(i), itemId))
                actors.Append(new GameHeadlessActor(itemId, 0));
        }
}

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

bool GameHeadlessTankView::AddActor(GameActorView* actor) {
    if (!actor)
        return false;
    actors.Append(actor);
    return true;
}

void GameHeadlessTankView::RemoveActorById(int32_t itemId) {
    for (uint32_t i = 0; i < actors.Count(); ++i)
        if (actors[i]->ItemId() == itemId) {
            delete actors[i];
            actors.Erase(i, 1);
            return;
        }
}

GameActorView* GameHeadlessTankView::CreateActor(const JsonValue& item) {
    int32_t itemId = 0;
    if (!JsonValue::GetInt(item.Find("id"), itemId))
        return nullptr;
    return new GameHeadlessActor(itemId, 0);
}

void GameHeadlessTankView::CollectState(JsonValue& out) {
    out.Clear();
    out.SetObject();
    JsonValue* items = out.AddMember("items");
    items->SetArray();
    for (GameActorView* actor : actors)
        items->AppendInt(actor->ItemId());
    out.AddMember("table")->SetObject();
    out.AddMember("hardware")->SetObject();
}

GameHeadlessPresentation::~GameHeadlessPresentation() { delete tank; }

void GameHeadlessPresentation::AttachTank(GameTankView* view) {
    if (view == tank)
        return;
    delete tank;
    tank = view;
}

GameTankView* GameHeadlessPresentation::NewTankView(JsonValue& tankObject) {
    return new GameHeadlessTankView(tankObject);
}

bool GameHeadlessPresentation::CallOverlayFunction(StringView name, DomValue* const* arguments, uint32_t count) {
    if (count < 1 || StringView(name).Differs("OnIncomingMessage"))
        return false;
    const String message = arguments[0]->ToString();
    std::fwrite(message.Data(), 1, message.Length(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return true;
}
