// Hardware models: the lamp's time switch, dimmer, light and power; the filter's flow, venturi air,
// PPV and VG; the heater's thermostat; the boundary layer; zero ratings and dimensions.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../gamedb/GameStateSupport.h"
#include "SimTestSupport.h"
#include "sim/SimIndexCache.h"
#include "sim/SimThermoDb.h"
#include "sim/TankSim.h"

namespace {

// The unrated variants set the maximum that the models divide by to 0. The unrated lamp also has
// no lux_per_par and no color, so it exercises the defaults for missing members.
const char* const kPrototypes = R"([
  {pid: "lamp", category: "hardware", hardware: {lumens_min: 1000, lumens_max: 3000, power_max: 30,
     lux_per_par: 50, color: {r: 0.1, g: 0.9, b: 1}}},
  {pid: "lamp-unrated", category: "hardware", hardware: {lumens_min: 1000, lumens_max: 0, power_max: 30}},
  {pid: "filter", category: "hardware", hardware: {Ql_min: 100, Ql_max: 500, Qa_max: 60, power_max: 10}},
  {pid: "filter-unrated", category: "hardware", hardware: {Ql_min: 100, Ql_max: 0, Qa_max: 60, power_max: 10}},
  {pid: "heater", category: "hardware", hardware: {settemp_min: 18, settemp_max: 32, power_max: 100}}
])";

// A 100 x 50 x 40 cm tank of 200 litres with its hardware items 10 (lamp), 20 (filter), 30 (heater).
class HardwareTest : public ::testing::Test {
protected:
    // The tank is filled in by hand instead of being built from JSON, so the derived areas must be
    // kept in step with the sides: 100 x 50 = 5000, 40 x 50 = 2000 and 40 x 100 = 4000 cm². A test
    // that changes one side has to change the areas it depends on as well.
    void SetUp() override {
        game.SetPrototypes(kPrototypes);
        tank.id = 1;
        tank.width = 100.0;
        tank.height = 50.0;
        tank.depth = 40.0;
        tank.litres = 200.0;
        tank.area_wh = 5000.0;
        tank.area_dh = 2000.0;
        tank.area_dw = 4000.0;
    }

    // Puts one hardware item of that prototype with those "hardware" members into the inventory.
    void SetItem(uint32_t id, const char* pid, const std::string& hardware) {
        // The new list replaces the whole inventory, so sim_ members written in an earlier case
        // are gone and each case starts from exactly the members it names. The tank does not learn
        // of the item here: the caller must also store the id in the matching hardware slot.
        game.SetInventory("[{id: " + std::to_string(id) + ", pid: \"" + pid + "\", tank: 1, hardware: " +
                          hardware + "}]");
    }
    // No expected value is negative, so -1 marks a member that was not written. This is how the
    // cases expecting 0 tell a written zero from a missing one.
    double Member(uint32_t id, const char* key) {
        const std::string path = std::string("hardware.") + key;
        return JsonValue::GetDoubleOr(game.Item(id).Find(path.c_str()), -1.0);
    }

    // The models reach their items through the game state and not through the tank, which holds
    // only the ids in its slots.
    LinkedGameState game;
    TankSim tank;
};

