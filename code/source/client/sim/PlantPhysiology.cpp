// Plant physiology: photosynthesis and the per-step item update.
#include "sim/PlantPhysiology.h"

#include "core/JsonValue.h"
#include "sim/FishState.h"
#include "sim/SimTable.h"
#include "sim/TankSim.h"

namespace {
// Game seconds of magic that grow a plant from relative size 0 to 1 (16 hours).
constexpr double kMagicGrowthSeconds = 57600.0;

double Read(const JsonValue& object, const char* path, double fallback) {
    return JsonValue::GetDoubleOr(object.Find(path), fallback);
}

// Size factor of a plant of relative size age: an eighth of the adult at age 0.
double SizeFactor(double age) {
    // Linear in age, 0.125 at 0 and 1 at 1: age 0.5 gives 0.0625 + 0.5 = 0.5625. Lengths use the
    // factor once and masses its square, so a plant of age 0 has 1/64 of the adult mass.
    return 0.125 * (1.0 - age) + age;
}
}  // namespace

SimRates PlantPhotosynthesis(const TankSim& tank, const SimWater& water, const SimSpecies& species,
                             const JsonValue& item) {
    return PlantPhotosynthesis(tank, water, species, item, OrganismPrototype(item));
}

SimRates PlantPhotosynthesis(const TankSim& tank, const SimWater& water, const SimSpecies& species,
                             const JsonValue& item, const JsonValue& prototype) {
    SimRates rates = {};
    double health = 0.0;
    // Missing health counts as dead here, unlike the other inputs, which fall back to defaults.
    if (!JsonValue::GetDouble(item.Find("health"), health) || health == 0.0)
        return rates;

    const double H2Ospecies = species[kSp_H2O];
    const double k = H2Ospecies == 0.0 ? 0.0 : 55346.4 * species[kSp_CO2] / H2Ospecies;  // mmol/L
    const double I = tank.state.hardware[kHw_PAR];
    const double km = Read(prototype, "physio.photo_km", 775.0);
    const double kmco2 = Read(prototype, "physio.photo_kmco2", 0.1);
    const double pmax = Read(prototype, "physio.photo_pmax", 450.0);
    const double rd = Read(prototype, "physio.photo_rd", 25.0);

    // Light saturates with half-saturation km, and scarce carbon dioxide adds I * kmco2 / k to it.
    // With the defaults, I = 775 and k = 0.1 make three equal terms of 77.5, so t = 1/3. The
    // denominator is 0 when both light and carbon dioxide are 0.
    const double tDenominator = I * kmco2 + k * km + k * I;
    const double t = tDenominator == 0.0 ? 0.0 : k * I / tDenominator;
    const double P = t * pmax + rd;
    // Respiration slows when oxygen runs short, with a half-saturation that grows with rd / P.
    const double rdOverP = P == 0.0 ? 0.0 : rd / P;
    const double DO = water[kWater_DO];
    const double fDenominator = DO + rdOverP * 1.12e-6 * water[kWater_H2O];
    // Without oxygen f is 0 and respiration stops; with plenty it nears 1.
    const double f = fDenominator == 0.0 ? 0.0 : DO / fDenominator;

    const double a = SizeFactor(Read(item, "age", 1.0));
    // Negative when respiration exceeds photosynthesis, as in the dark, where t is 0: the plant
    // then takes oxygen from the water.
    rates[kRate_RPO] = a * a * Read(prototype, "physio.adult_mass", 0.0) * (t * pmax - f * rd) * 24.0 / 1000000.0;
    return rates;
}

void PlantStep(const TankSim& tank, double dt, JsonValue& item, const SimSpecies& species) {
    PlantStep(tank, dt, item, species, OrganismPrototype(item));
}

void PlantStep(const TankSim& tank, double dt, JsonValue& item, const SimSpecies& species,
               const JsonValue& prototype) {
    if (!item.IsObject())
        return;
    const double age = Read(item, "age", 1.0);
    const double a = SizeFactor(age);
    const double SH = InterpolateTable(prototype.Find("stress.ph"), tank.state.info.pH);
    const double ST = InterpolateTable(prototype.Find("stress.temp"), tank.state.water[kWater_T] - 273.15);

    JsonValue* sim = item.GetOrAddObject("sim");
    sim->SetDoubleAt("L", a * Read(prototype, "physio.adult_length", 0.0));
    sim->SetDoubleAt("W", a * a * Read(prototype, "physio.adult_mass", 0.0));
    sim->SetDoubleAt("SH", SH);
    sim->SetDoubleAt("ST", ST);

    double magic = 0.0;
    if (JsonValue::GetDouble(sim->Find("magic"), magic) && magic > 0.0) {
        sim->SetDoubleAt("magic", magic - dt > 0.0 ? magic - dt : 0.0);
        // Growth uses only the magic that was left: with magic 100 and dt 600, age rises by 100 /
        // 57600 and magic ends at 0. Age stops at 1.
        const double grown = (dt < magic ? dt : magic) / kMagicGrowthSeconds + age;
        item.SetDoubleAt("age", grown < 1.0 ? grown : 1.0);
    }

    // Photosynthesis with the grown age; the size above is the one before the growth.
    const SimRates rates = PlantPhotosynthesis(tank, tank.state.water, species, item, prototype);
    // The object is fetched again because writing "age" into the item may move its members, which
    // would leave the earlier pointer dangling.
    item.GetOrAddObject("sim")->SetDoubleAt("RPO", rates[kRate_RPO]);

    // The worse of the two stresses counts, not their sum. stressm gathers stress times seconds
    // and stressw the seconds, so 10 s at 0.5 add 5 and 10, and their quotient is a time-weighted
    // mean.
    const double stress = SH > ST ? SH : ST;
    const double stressm = Read(item, "stressm", 0.0) + stress * dt;
    const double stressw = Read(item, "stressw", 0.0) + dt;
    item.SetDoubleAt("stress", stress);
    item.SetDoubleAt("stressm", stressm);
    item.SetDoubleAt("stressw", stressw);
    // Only exactly 1 kills; 0.999 leaves health alone. The RPO stored above still belongs to the
    // living plant, and the rates become 0 from the next call.
    if (stress == 1.0)
        item.SetDoubleAt("health", 0.0);
}
