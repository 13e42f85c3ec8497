// Species indices that a model looks up by formula once per run and then reads from any thread.
#pragma once
#include <atomic>
#include <cstdint>

// A fixed list of formulas whose indices in g_simThermoDb are looked up on the first use and kept:
// the database is loaded once, before the first tank. Meant for objects of static lifetime (a
// function-local static per model); each registers itself so that SimIndexCache::ResetAll reaches it.
class SimIndexCache {
public:
    static constexpr uint32_t kMaxFormulas = 64;

    // formulas: count texts of static lifetime; a null entry stands for a species without a
    // database record and always answers kSimNoSpecies.
    SimIndexCache(const char* const* formulas, uint32_t count);
    SimIndexCache(const SimIndexCache&) = delete;
    SimIndexCache& operator=(const SimIndexCache&) = delete;

    // The indices, one per formula, looked up on the first call (thread-safe). A formula missing
    // from the database answers kSimNoSpecies, for which GibbsEnergy gives 0, and is reported in
    // the log once per lookup.
    const uint32_t* Indices();

    // Makes every cache look its formulas up again on its next use. For tests that load another
    // database; not safe while another thread uses a cache.
    static void ResetAll();

private:
    void LookUp();

    const char* const* formulas;
    uint32_t count;
    uint32_t indices[kMaxFormulas];
    std::atomic<bool> ready{false};
    SimIndexCache* next;        // registry of all caches, guarded by the registry lock
};