TEST_F(HardwareTest, LampTimeSwitchDimmerAndLight) {
    struct Case {
        const char* what;
        const char* hardware;
        // Game time in seconds, of which only the time of day matters to the switch: 2 x 86400 +
        // 43200 = 216000 is noon again. The on period includes its start and excludes its end, so
        // 28800 is lit and 72000 is dark. When the first end is later than the second, the period
        // runs over midnight: 79200 to 7200 includes 82800 and 3600 but not 10800.
        int32_t clock;
        // The dimmer blends linearly between the two ratings, so 0.5 gives 1000 x 0.5 + 3000 x 0.5
        // = 2000. Mains that are off or missing force 0 whatever the dimmer and the switch say.
        double lumens;
    } cases[] = {
        {"mains on, dimmer 0.5 between 1000 and 3000", "{user_mains: 1, user_dimmer: 0.5}", 0, 2000.0},
        {"dimmer 0 gives the minimum", "{user_mains: 1, user_dimmer: 0}", 0, 1000.0},
        {"mains off", "{user_mains: 0, user_dimmer: 1}", 0, 0.0},
        {"mains missing", "{user_dimmer: 1}", 0, 0.0},
        {"switch present but 0 is ignored", "{user_mains: 1, user_dimmer: 1, user_time_switch: 0, "
                                            "user_time_interval1: 0, user_time_interval2: 0}", 0, 3000.0},
        {"08:00 to 20:00, at 07:59:59", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                        "user_time_interval1: 28800, user_time_interval2: 72000}", 28799, 0.0},
        {"08:00 to 20:00, at 08:00:00", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                        "user_time_interval1: 28800, user_time_interval2: 72000}", 28800, 3000.0},
        {"08:00 to 20:00, at 19:59:59", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                        "user_time_interval1: 28800, user_time_interval2: 72000}", 71999, 3000.0},
        {"08:00 to 20:00, at 20:00:00", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                        "user_time_interval1: 28800, user_time_interval2: 72000}", 72000, 0.0},
        {"08:00 to 20:00, noon of day 3", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                          "user_time_interval1: 28800, user_time_interval2: 72000}", 2 * 86400 + 43200,
         3000.0},
        {"switch on but mains off", "{user_mains: 0, user_dimmer: 1, user_time_switch: 1, "
                                    "user_time_interval1: 28800, user_time_interval2: 72000}", 43200, 0.0},
        {"22:00 to 02:00, at 23:00", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                     "user_time_interval1: 79200, user_time_interval2: 7200}", 82800, 3000.0},
        {"22:00 to 02:00, at 01:00", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                     "user_time_interval1: 79200, user_time_interval2: 7200}", 3600, 3000.0},
        {"22:00 to 02:00, at 03:00", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                     "user_time_interval1: 79200, user_time_interval2: 7200}", 10800, 0.0},
        {"equal ends are never on, at the end", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                                "user_time_interval1: 3600, user_time_interval2: 3600}", 3600, 0.0},
        {"equal ends are never on, elsewhere", "{user_mains: 1, user_dimmer: 1, user_time_switch: 1, "
                                               "user_time_interval1: 3600, user_time_interval2: 3600}", 50000, 0.0},
    };
    for (const Case& c : cases) {
        SetItem(10, "lamp", c.hardware);
        game.SetClock(c.clock);
        // The slot holds the inventory id of the item, and 0 stands for an empty slot.
        tank.hardware[kSlot_Lamp] = 10;
        tank.UpdateLamp();
        // dIdx = lumens x 100 / (2 pi x 100 cm); EV = 200 dIdx / 50 cm; PAR = EV / 50.
        const double dIdx = c.lumens * 100.0 / (6.283185307179586 * 100.0);
        EXPECT_EQ(Member(10, "sim_lumens"), c.lumens) << c.what;
        // Power follows the light output and not the dimmer: at dimmer 0 the lamp still gives 1000
        // lumens and so draws 30 x 1000 / 3000 = 10.
        EXPECT_DOUBLE_EQ(Member(10, "sim_power"), 30.0 * c.lumens / 3000.0) << c.what;
        EXPECT_DOUBLE_EQ(Member(10, "sim_dIdx"), dIdx) << c.what;
        // The factor 4 is 200 / 50 for this tank. At 3000 lumens dIdx is about 477.46, EV about
        // 1909.86 and PAR about 38.2. EV and PAR go to the tank's state, while the item gets its
        // own copy of PAR.
        EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_EV], 4.0 * dIdx) << c.what;
        EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_PAR], 4.0 * dIdx / 50.0) << c.what;
        EXPECT_DOUBLE_EQ(Member(10, "sim_PAR"), 4.0 * dIdx / 50.0) << c.what;
    }
}

