// Process rates and the water balance: the sum of every process with per-day rates per second, the
// water derivative with food decay, bacterial die-off and calcite, and what a tank without volume does.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "sim/DecorationChem.h"
#include "sim/FishPhysiology.h"
#include "sim/PlantPhysiology.h"
#include "sim/TankSim.h"

namespace {

// 100 litres at 25 °C in a 50 x 40 x 50 cm tank under 20 °C air.
TankSim TestTank() {
    // Volume and areas are separate fields that nothing here derives from the sides, so they must
    // be kept in step by hand: 50 * 40 * 50 cm³ is 100 litres, 50 * 40 is 2000 and 50 * 50 is
    // 2500.
    TankSim tank;
    tank.id = 1;
    tank.width = 50.0;
    tank.height = 40.0;
    tank.depth = 50.0;
    tank.litres = 100.0;
    tank.area_wh = 2000.0;
    tank.area_dh = 2000.0;
    tank.area_dw = 2500.0;
    tank.state.gas[kGas_T] = 293.15;
    tank.state.gas[kGas_P] = 101325.0;
    tank.state.gas[kGas_O2] = 0.21141;
    tank.state.gas[kGas_CO2] = 0.00036;
    tank.state.hardware[kHw_DZH] = 0.0000055 * 40.0;
    // Light is on, so a healthy plant in this tank photosynthesises as well as respires.
    tank.state.hardware[kHw_PAR] = 100.0;
    return tank;
}

SimWater TestWater() {
    SimWater water = {};
    // The water entries are amounts for the whole tank, hence the factor 100 for its 100 litres.
    // Temperature is no amount, so the loop leaves it out and it is set afterwards.
    for (uint32_t i = kWater_H2O; i < kWater_Count; ++i)
        water[i] = SimWater::kTapWaterPerLitre[i] * 100.0;
    water[kWater_T] = 298.15;
    // These lines must follow the loop, which would otherwise overwrite them with the tap water
    // values. Ammonia and nitrite give both nitrification steps something to work on.
    water[kWater_TAN] = 0.001;
    water[kWater_TNO2] = 0.0005;
    water[kWater_PRO] = 0.01;
    water[kWater_FAT] = 0.02;
    water[kWater_CAR] = 0.03;
    return water;
}

TEST(BalanceDerivatives, EachEntryFromItsRates) {
    const TankSim tank = TestTank();
    SimWater water = TestWater();
    // The derivative also has terms that come from the water itself rather than from the rates.
    // Emptying these stocks switches them off, so the result depends on the rates alone. Without
    // calcium the water can't be supersaturated with calcite.
    water[kWater_PRO] = water[kWater_FAT] = water[kWater_CAR] = 0.0;  // no food decay
    water[kWater_AOB] = water[kWater_NOB] = 0.0;                      // no die-off
    water[kWater_TCA] = 0.0;                                          // no calcite
    SimRates rates;
    // Every rate gets a different value, so an entry that reads the wrong rate shows up as a wrong
    // number.
    for (uint32_t i = 0; i < kRate_Count; ++i)
        rates[i] = 1.0 + i;  // RPO 1, RMA 2, RMC 3, RMO 4, fat 5, protein 6, carbohydrate 7, RDM 8, ...
    const SimWater d = SimState::BalanceDerivatives(tank, water, rates, SimState::Speciate(water));
    // The signs are seen from the water: uptake of calcium and magnesium lowers the stock, and
    // nitrification costs oxygen. For DO this makes 16 - 21 - 7.5 = -12.5.
    struct Case {
        const char* what;
        uint32_t entry;
        double expected;
    } cases[] = {
        {"T: the six heats over 4167.46 J/K per litre", kWater_T, (17.0 + 18 + 19 + 20 + 21 + 22) / (4167.46 * 100.0)},
        {"DO: ROD + RMO + RPO - 1.5 RAO - 0.5 RNO", kWater_DO, 11.0 + 4 + 1 - 1.5 * 14 - 0.5 * 15},
        {"DIC: RCD + RMC - 0.8 RPO", kWater_DIC, 12.0 + 3 - 0.8 * 1},
        {"TNO2: RAO - RNO", kWater_TNO2, 14.0 - 15},
        {"TNO3: RNO", kWater_TNO3, 15.0},
        {"TAN: RAD + RMA - RAO", kWater_TAN, 13.0 + 2 - 14},
        {"PRO: the protein input", kWater_PRO, 6.0},
        {"FAT: the fat input", kWater_FAT, 5.0},
        {"CAR: the carbohydrate input", kWater_CAR, 7.0},
        {"DOM: RDM", kWater_DOM, 8.0},
        {"AOB: 14 / 0.22 per mol oxidised", kWater_AOB, 14.0 * 14 / 0.22},
        {"NOB: 14 / 0.23 per mol oxidised", kWater_NOB, 15.0 * 14 / 0.23},
        {"TCA: the calcium uptake", kWater_TCA, -9.0},
        {"TMG: the magnesium uptake", kWater_TMG, -10.0},
    };
    // The tolerance is relative, which works because no expected value in the table is zero.
    for (const Case& c : cases)
        EXPECT_NEAR(d[c.entry], c.expected, 1e-12 * std::fabs(c.expected)) << c.what;
    // Together with the table above, these entries cover the whole water vector, and no rate may
    // reach them.
    for (uint32_t entry : {kWater_H2O, kWater_TNA, kWater_TK, kWater_TCL, kWater_TSS, kWater_TPP, kWater_TF,
                           kWater_DSI, kWater_N2, kWater_HAM, kWater_HAA, kWater_CCM, kWater_CCA})
        EXPECT_EQ(d[entry], 0.0) << SimWater::kKeys[entry];
}

TEST(BalanceDerivatives, FoodDecayAndBacterialDieOff) {
    const TankSim tank = TestTank();
    SimWater water = TestWater();
    // Decay follows saturation kinetics with a maximum of 2 mol per day in this tank. Protein at 1
    // mol decays at 2 * 1 / (2 + 1) = 0.67 mol per day, fat at 2 mol at 2 * 2 / (2 + 2) = 1.
    water[kWater_PRO] = 1.0;  // half-saturation 0.02 x 100 L = 2 mol
    water[kWater_FAT] = 2.0;
    water[kWater_CAR] = 0.0;
    water[kWater_AOB] = 3.0;
    water[kWater_NOB] = 5.0;
    // With all rates zero, whatever changes here comes from the water's own contents.
    const SimRates none = {};
    const SimWater d = SimState::BalanceDerivatives(tank, water, none, SimState::Speciate(water));
    const double dP = 1.0 / 86400.0 * 2.0 / 3.0;
    EXPECT_NEAR(d[kWater_PRO], -dP, 1e-20);
    EXPECT_NEAR(d[kWater_TAN], 0.01457142857142857 * dP, 1e-22) << "ammonia from protein";
    EXPECT_NEAR(d[kWater_FAT], -1.0 / 86400.0, 1e-20) << "2 mol at half-saturation";
    EXPECT_EQ(d[kWater_CAR], 0.0);
    EXPECT_NEAR(d[kWater_AOB], -3.0 * 0.035 / 86400.0, 1e-20) << "0.035 per day";
    EXPECT_NEAR(d[kWater_NOB], -5.0 * 0.035 / 86400.0, 1e-20) << "0.035 per day";
}

TEST(BalanceDerivatives, TankWithoutVolume) {
    TankSim tank = TestTank();
    // The heat is divided by the volume and the half-saturation scales with it, so zero litres
    // would lead to a division by zero in both places.
    tank.litres = 0.0;
    SimWater water = TestWater();
    SimRates rates = {};
    // A heat flow other than zero makes sure that the unchanged temperature is due to the missing
    // volume and not to missing heat.
    rates[kRate_QCD] = 5.0;
    // Without volume the half-saturation is 0, so zero food is the 0 / 0 case, while food of 1
    // checks that nothing decays.
    for (double food : {0.0, 1.0}) {
        water[kWater_PRO] = water[kWater_FAT] = water[kWater_CAR] = food;
        const SimWater d = SimState::BalanceDerivatives(tank, water, rates, SimState::Speciate(water));
        EXPECT_EQ(d[kWater_T], 0.0) << "food " << food;
        EXPECT_EQ(d[kWater_PRO], 0.0) << "food " << food;
        EXPECT_EQ(d[kWater_FAT], 0.0) << "food " << food;
        EXPECT_EQ(d[kWater_CAR], 0.0) << "food " << food;
        EXPECT_EQ(d[kWater_TAN], 0.0) << "food " << food;
    }
}

// Calcite growth and nucleation take calcium and inorganic carbon out of the water alike and put
// them into the crystals.
TEST(BalanceDerivatives, CalciteRemovesCalciumAndCarbonEqually) {
    const TankSim tank = TestTank();
    SimWater water = TestWater();
    SimSpecies supersaturated = SimState::Speciate(water);
    // Only the species are overwritten, which forces supersaturation while the water amounts stay
    // ordinary. The derivative takes the saturation from the species handed to it, not from the
    // water.
    supersaturated[kSp_Ca] = 100.0;
    supersaturated[kSp_CO3] = 100.0;
    supersaturated[kSp_H2O] = 1.0;
    const SimRates none = {};
    struct Case {
        const char* what;
        double CCM, CCA;
        bool crystals;
    } cases[] = {
        {"nuclei only", 0.0, 0.0, false},
        {"crystals and nuclei", 2.0, 0.5, true},
        {"mass without surface", 2.0, 0.0, false},
    };
    for (const Case& c : cases) {
        water[kWater_CCM] = c.CCM;
        water[kWater_CCA] = c.CCA;
        const SimCalciteTerms terms = SimState::CalciteTerms(tank, water, supersaturated);
        // This has to stop the test, because a negative base raised to 2.7 would turn every
        // expected value below into NAN.
        ASSERT_GT(terms.omega, 1.0) << c.what;
        const double z = std::pow(terms.omega - 1.0, 2.7) * 100.0 * 1000.0 * 35000.0;
        // Nucleation adds mass and surface even when there are no crystals yet. Both follow the
        // same power of the supersaturation and differ only in their factor.
        double G = 4.98e-22 * z, dA = 3.37e-13 * z;
        // Growth is proportional to the crystal surface, so mass without surface gains from
        // nucleation alone. Surface grows by two thirds of the relative gain in mass: with CCM 2
        // and CCA 0.5, a gain g adds g / 2 * 1/3 = g / 6. The flag also keeps the empty case from
        // dividing by a CCM of 0.
        if (c.crystals) {
            const double grown = terms.rateFactor * (terms.omega - 1.0) / 1000.0 * c.CCA;
            G += grown;
            dA += grown / c.CCM * (2.0 / 3.0 * c.CCA);
        }
        const SimWater d = SimState::BalanceDerivatives(tank, water, none, supersaturated);
        EXPECT_GT(d[kWater_CCM], 0.0) << c.what;
        EXPECT_NEAR(d[kWater_CCM], G, 1e-12 * G) << c.what;
        EXPECT_NEAR(d[kWater_CCA], dA, 1e-12 * dA) << c.what;
        EXPECT_EQ(d[kWater_TCA], -d[kWater_CCM]) << c.what;
        // The water still contains food here, so the exact match also shows that food decay adds
        // nothing to the inorganic carbon.
        EXPECT_EQ(d[kWater_DIC], -d[kWater_CCM]) << c.what;
    }

    // Below saturation crystals dissolve, giving back as much calcium as carbon; no crystals, nothing.
    water[kWater_CCM] = 2.0;
    water[kWater_CCA] = 0.5;
    const SimSpecies plain = SimState::Speciate(water);
    const SimCalciteTerms terms = SimState::CalciteTerms(tank, water, plain);
    // Dissolution needs an omega below 1, so these signs are expected only when the speciated
    // water is undersaturated.
    if (terms.omega < 1.0) {
        const SimWater d = SimState::BalanceDerivatives(tank, water, none, plain);
        EXPECT_LT(d[kWater_CCM], 0.0) << "dissolving";
        EXPECT_LT(d[kWater_CCA], 0.0) << "dissolving";
        EXPECT_EQ(d[kWater_TCA], -d[kWater_CCM]) << "dissolving";
        EXPECT_EQ(d[kWater_DIC], -d[kWater_CCM]) << "dissolving";
    }
    water[kWater_CCM] = water[kWater_CCA] = 0.0;
    // The species passed in are still supersaturated and would form nuclei as in the first case
    // above, so the zeros come from the temperature alone.
    water[kWater_T] = 0.0;
    const SimWater frozen = SimState::BalanceDerivatives(tank, water, none, supersaturated);
    EXPECT_EQ(frozen[kWater_CCM], 0.0) << "T = 0: no calcite";
    EXPECT_EQ(frozen[kWater_TCA], 0.0) << "T = 0: no calcite";
}

// The wood has a chem block and takes part in the state vector; the stone has none and adds
// neither state nor rates.
const char* const kPrototypes = R"([
  {pid: "fish", category: "population", physio: {adult_length: 4, adult_mass: 2, freeswim_length: 0.5}},
  {pid: "plant", category: "vegetation", physio: {adult_mass: 10}},
  {pid: "wood", category: "decoration", chem: {area: 100, DOM: 10, IOX: 5}},
  {pid: "stone", category: "decoration"}
])";

