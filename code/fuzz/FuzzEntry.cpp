// The libFuzzer entry of every fuzz target: quietens the global log, runs the target's own entry on
// the input, checks that the input left the process-wide shared values as they were, and empties
// the global log when the target keeps one.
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

namespace {

// The readers report every fault of their input to the global log, which echoes each line to the
// standard output: tens of lines an input over millions of inputs would bury the fuzzer's own
// report and take much of its time, and even lines only stored cost the wordiest targets a third
// of their speed. So the log goes before the first input, as at the game's teardown, and the
// messages find none; a target whose check reads what was logged keeps it, without the echo.
bool QuietenLog() {
#ifdef AQUASIM_FUZZ_READS_LOG
    if (Log* log = Log::Global())
        log->EchoTo(SharedRef());
#else
    Log::ReleaseGlobal();
#endif
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = QuietenLog();
    (void)quiet;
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
