// Once-per-run lookups of species indices by formula, with a registry that tests can reset.
#include "sim/SimIndexCache.h"

#include <mutex>
#include <utility>

#include "core/Log.h"
#include "core/String.h"
#include "sim/SimThermoDb.h"

namespace {
// A function-local static is built on first use, so caches constructed during static
// initialisation of other source files can already lock it.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}
// Head of an intrusive list, newest cache first. Nothing unlinks a cache, so each must live until
// the last ResetAll.
SimIndexCache* g_firstCache = nullptr;

void ReportMissing(const char* formula) {
    String message("Thermodynamic database has no species \"");
    message.AppendCString(formula);
    message.AppendCString("\": its reactions are computed with G = 0");
    LogMessage(kLogWarning, std::move(message));
}
}

// Formulas past kMaxFormulas are dropped: given 70, only indices 0 to 63 are filled.
SimIndexCache::SimIndexCache(const char* const* formulas_, uint32_t count_)
    : formulas(formulas_), count(count_ < kMaxFormulas ? count_ : kMaxFormulas) {
    for (uint32_t& index : indices)
        index = kSimNoSpecies;
    std::lock_guard<std::mutex> guard(RegistryLock());
    next = g_firstCache;
    g_firstCache = this;
}

const uint32_t* SimIndexCache::Indices() {
    // Acquire pairs with the release store below: a thread that sees true also sees the filled
    // indices.
    if (!ready.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(RegistryLock());
        // Another thread may have finished the lookup while this one waited for the lock.
        if (!ready.load(std::memory_order_relaxed)) {
            LookUp();
            ready.store(true, std::memory_order_release);
        }
    }
    return indices;
}

void SimIndexCache::LookUp() {
    for (uint32_t i = 0; i < count; ++i) {
        indices[i] = formulas[i] ? g_simThermoDb.IndexOf(formulas[i]) : kSimNoSpecies;
        if (formulas[i] && indices[i] == kSimNoSpecies)
            ReportMissing(formulas[i]);
    }
}

// Clears only the flags; the next Indices call rewrites the same array, so pointers handed out
// earlier stay valid.
void SimIndexCache::ResetAll() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    for (SimIndexCache* cache = g_firstCache; cache; cache = cache->next)
        cache->ready.store(false, std::memory_order_relaxed);
}
