// Fish physiology: bioenergetics, derivatives, water exchange and the per-step item update.
#include "sim/FishPhysiology.h"

#include <cmath>

#include "core/JsonValue.h"
#include "sim/SimJsonPath.h"
#include "sim/SimTable.h"
#include "sim/TankSim.h"

namespace {
constexpr double kEuler = 2.718281828459045;
constexpr double kSecondsPerDay = 86400.0;
// Egg mass at which the egg production stops (scaled by 4 in the clamps).
constexpr double kEggCapacity = 0.07150000000000001;
// Turns an amount over the water's total amount into mmol/L.
constexpr double kMillimolarPerFraction = 55346.4;

// The members the model reads, hashed once.
const SimJsonPath kAgePath("age");
const SimJsonPath kPhysioAdultLengthPath("physio.adult_length");
const SimJsonPath kPhysioAdultMassPath("physio.adult_mass");
const SimJsonPath kPhysioFreeswimLengthPath("physio.freeswim_length");
const SimJsonPath kPhysioGrowthT50Path("physio.growth_t50");
const SimJsonPath kPhysioHatchLengthPath("physio.hatch_length");
const SimJsonPath kPhysioHatchTimePath("physio.hatch_time");
const SimJsonPath kPhysioLenWtBPath("physio.len_wt_b");
const SimJsonPath kPhysioMaxgroKPath("physio.maxgro_k");
const SimJsonPath kPhysioOvulateMaxGhPath("physio.ovulate_max_gh");
const SimJsonPath kPhysioOvulateMaxPhPath("physio.ovulate_max_ph");
const SimJsonPath kPhysioOvulateMaxStressPath("physio.ovulate_max_stress");
const SimJsonPath kPhysioOvulateMinEggsPath("physio.ovulate_min_eggs");
const SimJsonPath kPhysioOvulateMinTempPath("physio.ovulate_min_temp");
const SimJsonPath kSexPath("sex");
const SimJsonPath kStressPath("stress");
const SimJsonPath kStressAmmoniaPath("stress.ammonia");
const SimJsonPath kStressNitritePath("stress.nitrite");
const SimJsonPath kStressOxygenPath("stress.oxygen");
const SimJsonPath kStressPhPath("stress.ph");
const SimJsonPath kStressTempPath("stress.temp");
const SimJsonPath kStressWeightPath("stress.weight");
const SimJsonPath kStressmPath("stressm");
const SimJsonPath kStresswPath("stressw");

double Read(const JsonValue& object, const SimJsonPath& path, double fallback) {
    return path.ReadOr(object, fallback);
}

// x bounded to [lo, hi]; a NaN gives lo, so no NaN leaves a clamp.
double Clamp(double x, double lo, double hi) {
    if (x > hi)
        return hi;
    return x >= lo ? x : lo;
}

// max(0, x); a NaN gives 0.
double PositivePart(double x) {
    return x > 0.0 ? x : 0.0;
}

// A missing or non-string "sex" counts as not female, which leaves both egg coefficients at 0.
bool IsFemale(const JsonValue& item) {
    const JsonValue* sex = kSexPath.Find(item);
    return sex && sex->IsString() && sex->StringValue().EqualsCString("female");
}
}  // namespace

