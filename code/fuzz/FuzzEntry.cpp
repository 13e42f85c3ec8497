// The libFuzzer entry of every fuzz target: runs the target's own entry on the input, checks that
// the input left the process-wide shared values as they were, and empties the global log.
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
    static const FuzzSharedValues pristine;  // recorded before the first input runs
    int result = FuzzTargetOneInput(data, size);
    FuzzCheckSharedValues(pristine, AQUASIM_FUZZ_TARGET);
    // The global log keeps every line, as it should in play; over millions of inputs that would
    // only measure the run's length, so each input starts from an empty log.
    if (Log* log = Log::Global()) {
        if (log->EnterWrite()) {
            log->Clear();
            log->Leave();
        }
    }
    return result;
}