TEST_F(HardwareTest, LampLightAndColour) {
    SetItem(10, "lamp", "{user_mains: 1, user_dimmer: 0.5}");
    tank.hardware[kSlot_Lamp] = 10;
    tank.UpdateLamp();
    EXPECT_DOUBLE_EQ(Member(10, "sim_power"), 20.0) << "30 W x 2000 / 3000";
    // These literals fix the results independently of the formula that the previous test repeats:
    // 2000 / 2 pi = 318.31, times 4 = 1273.24, divided by 50 = 25.46.
    EXPECT_DOUBLE_EQ(Member(10, "sim_dIdx"), 318.3098861837907);
    EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_EV], 1273.2395447351628);
    EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_PAR], 25.464790894703256);
    // The comparison is exact on purpose. 0.1 and 0.9 change when they pass through a float, while
    // 1 is represented exactly, so a path kept in double precision would fail here.
    EXPECT_EQ(tank.state.hardware[kHw_LCR], 0.10000000149011612) << "through single precision";
    EXPECT_EQ(tank.state.hardware[kHw_LCG], 0.8999999761581421) << "through single precision";
    EXPECT_EQ(tank.state.hardware[kHw_LCB], 1.0);

    // The lamp stays in the inventory and only the slot is emptied. The state still holds the
    // light of the first update, so the zeros below show that an update without a lamp clears EV
    // and PAR and does not just return early.
    tank.hardware[kSlot_Lamp] = 0;
    game.SetInventory("[{id: 10, pid: \"lamp\", tank: 1, hardware: {user_mains: 1}}]");
    tank.UpdateLamp();
    EXPECT_EQ(tank.state.hardware[kHw_EV], 0.0) << "no lamp";
    EXPECT_EQ(tank.state.hardware[kHw_PAR], 0.0) << "no lamp";
    EXPECT_EQ(tank.state.hardware[kHw_LCR] + tank.state.hardware[kHw_LCG] + tank.state.hardware[kHw_LCB], 3.0)
        << "no lamp is white";
    EXPECT_EQ(game.Item(10).Find("hardware.sim_lumens"), nullptr) << "no lamp writes nothing";
}

TEST_F(HardwareTest, FilterFlowAirAndPumping) {
    struct Case {
        const char* what;
        const char* pid;
        const char* hardware;
        // Expected values per row. With the venturi closed the flow ratio is 1, so PPV = 1³ x 10 /
        // 200 x 1000 = 50 while Qa and VG are 0. In the unrated row the flow is 100 x 0.5 + 0 x
        // 0.5 = 50, the ratio to a maximum of 0 counts as 0, and so Qa and PPV vanish although the
        // filter still draws its 10 W.
        double Ql, Qa, power, VG, PPV;
    } cases[] = {
        // Ql = (100 x 0.5 + 500 x 0.5) x 1; Qa = 60 x 0.5 x 300 / 500; VG = 18 x 10^4 / (4000 x 3.6e6);
        // PPV = 0.6³ x 10 W / 200 L x 1000.
        {"half nozzle, half venturi", "filter", "{user_mains: 1, user_nozzlepos: 0.5, user_venturi: 0.5}",
         300.0, 18.0, 10.0, 1.25e-5, 10.8},
        {"venturi closed", "filter", "{user_mains: 1, user_nozzlepos: 1, user_venturi: 0}",
         500.0, 0.0, 10.0, 0.0, 50.0},
        {"mains off", "filter", "{user_mains: 0, user_nozzlepos: 1, user_venturi: 1}", 0.0, 0.0, 0.0, 0.0, 0.0},
        {"Ql_max of 0 gives no ratio", "filter-unrated", "{user_mains: 1, user_nozzlepos: 0.5, user_venturi: 1}",
         50.0, 0.0, 10.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SetItem(20, c.pid, c.hardware);
        tank.hardware[kSlot_Filter] = 20;
        // One call fills both sides: flow, air and power go to the item, VG and PPV to the tank's
        // state, where UpdateGasTransfer picks them up.
        tank.UpdateFilter();
        EXPECT_DOUBLE_EQ(Member(20, "sim_Ql"), c.Ql) << c.what;
        EXPECT_DOUBLE_EQ(Member(20, "sim_Qa"), c.Qa) << c.what;
        EXPECT_DOUBLE_EQ(Member(20, "sim_power"), c.power) << c.what;
        EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_VG], c.VG) << c.what;
        EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_PPV], c.PPV) << c.what;
    }
}

