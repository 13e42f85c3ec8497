// Water processes against values worked out by hand from their formulas: gas exchange of O2, CO2
// and NH3, the heat balance, calcite growth and nucleation, nitrification, decoration chemistry.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "sim/DecorationChem.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

// Fills the global thermodynamic database with the given species for the test's lifetime; every
// cached species index is looked up again before and after.
class ScopedThermoDb {
public:
    // Clear empties the species table first, then ResetAll drops the cached indices. An index kept
    // from an earlier test would otherwise point at whatever record now has that position.
    ScopedThermoDb() {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
    // The table is global, so the same two steps run again at scope exit, also when a test returns
    // early. A later test then finds neither these species nor indices to them.
    ~ScopedThermoDb() {
        g_simThermoDb.Clear();
        SimIndexCache::ResetAll();
    }
    // Appends one record at the end, so a species' index is the order of its Add call. Add every
    // species before the first process call, because a looked-up index stays cached until the next
    // ResetAll.
    void Add(const char* formula, int32_t phase, double deltaH, double deltaG) {
        SimSpeciesRecord& record = g_simThermoDb.species[g_simThermoDb.speciesCount++];
        record.formula = formula;
        record.name = formula;
        record.phase = phase;
        record.deltaH = deltaH;
        record.deltaG = deltaG;
    }
};

// Zero for every entry, so a test sets only the amounts its formula reads, and the bare result
// also serves as the empty-water case.
SimWater NoWater() {
    return SimWater{};
}

SimSpecies NoSpecies() {
    return SimSpecies{};
}

// Every entry but the ones a process sets is 0.
void ExpectOnly(const SimRates& rates, std::initializer_list<uint32_t> own, const char* what) {
    // The comparison with 0.0 is exact, so a tiny leftover or a NaN in a foreign entry fails too.
    // With an empty list every rate has to be zero.
    for (uint32_t i = 0; i < kRate_Count; ++i) {
        bool isOwn = false;
        for (uint32_t entry : own)
            isOwn = isOwn || entry == i;
        if (!isOwn) {
            EXPECT_EQ(rates[i], 0.0) << what << ": entry " << i;
        }
    }
}

// A 100 x 50 x 40 cm tank of 200 litres under 20 °C air at 1 atm.
TankSim FixtureTank() {
    // The tank is not read from JSON, so the derived values are set by hand and must agree with
    // the dimensions: 100 x 50 x 40 / 1000 = 200 litres, and the areas are in cm², for example
    // width x height = 5000. The expected numbers of all the tests below rest on them.
    TankSim tank;
    tank.id = 1;
    tank.width = 100.0;
    tank.height = 50.0;
    tank.depth = 40.0;
    tank.litres = 200.0;
    tank.area_wh = 5000.0;
    tank.area_dh = 2000.0;
    tank.area_dw = 4000.0;
    tank.state.gas[kGas_T] = 293.15;
    tank.state.gas[kGas_P] = 101325.0;
    tank.state.gas[kGas_O2] = 0.21141;
    tank.state.gas[kGas_CO2] = 0.00036;
    return tank;
}

double Relative(double expected) {
    // The tolerance scales with the value, which suits rates from 1e-11 up to thousands. An
    // expected 0 gives a tolerance of 0, so such cases must match exactly.
    return std::fabs(expected) * 1e-12;
}

TEST(SimWaterProcesses, GasExchangeOfOxygenCarbonDioxideAndAmmonia) {
    ScopedThermoDb db;
    db.Add("O2(g)", kSimPhase_Gas, 0.0, 0.0);
    db.Add("O2", kSimPhase_Aqueous, -11700.0, 16320.0);
    db.Add("CO2(g)", kSimPhase_Gas, -393509.0, -394359.0);
    db.Add("CO2", kSimPhase_Aqueous, -413800.0, -385974.0);
    TankSim tank = FixtureTank();
    // Exchange runs through a boundary layer of this thickness; the value must be above 0 for any
    // rate to appear, as the zero case further down shows.
    tank.state.hardware[kHw_DZH] = 0.000275;  // still water, 50 cm deep

    // N = 5534.6 + 0.05 + 0.001 + 1e-6 + TCL 0.05 + DO 0.02; I = 0.1 x 27.6732 / N; v = 10^(-0.1 I);
    // Ko = exp((G(O2(g), T, xO2 P) - G(O2, T, xO2 P)) / RT°), likewise Kc.
    SimWater water = NoWater();
    // The water entry and the H2O species differ slightly on purpose of the formula: N sums the
    // species' 5534.6, while 27.6732 is this 5534.64 divided by 200 litres. Swapping them would
    // shift the last digits beyond the 1e-12 tolerance.
    water[kWater_H2O] = 5534.64;
    water[kWater_DO] = 0.02;
    water[kWater_TCL] = 0.05;
    SimSpecies species = NoSpecies();
    species[kSp_H2O] = 5534.6;
    species[kSp_Na] = 0.05;
    species[kSp_CO2] = 0.001;
    species[kSp_NH3] = 1e-6;

    struct Case {
        const char* what;
        double T, ROD, RCD;
    } cases[] = {
        {"at 25 °C", 298.15, 1.3366496843315657e-05, 4.6300666218513724e-07},
        {"at 15 °C", 288.15, 1.577512623526806e-05, 6.173942786845859e-07},
    };
    // Positive rates bring gas into the water. Both ROD and RCD are larger at 15 °C, because the
    // records give the dissolved forms a lower deltaH than the gases, so cold water takes up more.
    // RAD is negative, a loss to the air, and has no temperature dependence, hence one constant
    // for both cases.
    for (const Case& c : cases) {
        water[kWater_T] = c.T;
        const SimRates rates = SimState::GasExchange(tank, water, species);
        EXPECT_NEAR(rates[kRate_ROD], c.ROD, Relative(c.ROD)) << c.what;
        EXPECT_NEAR(rates[kRate_RCD], c.RCD, Relative(c.RCD)) << c.what;
        EXPECT_NEAR(rates[kRate_RAD], -5.9636363636363625e-12, 1e-24) << c.what;
        ExpectOnly(rates, {kRate_ROD, kRate_RCD, kRate_RAD}, c.what);
    }

    // A thickness of 0 must give exact zeros rather than a division by zero.
    tank.state.hardware[kHw_DZH] = 0.0;
    ExpectOnly(SimState::GasExchange(tank, water, species), {}, "no boundary layer, no exchange");

    // The layer is restored first, so that the zeros of the next check come from the empty water,
    // where N would be 0, and not from the missing layer.
    tank.state.hardware[kHw_DZH] = 0.000275;
    const SimRates empty = SimState::GasExchange(tank, NoWater(), NoSpecies());
    ExpectOnly(empty, {}, "water without any amount");
}

TEST(SimWaterProcesses, HeatBalanceOfWallsEvaporationRadiationAndHardware) {
    LinkedGameState game;
    game.SetPrototypes(R"([{pid: "glass", hardware: {d: 0.8, lambda: 0.8}}, {pid: "open", hardware: {d: 0.8}},
      {pid: "lamp"}])");
    // HeatBalance finds the wall data through the tank's id, so these entries only tie ids 1 and 2
    // to a prototype. Dimensions and areas still come from FixtureTank.
    game.SetTanks(R"([{id: 1, pid: "glass"}, {id: 2, pid: "open"}])");
    game.SetInventory(R"([{id: 10, pid: "lamp", hardware: {sim_power: 20}},
      {id: 20, pid: "lamp", hardware: {sim_power: 10}}, {id: 30, pid: "lamp", hardware: {sim_power: 0.5}}])");

    // R = 0.8 / 100 / 0.8 + 0.0788 = 0.0888 m² K/W over the 1.4 m² of the four walls; evaporation
    // from the 0.4 m² surface at the air temperature; radiation from the 2.2 m² of all faces.
    struct Case {
        const char* what;
        int32_t tank;
        double T, Ta, QCD, QEV, QTR;
    } cases[] = {
        {"water 5 K above the air", 1, 298.15, 293.15, -78.82882882882885, -54.84201885368736, -64.47976048320332},
        {"water at air temperature above 280.2 K", 1, 293.15, 293.15, 0.0, -54.84201885368736, 0.0},
        {"water at air temperature below 280.2 K", 1, 278.15, 278.15, 0.0, 5.424968252749292, 0.0},
        {"a wall without conductivity is the films alone", 2, 298.15, 293.15, -88.83248730964468,
         -54.84201885368736, -64.47976048320332},
        {"no air temperature, no evaporation", 1, 300.0, 0.0, -4729.729729729731, 0.0, -1010.44746},
    };
    // Negative means heat leaving the water. For the first case QCD = -5 x 1.4 / 0.0888 = -78.83;
    // without a lambda only the 0.0788 remains, giving -5 x 1.4 / 0.0788 = -88.83. QEV is the same
    // at 298.15 and 293.15 K water because it follows the air temperature alone.
    for (const Case& c : cases) {
        TankSim tank = FixtureTank();
        tank.id = c.tank;
        tank.state.gas[kGas_T] = c.Ta;
        const SimRates rates = tank.HeatBalance(c.T);
        EXPECT_NEAR(rates[kRate_QCD], c.QCD, Relative(c.QCD)) << c.what;
        EXPECT_NEAR(rates[kRate_QEV], c.QEV, Relative(c.QEV)) << c.what;
        EXPECT_NEAR(rates[kRate_QTR], c.QTR, Relative(c.QTR)) << c.what;
        // FixtureTank assigns no hardware, so lamp, filter and heater must add nothing here.
        EXPECT_EQ(rates[kRate_QIL] + rates[kRate_QMW] + rates[kRate_QTW], 0.0) << c.what << ": empty slots";
        ExpectOnly(rates, {kRate_QCD, kRate_QEV, kRate_QTR, kRate_QIL, kRate_QMW, kRate_QTW}, c.what);
    }

    TankSim tank = FixtureTank();
    // Slots hold inventory ids. All three items share the prototype "lamp", so it is the slot, not
    // the kind of item, that decides which rate receives the item's sim_power.
    tank.hardware[kSlot_Lamp] = 10;
    tank.hardware[kSlot_Filter] = 20;
    tank.hardware[kSlot_Heater] = 30;
    const SimRates rates = tank.HeatBalance(293.15);
    EXPECT_EQ(rates[kRate_QIL], 20.0) << "the lamp's power";
    EXPECT_EQ(rates[kRate_QMW], 10.0) << "the filter's power";
    EXPECT_EQ(rates[kRate_QTW], 0.5) << "an idle heater's stand-by counts as heat";
}