// Works in stages: the split of costs between protein and fat, the demand for mass, the uptake
// factor that meets it from the blood pools, then the derivatives. FishRates, FishWaterRates and
// FishStep each compute it afresh, so a change here moves growth, water exchange and the stored
// figures together.
FishCoefficients FishBioenergetics(const SimWater& water, const FishState& fish, const JsonValue& item,
                                   const JsonValue& prototype) {
    FishCoefficients c = {};
    const double T = water[kWater_T];
    // "age" is no time: FishStep stores the length relative to the adult length there, so d is
    // near 1 for a grown fish.
    const double d = Read(item, kAgePath, 1.0);
    const double M = Read(prototype, kPhysioAdultMassPath, 1.0);
    const double W = fish[kFish_W], WH = fish[kFish_WH];
    const double PRO = fish[kFish_PRO], FAT = fish[kFish_FAT];
    const double GLUCBL = fish[kFish_GLUCBL], AMINBL = fish[kFish_AMINBL], FATBLO = fish[kFish_FATBLO];

    // Metabolism speeds up 1.83 times per 10 degrees and is unscaled at 298.15 K (25 °C); at
    // 288.15 K the factor is about 0.55.
    const double theta = std::pow(1.83, (T - 298.15) / 10.0);
    double k;
    // An explicit maxgro_k wins; otherwise k is the inverse of growth_t50, 1/150 per day when that
    // is missing too.
    if (!JsonValue::GetDouble(kPhysioMaxgroKPath.Find(prototype), k))
        k = 1.0 / Read(prototype, kPhysioGrowthT50Path, 150.0);

    // Without body mass (or with an adult mass of 0) the growth law's logarithm and the maintenance
    // law's negative power have no value: there is no metabolism to drive.
    const bool hasBody = WH > 0.0 && M > 0.0;
    // Measures how thin the fish is: 0 at its highest mass, 1 once it is 10% or more below. With
    // WH = 10 and W = 9.5, m is 0.5.
    const double m = WH > 0.0 ? Clamp((WH - W) / (0.1 * WH), 0.0, 1.0) : 0.0;
    // Blends Gompertz growth towards M, fastest at WH = M/e where it equals k M, with recovery of
    // lost mass. At m = 1 recovery alone remains, WH/5 per day for d = 0 and WH/20 for d = 1,
    // before theta.
    c[0] = hasBody ? theta * ((1.0 - m) * kEuler * k * WH * std::log(M / WH) + m * WH / (5.0 * (1.0 - d) + 20.0 * d))
                   : 0.0;

    // Share of the energy cost charged to body fat, the rest falling on protein. At FAT/PRO =
    // 0.05/0.13, the proportions of a new fish, r is about 0.9; it drops to 0 as the fat runs out.
    const double r = PRO == 0.0 ? 1.0 : 1.0 - std::exp(-6.0 * FAT / PRO);
    const double uDenominator = 0.3 * GLUCBL + AMINBL;
    const double u = uDenominator == 0.0 ? 0.0 : FATBLO / uDenominator;
    // Falls linearly from 0.4 when the fat pool is empty to 0 at u = 0.45, and stays 0 above that.
    const double A = PositivePart(0.4 - u * 0.4 / 0.45);
    const double B = 0.051 * (1.0 - A) - 0.08003 * A + 0.02;
    const double w = (1.0 - r) / 0.23;
    const double v = r / 0.51;
    // Multiplied by WH further down, this makes maintenance grow as WH to the power 0.8, so a
    // large fish spends less per unit of mass.
    const double mu = hasBody ? 0.0015 * theta * std::pow(WH, -0.19999999999999996) : 0.0;
    // Body mass without fat that goes with each unit of protein. It lets a mass change be rebuilt
    // as phi times the protein change plus the fat change; at 0.13 protein and 0.05 fat per unit
    // of mass it is about 7.3.
    const double phi = PRO == 0.0 ? 0.0 : (W - FAT) / PRO;

    c[1] = r;
    c[2] = A;
    c[3] = 0.02;
    c[4] = B;
    c[5] = 0.034;
    c[6] = w;
    c[7] = v;
    c[8] = mu;
    // Entries 9 to 12 are the protein change and 13 to 16 the fat change, both in the order
    // carbohydrate, amino acids, fat pool, maintenance. The sums below rely on this order.
    c[9] = -0.02 * w;
    c[10] = 0.85 * (1.0 - A) - B * w;
    c[11] = -0.034 * w;
    c[12] = -mu * w;
    c[13] = 0.29 - 0.02 * v;
    c[14] = 0.1537 * A - B * v;
    c[15] = 1.0 - 0.034 * v;
    c[16] = -mu * v;
    c[17] = phi;

    if (IsFemale(item)) {
        const double EGGSW = fish[kFish_EGGSW], EGGSO = fish[kFish_EGGSO];
        // Production fades out as EGGSO nears a quarter of the capacity, and as EGGSW goes from
        // three quarters to all of it. The last factor is a switch on relative length: half of
        // 0.0051 at d = 0.8, nearly all of it at d = 1.
        c[18] = Clamp(1.0 - EGGSO * 4.0 / kEggCapacity, 0.0, 1.0) * Clamp(4.0 - EGGSW * 4.0 / kEggCapacity, 0.0, 1.0) *
                0.0051 / (std::pow(2.0, 64.0 - 80.0 * d) + 1.0);
        // Divided by 86400 here and again by the derivative, as every per-day entry is.
        c[19] = -std::fmin(0.0149, 2.0 * EGGSO) / kSecondsPerDay;
    }

    // A larva lives on the reserves of its yolk; a free-swimming fish on the dissolved food.
    double Cp, Cf, Cc;
    // A missing freeswim_length reads 0, so such a fish feeds from the water at any length from 0
    // up.
    if (fish[kFish_L] < Read(prototype, kPhysioFreeswimLengthPath, 0.0)) {
        Cp = 15.86;
        Cf = 26.54;
        Cc = 3.56;
    } else {
        const double H2O = water[kWater_H2O];
        Cp = H2O == 0.0 ? 0.0 : 55.3464 * water[kWater_PRO] / H2O;
        Cf = H2O == 0.0 ? 0.0 : 55.3464 * water[kWater_FAT] / H2O;
        Cc = H2O == 0.0 ? 0.0 : 55.3464 * water[kWater_CAR] / H2O;
    }
    // Saturates with the total food: 0 without food, one half at a total of 0.001, almost 1 on the
    // larva's fixed reserves.
    const double sigma = (Cp + Cf + Cc) / (Cp + 0.001 + Cf + Cc);

    const double gluc = c[9] * phi + c[13];   // mass gained per unit of each pool
    const double amin = c[10] * phi + c[14];
    const double fat = c[11] * phi + c[15];
    // Mass to be supplied: eggs, growth and the maintenance loss. c12 and c16 are not positive, so
    // subtracting them adds the loss to the demand.
    const double Y = PositivePart(c[18] + c[0] - (c[12] * phi + c[16]) * WH);
    const double poolYield = AMINBL * amin + GLUCBL * gluc + FATBLO * fat;
    // Taking at least Y/3 limits alpha to 3, so nearly empty pools are not drained at an unbounded
    // rate. Y = 3 with a yield of 2 gives 1.5; with a yield of 0.5 it gives 3. Z is 0 only when Y
    // is 0 too.
    const double Z = Y / 3.0 > poolYield ? Y / 3.0 : poolYield;
    const double alpha = Z == 0.0 ? 0.0 : Y / Z;
    c[20] = alpha;

    const double Lambda = 0.4 * 1.11 * Cc * gluc + 0.8 * 1.18 * Cp * amin + 0.8 * 1.06 * Cf * fat;
    // Scales the food so that its yield is sigma Y. Each pool below then moves towards its share
    // of that food, and with ample food alpha settles close to 1.
    const double Yfood = Lambda == 0.0 ? 0.0 : sigma * Y / Lambda;
    c[22] = (Yfood * 0.4 * 1.11 * Cc - GLUCBL) * alpha;
    c[23] = (Yfood * 0.8 * 1.18 * Cp - AMINBL) * alpha;
    c[24] = (Yfood * 0.8 * 1.06 * Cf - FATBLO) * alpha;

    // The maintenance term stands outside alpha: a fish with empty pools still loses body protein
    // and fat, and so starves.
    c[25] = (AMINBL * c[10] + GLUCBL * c[9] + FATBLO * c[11]) * alpha + WH * c[12];
    c[26] = (AMINBL * c[14] + GLUCBL * c[13] + FATBLO * c[15]) * alpha + WH * c[16];
    c[27] = c[25] * phi + c[26];
    return c;
}

