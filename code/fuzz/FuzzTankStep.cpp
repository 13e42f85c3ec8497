// Fuzz target for stepping a tank: a JSON object whose "prototypes", "inventory" and "tanks" lists and
// "profile" go into the game databases and whose "steps" array gives up to three step lengths. The
// first tank's record is stepped (its stored water, gas, history and items read on the way), written
// back, built again from what was written and stepped once more.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "game/TankDb.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/PrototypeDb.h"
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

// A step length of the input; finite ones are held to half a minute (one sub-step) to keep a run
// short, others pass as they are, for the step to refuse.
double StepLength(const JsonValue& steps, uint32_t i) {
    double dt = JsonValue::GetDoubleOr(steps.GetElement(i), 1.0);
    if (std::isfinite(dt) && std::fabs(dt) > 30.0)
        dt = std::copysign(30.0, dt);
    return dt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384)  // every step costs speciations; keep a run short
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

    const JsonValue steps = Member(root, "steps");
    if (TankSim* tank = tanks.RecordAt(0)) {
        for (uint32_t i = 0; i < 3 && i < steps.ElementCount(); ++i)
            tank->Step(StepLength(steps, i));
        tank->WriteBack();
        const JsonValue written = *tanks.Document();
        tanks.SetDocument(written);  // built again from what the steps wrote
        if (TankSim* again = tanks.RecordAt(0))
            again->Step(1.0);
    }

    g_gameDatabases = GameDatabases();
    tanks.Reset();
    inventory.Reset();
    g_prototypeDb.Reset();
    return 0;
}