TEST(SimWaterProcesses, CalciteGrowthDissolutionAndNucleation) {
    ScopedThermoDb db;
    // With both ions at deltaG 0, this value makes the solubility constant exactly 1e-15 at the
    // reference temperature. As every deltaH is 0 too, the constant does not move with
    // temperature, and omega stays 0.279 at both 288.15 and 298.15 K.
    db.Add("CaCO3(s,calcite)", kSimPhase_FirstSolid, 0.0, kSimRT0 * std::log(1e-15));
    db.Add("Ca++", kSimPhase_Aqueous, 0.0, 0.0);
    db.Add("CO3--", kSimPhase_Aqueous, 0.0, 0.0);
    const TankSim tank = FixtureTank();

    struct Case {
        const char* what;
        double T, CO3, CCM, CCA, omega, RCM;
    } cases[] = {
        {"no crystals above saturation: nucleation only", 298.15, 1e-5, 0.0, 0.0, 2.7917868688944867,
         1.6834511805610303e-11},
        {"no crystals below saturation: nothing", 298.15, 1e-6, 0.0, 0.0, 0.27919152511611556, 0.0},
        {"crystals without surface: nucleation only", 298.15, 1e-5, 1e-3, 0.0, 2.7917868688944867,
         1.6834511805610303e-11},
        {"crystals below saturation dissolve", 298.15, 1e-6, 1e-3, 0.5, 0.27919152511611556,
         -2.2743239405516972e-10},
        {"cool water: the low activation energy", 288.15, 1e-6, 1e-3, 0.5, 0.27919152511611556,
         -2.032346725275167e-10},
        {"warm water above saturation: growth and nucleation", 303.15, 1e-5, 1e-3, 0.5, 2.7917868688944867,
         6.352750883195664e-10},
        {"no temperature: nothing", 0.0, 1e-5, 1e-3, 0.5, 0.0, 0.0},
    };
    // Ten times the CO3 gives nearly ten times omega, 0.279 against 2.79, which crosses saturation
    // at 1. Nucleation needs only omega above 1, so its rate is the same with no crystals and with
    // crystals that have no surface. A negative RCM is dissolution.
    for (const Case& c : cases) {
        SimWater water = NoWater();
        water[kWater_T] = c.T;
        water[kWater_TCL] = 0.02;
        water[kWater_CCM] = c.CCM;
        water[kWater_CCA] = c.CCA;
        SimSpecies species = NoSpecies();
        species[kSp_H2O] = 5534.6;
        species[kSp_Ca] = 0.01;
        species[kSp_CO3] = c.CO3;
        species[kSp_H] = 1e-6;
        species[kSp_CO2] = 0.001;
        species[kSp_H2CO3] = 1e-6;
        // Omega is checked apart from the rate, so a failure shows whether the saturation or the
        // kinetics is off.
        EXPECT_NEAR(SimState::CalciteTerms(tank, water, species).omega, c.omega, Relative(c.omega)) << c.what;
        const SimRates rates = SimState::CalciteRate(tank, water, species);
        EXPECT_NEAR(rates[kRate_RCM], c.RCM, Relative(c.RCM)) << c.what;
        ExpectOnly(rates, {kRate_RCM}, c.what);
    }
}

