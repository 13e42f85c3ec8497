// The libFuzzer entry of every fuzz target: runs the target's own entry on the input, then checks
// that the input left the process-wide shared values as they were.
#include <cstddef>
#include <cstdint>

#include "FuzzSharedValues.h"

// The target's entry. Each Fuzz<Name>.cpp is written as a plain libFuzzer target; the build
// compiles it with its entry renamed to this one (see CMakeLists.txt).
extern "C" int FuzzTargetOneInput(const uint8_t* data, size_t size);

#ifndef AQUASIM_FUZZ_TARGET
#define AQUASIM_FUZZ_TARGET "unnamed"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzSharedValues pristine;  // recorded before the first input runs
    int result = FuzzTargetOneInput(data, size);
    FuzzCheckSharedValues(pristine, AQUASIM_FUZZ_TARGET);
    return result;
}
