// Fuzz target for the tank model over game documents: a JSON object whose "prototypes", "inventory"
// and "tanks" lists and "profile" go into the game databases; every tank record is built and its
// items walked, its hardware updated and its processes evaluated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/TankDb.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
#include "sim/DecorationChem.h"
#include "sim/SimItemWalk.h"
#include "sim/SimTank.h"
#include "sim/TankSim.h"

namespace {

bool ParseBytes(JsonValue& value, const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (size)
        std::memcpy(block, data, size);
    return value.Parse(SharedRef(new MemoryStream(block, static_cast<uint32_t>(size), true)));
}

JsonValue Member(const JsonValue& root, const char* key) {
    const JsonValue* member = root.FindMember(key);
    return member ? *member : JsonValue();
}

// Evaluates every process of the record once, as the derivative and the apply step would.
void Exercise(TankSim& tank) {
    const SimWater& water = tank.state.water;
    const SimSpecies& species = tank.state.species;
    const uint32_t n = tank.StateSize();
    SimItemWalk walk(tank, n);
    SimTankItem item;
    while (walk.Next(item)) {
        if (!item.chem)
            continue;
        DecorationChem chem = DecorationChem::Read(*item.item);
        DecorationReleaseRates(tank, water, chem, *item.item);
        chem = DecorationLeachRates(tank, water, chem, *item.item);
        DecorationChem::Write(*item.item, chem);
    }
    tank.HeatBalance(water[kWater_T]);
    SimState::GasExchange(tank, water, species);
    SimState::NitrificationRates(tank, water, species);
    SimState::CalciteRate(tank, water, species);
    SimTank::InstallHardware(tank, kSlot_Lamp, tank.hardware[kSlot_Filter]);
    tank.UpdateHardware();
    SimTank::RemoveHardware(tank, kSlot_Lamp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)  // each tank costs a speciation; keep a run short
        return 0;
    JsonValue root;
    ParseBytes(root, data, size);

    InventoryDb inventory;
    TankDb tanks;
    JsonValue profile = Member(root, "profile");
    g_gameDatabases.inventory = &inventory;
    g_gameDatabases.tanks = &tanks;
    g_gameDatabases.profile = &profile;

    g_prototypeDb.SetDocument(Member(root, "prototypes"));
    inventory.SetDocument(Member(root, "inventory"));
    tanks.SetDocument(Member(root, "tanks"));
    tanks.AddTank(Member(root, "added"));
    for (uint32_t i = 0; i < tanks.RecordCount() && i < 8; ++i)
        Exercise(*tanks.RecordAt(i));

    g_gameDatabases = GameDatabases();
    g_prototypeDb.Reset();
    return 0;
}
