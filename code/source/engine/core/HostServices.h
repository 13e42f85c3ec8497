// Host services: the high-resolution counter, thread ids, sleeping, page memory, module paths,
// module resources and the requests to end the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/String.h"

// A replacement source of counter ticks, for tests that need a controlled clock.
typedef int64_t (*PerfCounterSource)();

// The high-resolution counter: CLOCK_MONOTONIC in nanoseconds unless a source is set.
int64_t PerfCounter();
// Ticks per second of PerfCounter: 1000000000 unless a source is set.
int64_t PerfFrequency();
// Makes PerfCounter read counter and PerfFrequency answer frequency; a null counter restores
// the monotonic clock.
void SetPerfCounterSource(PerfCounterSource counter, int64_t frequency);

// The calling thread's id (the kernel's thread id); widened to 64 bits it keys per-thread maps.
uint32_t CurrentThreadId();
// Suspends the calling thread for ms milliseconds; 0 gives up the rest of its time slice.
void SleepMs(uint32_t ms);

// n bytes of fresh zeroed read-write pages; null when n is 0 or the host refuses.
void* PageAlloc(size_t n);
// Releases pages from PageAlloc; null does nothing.
void PageFree(void* pages);

// Full path of the module file (executable or shared library) that contains the code address;
// empty when no loaded module contains it.
String GetModulePath(const void* codeAddress);
// GetModulePath of the code that called it.
String GetCallerModulePath();

// The host's handle of the module that contains the program's code, whose resources
// FindModuleResourceBytes looks up; not counted, never released.
const void* CurrentModuleHandle();
// The resource of that type and name (both compared without regard to ASCII case) in the module:
// its bytes, which stay valid for the life of the program, and their count. False when the module
// has no such resource.
bool FindModuleResourceBytes(const void* module, const char* type, const char* name, const uint8_t*& data,
                             uint32_t& size);

// The host's requests to end the program: SIGINT, SIGTERM and SIGHUP (the terminal it was started
// from closed) on POSIX; on Windows the console's Ctrl+C and Ctrl+Break, and the closing of the
// console, the user's log off and the shutdown, after which the process ends once the handlers
// return: the console's thread then waits (a few seconds at most) for ConfirmProgramEnd. handler
// runs in the request's own context (a signal handler, or a console thread), so it may only set a
// flag; it is told which request came.
enum EndRequest : int32_t {
    kEndRequest_Interrupt = 1,   // SIGINT; the console's Ctrl+C or Ctrl+Break
    kEndRequest_Terminate = 2,   // SIGTERM
    kEndRequest_Hangup = 3,      // SIGHUP
    kEndRequest_ConsoleClose = 4,
    kEndRequest_SessionEnd = 5,  // the user's log off or the system's shutdown
};
void InstallEndRequestHandler(void (*handler)(int32_t request));
// The request's name for the log ("SIGTERM", "the console's Ctrl+C", ...); "an end request" for an
// unknown one.
const char* EndRequestName(int32_t request);
// Holds end requests back on this thread and on the threads it starts afterwards, so that one
// arriving during start-up waits until ReleaseEndRequests instead of ending the program at once.
void HoldEndRequests();
// Lets held end requests through: one that arrived meanwhile is delivered now (to the handler, or
// where none is installed, to the host's default, which ends the program on Windows).
void ReleaseEndRequests();
// The program has shut down and saved: a request that ends the process when it returns (a closing
// console) may return now. Nothing to wait for on POSIX.
void ConfirmProgramEnd();
// Waits at most ms milliseconds for ConfirmProgramEnd; true when it came (at once when it came
// before). False at once on POSIX, where nothing confirms.
bool AwaitProgramEnd(uint32_t ms);
// The last resort of an ending that may not finish (a thread stuck in a call that never returns):
// after ms milliseconds, unless the process has ended by then, writes line (read up to its NUL,
// kept by the caller) to the standard error stream, without any lock the program could be holding,
// and ends the process at once with status. Once per process; later calls do nothing.
void StartExitWatchdog(uint32_t ms, int status, const char* line);