class ProcessRatesTest : public ::testing::Test {
protected:
    void SetUp() override { game.SetPrototypes(kPrototypes); }

    // Every process that acts without organisms, summed as the tank sums them.
    SimRates TankOnly(const SimWater& water, const SimSpecies& species) {
        SimRates sum = tank.HeatBalance(water[kWater_T]);
        const SimRates gas = SimState::GasExchange(tank, water, species);
        const SimRates nitrification = SimState::NitrificationRates(tank, water, species);
        const SimRates calcite = SimState::CalciteRate(tank, water, species);
        // Nitrification is given per day, the other three per second. The order of the additions
        // matters, because the sums are compared exactly and floating-point addition depends on
        // order.
        for (uint32_t i = 0; i < kRate_Count; ++i)
            sum[i] = sum[i] + gas[i] + nitrification[i] / 86400.0 + calcite[i];
        return sum;
    }

    LinkedGameState game;
    TankSim tank = TestTank();
    SimWater water = TestWater();
};

TEST_F(ProcessRatesTest, TankWithoutOrganisms) {
    game.SetInventory("[{id: 1, pid: \"fish\", tank: 2, health: 1}]");  // in another tank
    const SimSpecies species = SimState::Speciate(water);
    // No organism is in this tank, so the water entries are the entire state vector.
    const SimRates rates = tank.ProcessRates(water.value, kWater_Count, species);
    const SimRates expected = TankOnly(water, species);
    for (uint32_t i = 0; i < kRate_Count; ++i)
        EXPECT_EQ(rates[i], expected[i]) << "rate " << i;
    EXPECT_NE(rates[kRate_QCD], 0.0) << "walls";
    EXPECT_NE(rates[kRate_QTR], 0.0) << "radiation";
    EXPECT_NE(rates[kRate_QEV], 0.0) << "evaporation";
    EXPECT_NE(rates[kRate_ROD], 0.0) << "oxygen exchange";
    EXPECT_NE(rates[kRate_RCD], 0.0) << "carbon dioxide exchange";
    EXPECT_GT(rates[kRate_RAO], 0.0) << "nitrification on the glass";
    EXPECT_EQ(rates[kRate_RMO], 0.0);
    EXPECT_EQ(rates[kRate_RPO], 0.0);

    const SimWater d = SimState::BalanceDerivatives(tank, water, rates, species);
    // The water is at 25 °C and the air at 20 °C, so the net heat flow must leave the water.
    EXPECT_LT(d[kWater_T], 0.0) << "warmer than the air: cools";
    EXPECT_NE(d[kWater_DO], 0.0);
    EXPECT_GT(d[kWater_TNO2], 0.0);
}

