// Links to the game's databases and the profile clock as the model reads them.
#include "gamedb/GameDatabases.h"

GameDatabases g_gameDatabases;

namespace {
// Stand-ins for unlinked databases; nothing is ever loaded into them.
InventoryDb& EmptyInventory() {
    static InventoryDb empty;
    return empty;
}
GameDb& EmptyTanks() {
    static GameDb empty(nullptr, nullptr);
    return empty;
}
}  // namespace

InventoryDb& GameDatabases::Inventory() const {
    return inventory ? *inventory : EmptyInventory();
}

GameDb& GameDatabases::Tanks() const {
    return tanks ? *tanks : EmptyTanks();
}

const JsonValue& GameDatabases::Profile() const {
    if (profiles)
        return *static_cast<const GameDb*>(profiles)->ItemAt(0);
    return profile ? *profile : gJsonSharedNil;
}

int32_t GameDatabases::ClockSeconds() const {
    int32_t seconds = 0;
    JsonValue::GetInt(Profile().Find("time.seconds"), seconds);
    return seconds;
}

double GameDatabases::ClockTime() const {
    const JsonValue& profile_ = Profile();
    return JsonValue::GetDoubleOr(profile_.Find("time.seconds"), 0.0) +
           JsonValue::GetDoubleOr(profile_.Find("time.microseconds"), 0.0) / 1000000.0;
}
