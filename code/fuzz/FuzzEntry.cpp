// The libFuzzer entry of every fuzz target: quietens the global log, runs the target's own entry on
// the input and checks that the input left the process-wide shared values as they were.
#include <cstddef>
#include <cstdint>

#include "FuzzSharedValues.h"
#include "core/Log.h"

// The target's entry. Each Fuzz<Name>.cpp is written as a plain libFuzzer target; the build
// compiles it with its entry renamed to this one (see CMakeLists.txt).
extern "C" int FuzzTargetOneInput(const uint8_t* data, size_t size);

#ifndef AQUASIM_FUZZ_TARGET
#define AQUASIM_FUZZ_TARGET "unnamed"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers report every fault of their input to the global log, which echoes each line to the
    // standard output and keeps it: tens of lines an input over millions of inputs would bury the
    // fuzzer's own report, grow without end and cost the wordiest targets most of their speed. So the
    // log goes before the first input, as at the game's teardown, and the messages find none. (No
    // target checks what was logged.)
    static const bool quiet = (Log::ReleaseGlobal(), true);
    (void)quiet;
    static const FuzzSharedValues pristine;  // recorded before the first input runs
    int result = FuzzTargetOneInput(data, size);
    FuzzCheckSharedValues(pristine, AQUASIM_FUZZ_TARGET);
    return result;
}
