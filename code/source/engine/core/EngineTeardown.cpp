// EngineTeardown: the steps of ReleaseEngineGlobals and the table of higher-layer hooks.
#include "core/EngineTeardown.h"

#include <atomic>

#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "core/PoolAllocator.h"

namespace {

// Keeps one atomic release function per hook and runs the registered ones between the core's own
// steps, in the order ReleaseEngineGlobals spells out.
std::atomic<EngineTeardownRelease> sHooks[kTeardownHook_Count];

void RunHook(EngineTeardownHook hook) {
    // Loaded once into a local, so the pointer tested is the pointer called even when another
    // thread changes the hook.
    EngineTeardownRelease release = sHooks[hook].load(std::memory_order_acquire);
    if (release)
        release();
}

}  // namespace

void SetEngineTeardownHook(EngineTeardownHook hook, EngineTeardownRelease release) {
    if (hook < kTeardownHook_Count)
        sHooks[hook].store(release, std::memory_order_release);
}

void ReleaseEngineGlobals() {
    ReleaseFsBindings();
    RunHook(kTeardownHook_DeviceContexts);
    RunHook(kTeardownHook_RenderFactory);
    ReleaseNumberTextBuffers();
    RunHook(kTeardownHook_ArrayDomainCache);
    Log::ReleaseGlobal();
    TrimGlobalPools();
}