FishState FishRates(const SimWater& water, const FishState& fish, const JsonValue& item) {
    return FishRates(water, fish, item, OrganismPrototype(item));
}

FishState FishRates(const SimWater& water, const FishState& fish, const JsonValue& item, const JsonValue& prototype) {
    FishState rates = {};
    // Written as a negated comparison so that a NaN health also counts as dead.
    if (!(fish[kFish_Health] > 0.0))
        return rates;

    // Health recovers at 24 (1/168 - 1/2400) per day without stress and falls at up to 4 x 24 per day.
    const double S = Read(item, kStressPath, 0.0);
    const double g = (1.0 - S) * (1.0 - S);
    // The lower clamp stops the division from blowing up near S = 1. Without stress health gains
    // about 0.133 per day, at S near 0.735 it stands still, and at S = 1 it loses about 96 per
    // day, so full health lasts some 15 minutes.
    const double q = (1.0 / 2400.0) / Clamp(g, 0.00010416666666666667, 1.0);
    double dHealth = 24.0 * (0.00595238095238095 - q);
    // Full health stops recovery but not decline.
    if (fish[kFish_Health] >= 1.0 && dHealth > 0.0)
        dHealth = 0.0;
    rates[kFish_Health] = dHealth;

    const FishCoefficients c = FishBioenergetics(water, fish, item, prototype);
    // Eggs take their share of a mass gain first and the body keeps the rest: a gain of 0.01 with
    // a production of 0.0051 leaves 0.0049. While mass is being lost no eggs are formed.
    const double dEGGSW = c[kBio_dW] < 0.0 ? 0.0 : std::fmin(c[kBio_dW], c[kBio_EggProduction]);
    const double dW = c[kBio_dW] - dEGGSW;
    const double W = fish[kFish_W], WH = fish[kFish_WH];
    // The highest mass rises only once W has caught up with it, so a thin fish refills before it
    // grows longer, and weight loss does not shrink it.
    const double dWH = dW > 0.0 && W >= WH ? dW : 0.0;
    rates[kFish_W] = dW;
    rates[kFish_WH] = dWH;
    rates[kFish_PRO] = c[kBio_dPRO];
    rates[kFish_FAT] = c[kBio_dFAT];
    rates[kFish_GLUCBL] = c[kBio_dGLUCBL];
    rates[kFish_AMINBL] = c[kBio_dAMINBL];
    rates[kFish_FATBLO] = c[kBio_dFATBLO];
    rates[kFish_EGGSW] = dEGGSW;
    rates[kFish_EGGSO] = c[kBio_EggRelease];

    // Length follows the highest mass along the length-weight law W = M (L / adult length)^b.
    const double M = Read(prototype, kPhysioAdultMassPath, 1.0);
    const double b = Read(prototype, kPhysioLenWtBPath, 3.0);
    // Time derivative of that law: a 3% rise of WH at b = 3 lengthens the fish by 1%. The guard
    // avoids dividing by a zero mass.
    if (WH > 0.0 && M > 0.0)
        rates[kFish_L] = std::pow(WH / M, 1.0 / b) * Read(prototype, kPhysioAdultLengthPath, 0.0) * dWH / (WH * b);
    return rates;
}