TEST(SimWaterProcesses, NitrificationWithAndWithoutBacteria) {
    const TankSim tank = FixtureTank();
    // The minimum biomass is 5e-7 x (4000 + 2000 + 5000) cm² = 0.0055.
    struct Case {
        const char* what;
        double T, TAN, TNO2, DO, AOB, NOB, RAO, RNO;
    } cases[] = {
        {"no ammonia oxidisers: the surface minimum stands in", 298.15, 1e-4, 5e-5, 0.02, 0.0, 0.01,
         5.082271638450838e-06, 3.940255987647589e-06},
        {"at 20 °C, no nitrite oxidisers", 293.15, 1e-4, 5e-5, 0.02, 0.02, 0.0, 1.281338345592894e-05,
         1.5025390592011476e-06},
        {"no substrate", 298.15, 0.0, 0.0, 0.02, 0.0, 0.0, 0.0, 0.0},
        {"no oxygen", 298.15, 1e-4, 5e-5, 0.0, 0.02, 0.02, 0.0, 0.0},
    };
    // Rates are proportional to biomass, with 0.0055 replacing a stored 0. Per unit of biomass RAO
    // is 5.082e-6 / 0.0055 = 9.24e-4 at 25 °C and 1.281e-5 / 0.02 = 6.41e-4 at 20 °C, a factor of
    // 0.693; RNO falls by the same factor. Without substrate or oxygen the minimum biomass yields
    // nothing.
    for (const Case& c : cases) {
        SimWater water = NoWater();
        water[kWater_T] = c.T;
        water[kWater_H2O] = 5534.64;
        water[kWater_TAN] = c.TAN;
        water[kWater_TNO2] = c.TNO2;
        water[kWater_DO] = c.DO;
        water[kWater_AOB] = c.AOB;
        water[kWater_NOB] = c.NOB;
        SimSpecies species = NoSpecies();
        species[kSp_H] = 1e-6;
        species[kSp_H2O] = 5534.6;
        const SimRates rates = SimState::NitrificationRates(tank, water, species);
        EXPECT_NEAR(rates[kRate_RAO], c.RAO, Relative(c.RAO)) << c.what;
        EXPECT_NEAR(rates[kRate_RNO], c.RNO, Relative(c.RNO)) << c.what;
        ExpectOnly(rates, {kRate_RAO, kRate_RNO}, c.what);
    }
    // All amounts and the temperature are 0 here, and the result must be exact zeros, not NaN.
    ExpectOnly(SimState::NitrificationRates(tank, NoWater(), NoSpecies()), {}, "empty water");
}

