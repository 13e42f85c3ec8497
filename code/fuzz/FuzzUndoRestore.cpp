// Fuzz target: arbitrary JSON restored as a layout snapshot into the open tank of a small game.
// Afterwards every item stands in at most one tank's "items", and its "location" and "tank" say
// the same as those lists.
#include <cstdint>
#include <cstdlib>

#include "FuzzInputStream.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "game/GameInventory.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"

namespace {

const size_t kMaxInput = 16384;

JsonValue Parse(const char* text) {
    JsonValue value;
    const size_t length = std::strlen(text);
    if (!value.Parse(StreamOf(reinterpret_cast<const uint8_t*>(text), length)))
        std::abort();
    return value;
}

// Tank 1 (open) holds 10, 11 and the lamp 14 in its slot; tank 2 holds 20; 12 and 13 lie in
// the container.
void SetUp(Game& game) {
    game.LinkDatabases();
    game.profileDb.SetDocument(Parse("[{\"username\": \"fuzz\"}]"));
    g_prototypeDb.SetDocument(Parse("[{\"pid\": \"fish\", \"category\": \"population\"}, "
                                    "{\"pid\": \"lamp\", \"category\": \"hardware\"}]"));
    game.inventoryDb.SetDocument(Parse(
        "[{\"id\": 10, \"pid\": \"fish\", \"location\": \"tank\", \"tank\": 1, \"position\": {\"x\": 1}},"
        " {\"id\": 11, \"pid\": \"fish\", \"location\": \"tank\", \"tank\": 1},"
        " {\"id\": 12, \"pid\": \"fish\", \"location\": \"container\"},"
        " {\"id\": 13, \"pid\": \"lamp\", \"location\": \"container\"},"
        " {\"id\": 14, \"pid\": \"lamp\", \"location\": \"tank\", \"tank\": 1},"
        " {\"id\": 20, \"pid\": \"fish\", \"location\": \"tank\", \"tank\": 2}]"));
    game.tankDb.SetDocument(Parse(
        "[{\"id\": 1, \"dimensions\": {\"width\": 60, \"height\": 40, \"depth\": 30}, \"items\": [10, 11, 14],"
        " \"hardware\": {\"lampid\": 14}},"
        " {\"id\": 2, \"items\": [20]}]"));
}

// True when the item with this id agrees with the tanks' lists.
bool ItemAgrees(Game& game, int32_t id) {
    int32_t holder = 0, holders = 0;
    for (uint32_t t = 0; t < game.tankDb.Count(); ++t) {
        const JsonValue* tank = game.tankDb.ItemAt(int32_t(t));
        const JsonValue* items = tank->FindMember("items");
        if (items && GameItemsHold(*items, id)) {
            ++holders;
            JsonValue::GetInt(tank->FindMember("id"), holder);
        }
    }
    const JsonValue& item = *game.inventoryDb.Find(uint32_t(id));
    int32_t tank = 0;
    const bool inTank = GameItemLocationIs(item, "tank");
    if (holders > 1)
        return false;
    if (holders == 0)
        return !inTank;
    return inTank && JsonValue::GetInt(item.FindMember("tank"), tank) && tank == holder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput)
        return 0;
    static Worker* worker = new Worker;   // never started: results wait in its ring until polled
    static GameHeadlessPresentation* presentation = new GameHeadlessPresentation;
    Game& game = GameInstance();
    SetUp(game);
    game.presentation = presentation;
    game.worker = worker;
    presentation->AttachTank(presentation->NewTankView(*game.tankDb.Find(1)));

    JsonValue snapshot;
    if (!snapshot.Parse(StreamOf(data, size)))
        snapshot.Clear();
    game.RestoreLayout(snapshot);
    game.PollWorker();

    for (int32_t id : {10, 11, 12, 13, 14, 20})
        if (!ItemAgrees(game, id))
            std::abort();
    const JsonValue* hardware = game.tankDb.Find(1)->FindMember("hardware");
    int32_t lamp = 0;
    if (!hardware || !JsonValue::GetInt(hardware->FindMember("lampid"), lamp) ||
        game.tankDb.FindRecord(1)->hardware[1] != uint32_t(lamp))
        std::abort();   // the record's slot follows the data

    presentation->AttachTank(nullptr);
    game.presentation = nullptr;
    game.worker = &g_worker;
    game.inventoryDb.Reset();
    game.tankDb.Reset();
    game.profileDb.Reset();
    g_prototypeDb.Reset();
    return 0;
}
