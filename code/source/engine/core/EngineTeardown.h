// EngineTeardown: ReleaseEngineGlobals, which frees the process-wide tables no object owns, and the
// hooks through which the graphics device, render scene and script layers hand it their tables.
#pragma once
#include <cstdint>

// The tables of higher layers that the teardown frees, in the order it frees them. Each layer
// registers its release function when it first fills its table; a table whose layer never
// registered does not exist, and its step does nothing.
enum EngineTeardownHook : uint32_t {
    kTeardownHook_DeviceContexts = 0,     // the graphics device's per-thread device and nesting maps
    kTeardownHook_RenderFactory = 1,      // the render scene's class-name registry
    kTeardownHook_ArrayDomainCache = 2,   // the script's array-domain cache
    kTeardownHook_Count = 3
};

// A release function: frees every node and the bucket array of its table under the table's own
// lock, leaving an empty table that a later fill may use again; must tolerate an empty table.
typedef void (*EngineTeardownRelease)();

// Sets (or, with null, clears) the release function of one hook; any thread, any time before the
// teardown. An unknown hook is ignored.
void SetEngineTeardownHook(EngineTeardownHook hook, EngineTeardownRelease release);

// Frees the process-wide tables, in this order: the per-thread file-system bindings (a node goes
// when that was its last reference), the device maps, the render-scene factory, the per-thread
// number-text buffers, the array-domain cache, and the global log when only its static reference
// is left; last the spare blocks that emptied node pools keep. Main thread only, after every
// other thread of the system has ended. Safe to repeat:
// each step finds an empty or absent table the second time.
void ReleaseEngineGlobals();
