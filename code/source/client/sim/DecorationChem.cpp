// Decoration chemistry: the stocks in the item, release to the water and the stocks' own decline.
#include "sim/DecorationChem.h"

#include "gamedb/InventoryDb.h"
#include "sim/TankSim.h"

namespace {
// Release of organic matter per unit of area and day at a full stock.
const double kLeachPerArea = 0.02592;

// The prototype figures and the water terms the two rate functions share.
struct ChemTerms {
    double area;    // "chem.area"
    bool ground;    // the decoration is the tank's ground: its area counts per cm² of floor
    double rD;      // part of the organic stock left
    double rI;      // part of the exchange capacity left
    double xCa;     // mole fraction of calcium
    double xMg;     // mole fraction of magnesium
};

double Part(double stock, double full) {
    return full == 0.0 ? 0.0 : stock / full;
}

ChemTerms TermsOf(const SimWater& water, const DecorationChem& chem, const JsonValue& item) {
    const JsonValue& prototype = *InventoryDb::PrototypeOfItem(item);
    const JsonValue* subcategory = prototype.Find("subcategory");
    ChemTerms terms;
    terms.area = JsonValue::GetDoubleOr(prototype.Find("chem.area"), 0.0);
    terms.ground = subcategory && subcategory->IsString() && subcategory->StringValue().EqualsCString("ground");
    terms.rD = Part(chem.DOM, JsonValue::GetDoubleOr(prototype.Find("chem.DOM"), 0.0));
    terms.rI = Part(chem.IOX, JsonValue::GetDoubleOr(prototype.Find("chem.IOX"), 0.0));
    terms.xCa = Part(water[kWater_TCA], water[kWater_H2O]);
    terms.xMg = Part(water[kWater_TMG], water[kWater_H2O]);
    return terms;
}
}  // namespace

DecorationChem DecorationChem::Read(const JsonValue& item) {
    const JsonValue* sim = item.Find("sim");
    if (sim && sim->IsObject()) {
        return DecorationChem{JsonValue::GetDoubleOr(sim->Find("DOM"), 0.0),
                              JsonValue::GetDoubleOr(sim->Find("IOX"), 0.0)};
    }
    const JsonValue& prototype = *InventoryDb::PrototypeOfItem(item);
    return DecorationChem{JsonValue::GetDoubleOr(prototype.Find("chem.DOM"), 0.0),
                          JsonValue::GetDoubleOr(prototype.Find("chem.IOX"), 0.0)};
}

void DecorationChem::Write(JsonValue& item, const DecorationChem& chem) {
    if (!item.IsObject())
        return;
    JsonValue* sim = item.GetOrAddObject("sim");
    if (!sim)
        return;
    sim->SetDoubleAt("DOM", chem.DOM);
    sim->SetDoubleAt("IOX", chem.IOX);
}

SimRates DecorationReleaseRates(const TankSim& tank, const SimWater& water, const DecorationChem& chem,
                                const JsonValue& item) {
    const ChemTerms t = TermsOf(water, chem, item);
    const double area = t.ground ? t.area * tank.area_dw : t.area;
    SimRates rates = SimRates{};
    rates[kRate_RDM] = t.rD * t.rD * area * kLeachPerArea;
    rates[kRate_CaUptake] = t.rI * t.rI * area * 0.063072 * 55.3464 * t.xCa;
    rates[kRate_MgUptake] = t.rI * t.rI * area * 0.063072 * 55.3464 * t.xMg;
    return rates;
}

DecorationChem DecorationLeachRates(const TankSim& tank, const SimWater& water, const DecorationChem& chem,
                                    const JsonValue& item) {
    (void)tank;  // the stocks decline by the decoration's own area, wherever it lies
    const ChemTerms t = TermsOf(water, chem, item);
    return DecorationChem{-kLeachPerArea * t.area * (t.rD * t.rD),
                          -0.063072 * t.area * (t.rI * t.rI) * 55.3464 * (t.xCa + t.xMg)};
}