TEST_F(HardwareTest, HeaterThermostatWithHysteresis) {
    // Set point 18 + (32 - 18) x 0.5 = 25 °C = 298.15 K.
    struct Case {
        const char* what;
        const char* hardware;
        // Water temperature in kelvin. The band reaches 0.5 K to each side of the set point, so a
        // running heater switches off above 298.65 and an idle one switches on below 297.65. The
        // cases lie 0.01 K to either side of those limits.
        double T;
        // A heater with its mains on draws 0.5 while it is not heating. Only mains that are off or
        // missing give 0.
        double power;
        // The state after the update. The previous state is read from the item's own sim_active,
        // so the hysteresis has its memory in the inventory and not in the tank.
        int32_t active;
    } cases[] = {
        {"at the set point, was on: stays on", "{user_mains: 1, user_setpos: 0.5, sim_active: 1}", 298.15, 100.0, 1},
        {"at the set point, was off: stays off", "{user_mains: 1, user_setpos: 0.5, sim_active: 0}", 298.15, 0.5, 0},
        {"0.49 K above, was on: on", "{user_mains: 1, user_setpos: 0.5, sim_active: 1}", 298.64, 100.0, 1},
        {"0.51 K above, was on: off", "{user_mains: 1, user_setpos: 0.5, sim_active: 1}", 298.66, 0.5, 0},
        {"0.49 K below, was off: off", "{user_mains: 1, user_setpos: 0.5, sim_active: 0}", 297.66, 0.5, 0},
        {"0.51 K below, was off: on", "{user_mains: 1, user_setpos: 0.5, sim_active: 0}", 297.64, 100.0, 1},
        {"no previous state counts as off", "{user_mains: 1, user_setpos: 0.5}", 298.0, 0.5, 0},
        {"mains off: nothing, inactive", "{user_mains: 0, user_setpos: 0.5, sim_active: 1}", 280.0, 0.0, 0},
        {"mains missing: nothing, inactive", "{user_setpos: 0.5, sim_active: 1}", 280.0, 0.0, 0},
    };
    for (const Case& c : cases) {
        SetItem(30, "heater", c.hardware);
        tank.hardware[kSlot_Heater] = 30;
        tank.state.water[kWater_T] = c.T;
        tank.UpdateHeater();
        EXPECT_EQ(Member(30, "sim_power"), c.power) << c.what;
        // The member is looked up directly because its type matters too: sim_active must be
        // written as an integer, which a comparison through Member would not reveal.
        const JsonValue* active = game.Item(30).Find("hardware.sim_active");
        ASSERT_NE(active, nullptr) << c.what;
        EXPECT_EQ(active->Type(), kJsonInteger) << c.what;
        EXPECT_EQ(active->IntValue(), c.active) << c.what;
    }

    // The 7 is a value the heater model would not produce here, so finding it again proves that
    // the item was left alone while its slot was empty.
    SetItem(30, "heater", "{user_mains: 1, user_setpos: 0.5, sim_active: 1, sim_power: 7}");
    tank.hardware[kSlot_Heater] = 0;
    tank.UpdateHeater();
    EXPECT_EQ(Member(30, "sim_power"), 7.0) << "no heater slot writes nothing";
}