SimRates FishWaterRates(const TankSim& tank, const SimWater& water, const FishState& fish, const JsonValue& item) {
    return FishWaterRates(tank, water, fish, item, OrganismPrototype(item));
}

SimRates FishWaterRates(const TankSim&, const SimWater& water, const FishState& fish, const JsonValue& item,
                        const JsonValue& prototype) {
    SimRates rates = {};
    if (!(fish[kFish_Health] > 0.0))
        return rates;
    const FishCoefficients c = FishBioenergetics(water, fish, item, prototype);
    const double GLUCBL = fish[kFish_GLUCBL], AMINBL = fish[kFish_AMINBL], FATBLO = fish[kFish_FATBLO];
    const double WH = fish[kFish_WH];

    // Oxygen used, carbon dioxide and ammonia released by burning the pools and by maintenance, in
    // grams turned into moles (32, 44 and 17 g/mol).
    const double a1 = 1.48 * c[6] + 2.9 * c[7];
    // Each pool burns its own cost (c3 to c5) plus a direct part for amino acids and carbohydrate,
    // scaled by the uptake c20; maintenance is added unscaled. The sign is negative because oxygen
    // leaves the water.
    rates[kRate_RMO] = -(((c[4] * a1 + 0.795212 * c[2]) * AMINBL + (c[3] * a1 + 0.22039999999999998) * GLUCBL +
                          c[5] * a1 * FATBLO) * c[20] + c[8] * a1 * WH) * 0.03125;
    const double a2 = 2.01 * c[6] + 2.8 * c[7];
    rates[kRate_RMC] = (((c[4] * a2 + 1.192129 * c[2]) * AMINBL + (c[3] * a2 + 0.6293) * GLUCBL +
                         c[5] * a2 * FATBLO) * c[20] + c[8] * a2 * WH) / 44.0;
    // Ammonia comes from the protein share c6 alone; burning body fat, c7, releases none.
    const double a3 = 0.204 * c[6];
    rates[kRate_RMA] = (((c[4] * a3 + 0.10812 * c[2]) * AMINBL + c[3] * a3 * GLUCBL + c[5] * a3 * FATBLO) * c[20] +
                        c[8] * a3 * WH) / 17.0;

    // Must be the same test as in FishBioenergetics: a larva fed there from fixed reserves may not
    // also draw food from the water.
    if (fish[kFish_L] >= Read(prototype, kPhysioFreeswimLengthPath, 0.0)) {
        // The water loses what the pools give off, which equals what enters them once their levels
        // are steady.
        rates[kRate_FatInput] = -c[20] * FATBLO;
        rates[kRate_ProteinInput] = -c[20] * AMINBL;
        rates[kRate_CarbInput] = -c[20] * GLUCBL;
    }
    return rates;
}

