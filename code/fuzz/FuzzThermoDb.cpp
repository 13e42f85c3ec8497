// Fuzz target for the thermodynamic database: any document text is loaded, looked up and used by
// the speciation of a litre of tap water; every count and lookup must stay in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/JsonValue.h"
#include "core/MemoryStream.h"
#include "core/SharedObj.h"
#include "sim/SimIndexCache.h"
#include "sim/SimState.h"
#include "sim/SimThermoDb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // Exactly the input's size on the heap, so a read past it is caught.
    void* copy = std::malloc(size ? size : 1);
    if (!copy)
        return 0;
    if (size)
        std::memcpy(copy, data, size);
    JsonValue doc;
    doc.Parse(SharedRef(new MemoryStream(copy, uint32_t(size), true)));  // a partial document loads too

    g_simThermoDb.Load(doc);
    SimIndexCache::ResetAll();
    if (g_simThermoDb.speciesCount > SimThermoDb::kMaxSpecies || g_simThermoDb.componentCount > SimThermoDb::kMaxComponents ||
        g_simThermoDb.phaseCount > int32_t(SimThermoDb::kMaxPhases) || g_simThermoDb.waterIndex >= int32_t(g_simThermoDb.speciesCount))
        std::abort();
    for (uint32_t i = 0; i < g_simThermoDb.speciesCount; ++i) {
        const SimSpeciesRecord& record = g_simThermoDb.species[i];
        if (record.formula.IsEmpty() || record.name.IsEmpty() || record.phase < 0 || record.phase >= int32_t(SimThermoDb::kMaxPhases))
            std::abort();
        if (g_simThermoDb.IndexOf(record.formula) > i)
            std::abort();
        (void)g_simThermoDb.GibbsEnergy(i, 291.15, 101325.0);
    }

    SimWater water;
    for (uint32_t i = 0; i < kWater_Count; ++i)
        water[i] = SimWater::kTapWaterPerLitre[i];
    const SimSpecies species = SimState::Speciate(water);
    (void)SimState::ComputeInfo(water, species);
    g_simThermoDb.Clear();
    return 0;
}