TEST_F(HardwareTest, BoundaryLayerFromPumpingAndAir) {
    // The filter must be updated first, because the gas transfer reads the PPV and VG that it
    // leaves in the state. With an empty slot both become 0, and the layer takes its still-water
    // thickness.
    tank.UpdateFilter();
    tank.UpdateGasTransfer();
    EXPECT_EQ(tank.state.hardware[kHw_PPV], 0.0) << "no filter";
    EXPECT_EQ(tank.state.hardware[kHw_VG], 0.0) << "no filter";
    EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_DZ], 0.00055) << "still water";
    // DZH is DZ times a height in metres: 0.00055 x 0.5 = 0.000275. With bubbles the mixing height
    // takes the place of the water height when it is the smaller one, as in the case below.
    EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_DZH], 0.0000055 * 50.0) << "still water over the full height";

    SetItem(20, "filter", "{user_mains: 1, user_nozzlepos: 0.5, user_venturi: 0.5}");
    tank.hardware[kSlot_Filter] = 20;
    tank.UpdateFilter();
    tank.UpdateGasTransfer();
    // DZ = 0.00055 / √10.8; the bubbles' mixing height ∛4.2e-9 x (1 / ∛(1.25e-5 / 0.2) - 1) = 0.0390424 m
    // is below the water's 0.5 m.
    EXPECT_NEAR(tank.state.hardware[kHw_DZ], 0.00016735967034880076, 1e-18);
    // 0.00016736 x 0.0390424 = 6.534e-06. The tolerances are absolute and have to be this tiny,
    // because the values themselves are so small that a usual tolerance would accept almost
    // anything.
    EXPECT_NEAR(tank.state.hardware[kHw_DZH], 6.53412748248026e-06, 1e-17);

    // The inputs are set directly and UpdateFilter is not called again, since it would overwrite
    // them. Without the lower limit of 1, dividing by √0.5 would make the layer thicker than in
    // still water, about 0.00078, and a PPV of 0 would divide by zero.
    tank.state.hardware[kHw_PPV] = 0.5;
    tank.state.hardware[kHw_VG] = 0.0;
    tank.UpdateGasTransfer();
    EXPECT_DOUBLE_EQ(tank.state.hardware[kHw_DZ], 0.00055) << "PPV below 1 counts as 1";
}

TEST_F(HardwareTest, ZeroRatingsAndDimensionsGiveNoNaN) {
    game.SetInventory(R"([
      {id: 10, pid: "lamp-unrated", tank: 1, hardware: {user_mains: 1, user_dimmer: 0.5}},
      {id: 20, pid: "filter-unrated", tank: 1, hardware: {user_mains: 1, user_nozzlepos: 1, user_venturi: 1}}])");
    tank.hardware[kSlot_Lamp] = 10;
    tank.hardware[kSlot_Filter] = 20;
    // Zero sides and volume add to the zero ratings, so the divisions by width, height, litres and
    // base area are all exercised in one update.
    tank.width = tank.height = tank.litres = tank.area_dw = 0.0;
    tank.UpdateHardware();
    // 1000 x 0.5 + 0 x 0.5 = 500: the light itself needs no division, so a zero maximum still
    // gives a plain result, and only the values derived from ratios fall to 0.
    EXPECT_EQ(Member(10, "sim_lumens"), 500.0);
    EXPECT_EQ(Member(10, "sim_power"), 0.0) << "lumens_max 0";
    EXPECT_EQ(Member(10, "sim_dIdx"), 0.0) << "width 0";
    EXPECT_EQ(Member(10, "sim_PAR"), 0.0) << "no lux_per_par";
    EXPECT_EQ(Member(20, "sim_Qa"), 0.0) << "Ql_max 0";
    // The loop covers every hardware entry, including those with no expectation of their own, and
    // isfinite rejects infinities as well as NaN.
    for (uint32_t i = 0; i < kHw_Count; ++i)
        EXPECT_TRUE(std::isfinite(tank.state.hardware[i])) << SimHardware::kKeys[i];
}

