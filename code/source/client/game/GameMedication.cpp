// Game: medication, food, injections and water changes applied to the open tank, or previewed.
#include <cmath>

#include "game/Game.h"
#include "game/GameActorView.h"
#include "game/GameBuiltinBodies.h"
#include "game/GameInventory.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "script/DomContext.h"
#include "script/DomValues.h"
#include "sim/TankSim.h"

namespace {

// A rest of an item below this is used up.
const double kSmallestRest = 0.00006103515625;   // 2^-14

GameTankView* OpenTank(Game& game) { return game.presentation ? game.presentation->TankOnScreen() : nullptr; }

// The value as text; empty for a missing one.
String TextOf(const JsonValue* value) {
    String text;
    JsonValue::ToString(value, text);
    return text;
}

// The next draw of the food scatter's generator, in [0, 1).
float Draw(uint32_t& state) {
    state *= 0xEA8965F5u;
    return float(double(state) / 4294967296.0);
}

// Writes N into the result: previewed (water, species, figures) or installed in the tank's record
// with its gas, written back into the tank's JSON and then written whole.
void FinishState(JsonValue& result, TankSim& record, const SimWater& water, bool apply) {
    result.SetObject();
    if (!apply) {
        const SimSpecies species = SimState::Speciate(water);
        JsonValue* dyn = result.AddMember("dyn");
        dyn->SetObject();
        water.Write(*dyn);
        JsonValue* aq = result.AddMember("aq");
        aq->SetObject();
        species.Write(*aq);
        JsonValue* info = result.AddMember("info");
        info->SetObject();
        SimState::ComputeInfo(water, species).Write(*info);
        return;
    }
    record.SetState(water, record.state.gas);
    record.WriteBack();
    record.state.Write(result);
}

// n food particles on the water surface of the open tank, each with a ripple.
void ScatterFood(GameTankView& view, uint32_t& random, int32_t n) {
    const float width = view.Width(), height = view.Height(), depth = view.Depth();
    int32_t columns = 0, rows = 0;
    view.WaterFieldCells(columns, rows);
    const float cellsX = float(columns), cellsY = float(rows);
    const float low = std::log2(0.25f), high = std::log2(0.75f);
    for (int32_t i = 0; i < n; ++i) {
        float u[7];
        for (float& draw : u)
            draw = Draw(random);
        const float s = std::exp2((1.0f - u[0]) * low + u[0] * high);
        const Vec3 position = {(u[1] - u[2]) * width / 2.0f, (u[3] + u[4]) * depth / 2.0f, height - s};
        const float m = std::fmin(0.5f, s);
        const Vec3 velocity = {(u[5] - 0.5f) * m, (u[6] - 0.5f) * m, -0.5f * std::sqrt(s)};
        view.SpawnParticle(s, position, velocity, 0, 1.0f);
        view.AddRipple((position.x / width + 0.5f) * cellsX, position.y / depth * cellsY,
                       2.0f * s * cellsX / width, s / 4.0f);
    }
}

}  // namespace

void Game::UseMedication(JsonValue& result, int32_t itemId, double amount, bool apply) {
    result.Clear();
    GameTankView* view = OpenTank(*this);
    if (!inventoryDb.Contains(uint32_t(itemId)) || !view)
        return;
    if (!std::isfinite(amount))
        amount = 0.0;   // a NaN amount would otherwise pass the limits and use the whole fill
    const JsonValue* prototype = inventoryDb.PrototypeOf(uint32_t(itemId));
    const JsonValue* medication = prototype->FindMember("medication");
    const JsonValue& dynamics = medication ? *medication->Get("dyn") : gJsonSharedNil;
    const String type = medication ? TextOf(medication->FindMember("type")) : String();
    const double ml = medication ? JsonValue::GetDoubleOr(medication->FindMember("ml"), 0.0) : 0.0;
    const double fill = JsonValue::GetDoubleOr(inventoryDb.Find(uint32_t(itemId))->FindMember("fill"), 0.0);
    TankSim* record = tankDb.FindRecord(uint32_t(view->TankId()));
    GameActorView* selected = g_selectedactor;

    if (type.EqualsCString("waterchange") && ml / 1000.0 > 0.0) {
        if (!record)
            return;
        SimWater fresh = SimWater::Read(dynamics);
        fresh.Scale(record->litres / (ml / 1000.0));
        const double x = amount < 0.0 ? 0.0 : amount > 1.0 ? 1.0 : amount;   // a fraction of the water
        const SimWater& now = record->state.water;
        SimWater next;
        for (uint32_t i = 0; i < kWater_Count; ++i)
            next[i] = x * fresh[i] + (1.0 - x) * now[i];
        FinishState(result, *record, next, apply);
        return;   // a water change uses nothing up
    }

    const double dose = std::fmax(0.0, std::fmin(fill, amount));
    if (type.EqualsCString("injection") && selected) {
        if (!apply || selected->Category() != 2)
            return;
        const double magic = medication ? JsonValue::GetDoubleOr(medication->Find("sim.magic"), 0.0) : 0.0;
        JsonValue* plant = inventoryDb.Find(uint32_t(selected->ItemId()));
        if (plant->IsObject())
            plant->GetOrAddObject("sim")->SetDoubleAt("magic", magic * dose);
        return;
    }

    if (record) {
        const SimWater per = SimWater::Read(dynamics);
        const SimWater& now = record->state.water;
        SimWater next;
        for (uint32_t i = 0; i < kWater_Count; ++i)
            next[i] = now[i] + dose * per[i];
        next[kWater_T] = now[kWater_T];   // a dose never changes the temperature
        FinishState(result, *record, next, apply);
    }
    if (!apply)
        return;
    if (dose > 0.0) {
        const double rest = fill - dose;
        if (rest >= kSmallestRest)
            inventoryDb.Find(uint32_t(itemId))->SetDoubleAt("fill", rest);
        else
            RemoveFromInventory(itemId);
    }
    if (TextOf(prototype->Find("medication.type")).EqualsCString("food"))
        if (GameTankView* shown = OpenTank(*this))   // found again: quest events ran in between
            ScatterFood(*shown, medicationRandom, int32_t(std::fmin(20.0, dose * 200.0)));
}

DomValue* GameBuiltinApplyMedication(GameCall& call) {
    if (call.argc < 3)
        return &gDomNil;
    const int32_t id = GameTruncateInt(call.Argument(1)->ToNumber());
    const double amount = call.Argument(2)->ToNumber();
    const bool apply = call.argc >= 4 && call.Argument(3)->ToBool();
    JsonValue result;
    call.game.UseMedication(result, id, amount, apply);
    if (!result.IsObject())
        return &gDomNil;
    return call.context.NewDbItem(result);
}