void FishStep(const TankSim& tank, double dt, const SimWater& water, const SimSpecies& species, JsonValue& item,
              const FishState& fish) {
    FishStep(tank, dt, water, species, item, fish, OrganismPrototype(item));
}

// Everything that reads the item's old values comes before the writes at the end: the
// bioenergetics depend on "age" and the running sums on their previous totals.
void FishStep(const TankSim& tank, double dt, const SimWater& water, const SimSpecies& species, JsonValue& item,
              const FishState& fish, const JsonValue& prototype) {
    if (!item.IsObject())
        return;
    // Here a missing adult mass or length reads 0: no hatching floor and no relative size.
    const double M = Read(prototype, kPhysioAdultMassPath, 0.0);
    const double adultLength = Read(prototype, kPhysioAdultLengthPath, 0.0);
    const double b = Read(prototype, kPhysioLenWtBPath, 3.0);
    const double hatchLength = Read(prototype, kPhysioHatchLengthPath, 0.0);
    const double hatchTime = Read(prototype, kPhysioHatchTimePath, 0.0);
    const double growthT50 = Read(prototype, kPhysioGrowthT50Path, 0.0);

    double W = fish[kFish_W], WH = fish[kFish_WH];
    if (hatchLength > 0.0 && adultLength > 0.0 && hatchTime > 0.0 && growthT50 > 0.0) {
        // Runs the Gompertz law backwards from the hatching length, at 25 °C, over hatch_time
        // hours to get the starting mass. With a length ratio of 0.1, b = 3, 48 hours and
        // growth_t50 = 150, mh is about 0.00078 M.
        const double mh = M * std::pow(hatchLength / adultLength, b * std::exp(kEuler * hatchTime / (24.0 * growthT50)));
        W = std::fmax(W, mh);
        WH = std::fmax(WH, mh);
    }
    // Restores WH >= W, which the thinness and condition ratios rely on.
    WH = std::fmax(W, WH);
    const double rho = M > 0.0 ? std::pow(WH / M, 1.0 / b) : 0.0;

    const SimInfo& info = tank.state.info;
    const double u = info.N == 0.0 ? 0.0 : kMillimolarPerFraction / info.N;
    const double GH = (water[kWater_TCA] + water[kWater_TMG]) * u * 5.60774;  // degrees of general hardness
    const double T = water[kWater_T];
    // The order must match kStressKeys below, which names these entries by index.
    const double terms[6] = {
        InterpolateTable(kStressAmmoniaPath.Find(prototype), 14.0067 * u * species[kSp_NH3]),  // mg/L N
        InterpolateTable(kStressNitritePath.Find(prototype), 14.0067 * u * water[kWater_TNO2]), // mg/L N
        InterpolateTable(kStressOxygenPath.Find(prototype), 31.9988 * u * water[kWater_DO]),    // mg/L O2
        InterpolateTable(kStressPhPath.Find(prototype), info.pH),
        InterpolateTable(kStressTempPath.Find(prototype), T - 273.15),
        InterpolateTable(kStressWeightPath.Find(prototype), WH == 0.0 ? 0.0 : W / WH),
    };
    double stress = terms[0];
    // The worst factor alone sets the stress; they do not add up, so 0.2 and 0.5 give 0.5.
    for (double term : terms)
        stress = std::fmax(stress, term);

    // A missing upper limit reads 0, which ordinary pH and hardness do not fall below, so the
    // condition fails. Egg mass is compared as a count: 0.055 makes 100 eggs.
    const bool spawning = hatchLength > 0.0 && growthT50 > 0.0 &&
                          stress < Read(prototype, kPhysioOvulateMaxStressPath, 0.0) &&
                          info.pH < Read(prototype, kPhysioOvulateMaxPhPath, 0.0) &&
                          T - 273.15 >= Read(prototype, kPhysioOvulateMinTempPath, 0.0) &&
                          Read(prototype, kPhysioOvulateMaxGhPath, 0.0) > GH &&
                          fish[kFish_EGGSW] / 0.00055 >= Read(prototype, kPhysioOvulateMinEggsPath, 0.0);

    // Saturation and exchange describe the integrated state, before the hatching floor.
    const FishCoefficients c = FishBioenergetics(water, fish, item, prototype);
    const double satDenominator = c[kBio_Growth] + c[kBio_EggProduction];
    // Share of the wanted gain that was reached: 0.02 gained of 0.05 wanted gives 0.4, and a fish
    // losing mass gives 0.
    const double SAT = satDenominator == 0.0 ? 0.0 : PositivePart(c[kBio_dW] / satDenominator);
    const SimRates exchange = FishWaterRates(tank, water, fish, item, prototype);

    const double health = fish[kFish_Health];
    // stressm sums stress times seconds and stressw the seconds, so their quotient is the mean
    // stress over time.
    const double stressm = Read(item, kStressmPath, 0.0) + stress * dt;
    const double stressw = Read(item, kStresswPath, 0.0) + dt;

    JsonValue* sim = item.GetOrAddObject("sim");
    sim->SetDoubleAt("L", rho * adultLength);  // the stored length always follows WH
    sim->SetDoubleAt("W", W);
    sim->SetDoubleAt("WH", WH);
    // Starts after WH, since the floored L, W and WH are already stored, and stops before EGGSO,
    // which the release can push below 0 and which is therefore bounded separately.
    for (uint32_t i = kFish_PRO; i < kFish_EGGSO; ++i)
        sim->SetDoubleAt(FishState::kSimKeys[i], fish[i]);
    sim->SetDoubleAt("EGGSO", PositivePart(fish[kFish_EGGSO]));
    static const char* const kStressKeys[6] = {"SNH3", "SNO2", "SO2", "SH", "ST", "SW"};
    for (uint32_t i = 0; i < 6; ++i)
        sim->SetDoubleAt(kStressKeys[i], terms[i]);
    sim->SetDoubleAt("SAT", SAT);
    sim->SetDoubleAt("OCOND", spawning ? 1.0 : 0.0);
    sim->SetDoubleAt("RMO", exchange[kRate_RMO]);
    sim->SetDoubleAt("RMC", exchange[kRate_RMC]);
    sim->SetDoubleAt("RMA", exchange[kRate_RMA]);

    // Feeds back as d in the next FishBioenergetics call.
    item.SetDoubleAt("age", adultLength != 0.0 ? rho : 0.0);
    item.SetDoubleAt("stress", stress);
    item.SetDoubleAt("stressm", stressm);
    item.SetDoubleAt("stressw", stressw);
    // A NaN becomes 0 here. At 0 the rates of body and water vanish, so a dead fish stays as it
    // is.
    item.SetDoubleAt("health", Clamp(health, 0.0, 1.0));
}