// Every double of the state, in order.
std::vector<double> StateValues(const SimState& state) {
    // The index in a failure message can be traced back from this order: 0 to 26 water, 27 to 72
    // species, 73 to 76 gas, 77 to 85 hardware, 86 to 107 rates and 108 to 113 info.
    std::vector<double> values;
    for (double v : state.water.value)
        values.push_back(v);
    for (double v : state.species.value)
        values.push_back(v);
    for (double v : state.gas.value)
        values.push_back(v);
    for (double v : state.hardware.value)
        values.push_back(v);
    for (double v : state.rates.value)
        values.push_back(v);
    for (double v : {state.info.N, state.info.TA, state.info.Z, state.info.Z2, state.info.I, state.info.pH})
        values.push_back(v);
    return values;
}

TEST_F(HardwareTest, TankWithZeroRatedHardwareHasAFiniteState) {
    // The database and the index cache are global. The cache is reset after each change of the
    // database, here and again at the end, so that later tests do not meet indices or data left by
    // this one.
    g_simThermoDb.Load(ParseJson(ReadSourceFile("repo/db/thermo.json")));
    SimIndexCache::ResetAll();
    game.SetInventory(R"([
      {id: 10, pid: "lamp-unrated", tank: 1, hardware: {user_mains: 1, user_dimmer: 1}},
      {id: 20, pid: "filter-unrated", tank: 1, hardware: {user_mains: 1, user_nozzlepos: 1, user_venturi: 1}},
      {id: 30, pid: "heater", tank: 1, hardware: {user_mains: 1, user_setpos: 1}}])");
    // This tank is built from JSON instead of using the fixture's member, so the constructor
    // itself has to read the slots and run the models. Nothing is updated by hand before the
    // checks.
    const TankSim built(JsonOf(R"({id: 1, dimensions: {width: 100, height: 50, depth: 40, liters: 200},
      hardware: {lampid: 10, filterid: 20, heaterid: 30}})"));
    const std::vector<double> values = StateValues(built.state);
    // 114 values in all. The sum is spelled out block by block so that a block that grows or
    // shrinks is noticed here.
    ASSERT_EQ(values.size(), 27u + 46u + 4u + 9u + 22u + 6u);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(std::isfinite(values[i])) << "state entry " << i;
    EXPECT_EQ(Member(10, "sim_power"), 0.0) << "lumens_max 0";
    // user_setpos 1 gives 18 + (32 - 18) x 1 = 32 °C, far more than half a kelvin above the water,
    // so the heater is on from the start.
    EXPECT_EQ(Member(30, "sim_power"), 100.0) << "tap water at 18 °C is below the 32 °C set point";
    EXPECT_GT(built.state.info.pH, 6.0) << "the water was speciated with the game's database";
    g_simThermoDb.Clear();
    SimIndexCache::ResetAll();
}

TEST_F(HardwareTest, ItemWithoutHardwareObjectGetsNothingWritten) {
    // Both slots are filled but neither leads to a place to write: the lamp has no "hardware"
    // object, and the heater's id has no item.
    game.SetInventory("[{id: 10, pid: \"lamp\", tank: 1}]");
    tank.hardware[kSlot_Lamp] = 10;
    tank.hardware[kSlot_Heater] = 99;  // not in the inventory
    tank.UpdateHardware();
    // The update must not create the missing object just to store its results.
    EXPECT_EQ(game.Item(10).Find("hardware"), nullptr);
    EXPECT_EQ(tank.state.hardware[kHw_EV], 0.0) << "mains read as 0";
    // A failed lookup must not end in a write to the shared nil, because a change there would be
    // seen by everything that uses it.
    EXPECT_TRUE(gJsonSharedNil.IsNil());
}

}  // namespace