TEST_F(ProcessRatesTest, OrganismsPerDayAddedPerSecond) {
    // The order matters: state entries are laid out in inventory order. The stone, the plant and
    // the fish of the other tank take up no entries, so the wood's must follow directly after
    // those of the first fish.
    game.SetInventory(R"([
      {id: 1, pid: "fish", tank: 1, health: 1, age: 1},
      {id: 2, pid: "stone", tank: 1},
      {id: 3, pid: "plant", tank: 1, health: 1},
      {id: 4, pid: "fish", tank: 2, health: 1},
      {id: 5, pid: "wood", tank: 1}
    ])");
    // Water takes 27 entries, the fish of this tank 11 and the wood 2, which makes 40.
    const uint32_t n = 27 + 11 + 2;
    ASSERT_EQ(tank.StateSize(), n);
    std::vector<double> y(n, 0.0);
    for (uint32_t i = 0; i < kWater_Count; ++i)
        y[i] = water[i];
    FishState fish = {};
    fish[kFish_Health] = 1.0;
    fish[kFish_L] = 3.0;
    fish[kFish_W] = fish[kFish_WH] = 1.0;
    fish[kFish_PRO] = 0.13;
    fish[kFish_FAT] = 0.05;
    fish[kFish_GLUCBL] = 0.001;
    fish[kFish_AMINBL] = 0.002;
    fish[kFish_FATBLO] = 0.0005;
    // The fish occupies entries 27 to 37, right behind the water, so the wood's two values land at
    // 38 and 39.
    for (uint32_t i = 0; i < kFish_Count; ++i)
        y[27 + i] = fish[i];
    const DecorationChem chem = {8.0, 4.0};
    y[38] = chem.DOM;
    y[39] = chem.IOX;

    const SimSpecies species = SimState::Speciate(water);
    const SimRates rates = tank.ProcessRates(y.data(), n, species);
    const SimRates base = TankOnly(water, species);
    // These are the same functions called one organism at a time; their results are per day and
    // are scaled to seconds only when summed.
    const SimRates fishRates = FishWaterRates(tank, water, fish, game.Item(1));
    const SimRates plantRates = PlantPhotosynthesis(tank, water, species, game.Item(3));
    const SimRates chemRates = DecorationReleaseRates(tank, water, chem, game.Item(5));
    // Organisms contribute only to the rates up to kRate_MgUptake. Gas exchange, nitrification and
    // the heats come after it and must equal the tank's own values.
    for (uint32_t i = 0; i < kRate_Count; ++i) {
        double expected = base[i];
        if (i <= kRate_MgUptake)
            expected = ((base[i] + fishRates[i] / 86400.0) + plantRates[i] / 86400.0) + chemRates[i] / 86400.0;
        EXPECT_NEAR(rates[i], expected, 1e-12 * std::fabs(expected)) << "rate " << i;
    }
    // Rates count from the water's side, so oxygen breathed in and food eaten are negative.
    EXPECT_LT(rates[kRate_RMO], 0.0) << "the fish breathes";
    EXPECT_LT(rates[kRate_ProteinInput], 0.0) << "the fish eats";
    EXPECT_NE(rates[kRate_RPO], 0.0) << "the plant photosynthesises or respires";
    EXPECT_GT(rates[kRate_RDM], 0.0) << "the wood leaches";

    // A vector that ends before the fish's entries ends the walk there: nothing after it counts.
    const SimRates shortRates = tank.ProcessRates(y.data(), kWater_Count, species);
    for (uint32_t i = 0; i < kRate_Count; ++i)
        EXPECT_EQ(shortRates[i], base[i]) << "short vector, rate " << i;
}

}  // namespace