TEST(SimWaterProcesses, DecorationLeachingAndIonExchange) {
    LinkedGameState game;
    game.SetPrototypes(R"([
      {pid: "rock", category: "decoration", subcategory: "stone", chem: {area: 10, DOM: 2, IOX: 4}},
      {pid: "gravel", category: "decoration", subcategory: "ground", chem: {area: 10, DOM: 2, IOX: 4}},
      {pid: "inert", category: "decoration", subcategory: "stone", chem: {area: 10, DOM: 2, IOX: 0}}])");
    // Items 1 to 3 have no "sim" block and item 4 has one with DOM only, which the Read checks
    // below depend on.
    game.SetInventory(R"([{id: 1, pid: "rock", tank: 1}, {id: 2, pid: "gravel", tank: 1},
      {id: 3, pid: "inert", tank: 1}, {id: 4, pid: "rock", tank: 1, sim: {DOM: 1.5}}])");
    const TankSim tank = FixtureTank();
    SimWater water = NoWater();
    water[kWater_H2O] = 5534.64;
    water[kWater_TCA] = 0.1796;
    water[kWater_TMG] = 0.0288;

    // rD = 1 / 2, rI = 2 / 4: RDM = 0.25 x 10 x 0.02592; uptake 0.25 x 10 x 0.063072 x 55.3464 x x.
    struct Case {
        const char* what;
        uint32_t item;
        double DOM, IOX, RDM, Ca, Mg;
    } cases[] = {
        {"ornament", 1, 1.0, 2.0, 0.0648, 0.00028319328000000007, 4.541184000000001e-05},
        {"ground over a 100 x 40 cm floor: 4000 times", 2, 1.0, 2.0, 259.2, 1.1327731200000002, 0.18164736},
        {"exchanger used up", 1, 1.0, 0.0, 0.0648, 0.0, 0.0},
        {"no exchanger in the prototype", 3, 1.0, 2.0, 0.0648, 0.0, 0.0},
    };
    // The remaining stocks are passed in directly; the item supplies only its prototype's area,
    // full stocks and subcategory. RDM stays 0.0648 when IOX is 0, so leaching does not depend on
    // the exchanger. Item 3 has a full stock of 0, where the ratio 2 / 0 must not reach the
    // result.
    for (const Case& c : cases) {
        const DecorationChem chem{c.DOM, c.IOX};
        const SimRates rates = DecorationReleaseRates(tank, water, chem, game.Item(c.item));
        EXPECT_NEAR(rates[kRate_RDM], c.RDM, Relative(c.RDM)) << c.what;
        EXPECT_NEAR(rates[kRate_CaUptake], c.Ca, Relative(c.Ca)) << c.what;
        EXPECT_NEAR(rates[kRate_MgUptake], c.Mg, Relative(c.Mg)) << c.what;
        ExpectOnly(rates, {kRate_RDM, kRate_CaUptake, kRate_MgUptake}, c.what);
    }

    // The stocks decline by the decoration's own area, on the floor or not.
    for (uint32_t id : {1u, 2u}) {
        // The IOX loss is the sum of both uptakes: 0.00028319328 + 0.00004541184 = 0.00032860512.
        // Gravel gets the same figures as rock, so the floor factor of 4000 applies to what enters
        // the water but not to the stock.
        const DecorationChem d = DecorationLeachRates(tank, water, DecorationChem{1.0, 2.0}, game.Item(id));
        EXPECT_NEAR(d.DOM, -0.0648, 1e-15) << "item " << id;
        EXPECT_NEAR(d.IOX, -0.00032860512000000005, 1e-17) << "item " << id;
    }

    // Without a "sim" block Read takes the prototype's full stocks. This has to run before the
    // Write below, which gives item 1 stored values.
    const DecorationChem fresh = DecorationChem::Read(game.Item(1));
    EXPECT_EQ(fresh.DOM, 2.0) << "a new decoration starts full";
    EXPECT_EQ(fresh.IOX, 4.0) << "a new decoration starts full";
    // Once a block exists it replaces the prototype entirely, so a missing key is an empty stock
    // and not the prototype's 4.
    const DecorationChem used = DecorationChem::Read(game.Item(4));
    EXPECT_EQ(used.DOM, 1.5) << "stored stock";
    EXPECT_EQ(used.IOX, 0.0) << "a stored block without IOX reads 0";

    DecorationChem::Write(*game.inventory.Find(1), DecorationChem{0.75, 3.0});
    EXPECT_EQ(DecorationChem::Read(game.Item(1)).DOM, 0.75);
    EXPECT_EQ(DecorationChem::Read(game.Item(1)).IOX, 3.0);
    // No item has id 99, and the nil value checked next is shared; writing stocks into it would
    // make other failed lookups see them.
    DecorationChem::Write(*game.inventory.Find(99), DecorationChem{1.0, 1.0});
    EXPECT_TRUE(gJsonSharedNil.IsNil()) << "an unknown item is not written";
}

}  // namespace
