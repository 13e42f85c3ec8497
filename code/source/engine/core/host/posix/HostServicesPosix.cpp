// Host services on POSIX: monotonic clock, gettid, nanosleep, mmap pages, loaded-module lookup,
// SIGINT, SIGTERM and SIGHUP, and the exit watchdog.
#include "core/HostServices.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Supplies the engine's clock, thread id, sleep, page, module path and shutdown services straight
// from the system. The clock can be redirected to an installed source, which the counter and its
// frequency both consult. End signals pass through one handler pointer, and threads can hold them
// back by mask. The exit watchdog is a detached thread that ends the process when its time runs
// out, whatever the other threads are doing.
std::atomic<PerfCounterSource> g_counterSource{nullptr};
std::atomic<int64_t> g_counterFrequency{1000000000};

int64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// munmap needs the length that VirtualFree does not: PageAlloc records it per mapping. The table
// is never destroyed, so pages may be freed during static destruction.
std::mutex g_pageLock;
std::unordered_map<void*, size_t>* g_pageSizes = nullptr;

// Finds the loaded object whose loaded segments contain the address.
struct ModuleSearch {
    // The address is the input; VisitModule fills in the rest on a match.
    uintptr_t address;
    bool found;
    bool isMain;
    String name;
};

int VisitModule(dl_phdr_info* info, size_t, void* data) {
    ModuleSearch* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        // Testing the distance from begin avoids computing an end that could overflow. With begin
        // 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is not.
        if (search->address >= begin && search->address - begin < ph.p_memsz) {
            search->found = true;
            // The loader reports the main program with an empty name, so its path has to be found
            // another way.
            search->isMain = !info->dlpi_name || info->dlpi_name[0] == 0;
            if (!search->isMain)
                search->name = String(info->dlpi_name);
            // A nonzero result stops dl_iterate_phdr at this object.
            return 1;
        }
    }
    return 0;
}

// The executable's path from /proc/self/exe, however long it is.
String ExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return String();
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold a cut path: 256 bytes read into 256 means another try with 512.
        if (static_cast<size_t>(n) < buffer.size())
            return String(buffer.data(), static_cast<uint32_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

int64_t PerfCounter() {
    PerfCounterSource source = g_counterSource.load(std::memory_order_acquire);
    return source ? source() : MonotonicNanoseconds();
}

// Ticks per second of whatever PerfCounter currently reads; the built-in clock counts nanoseconds.
int64_t PerfFrequency() {
    return g_counterSource.load(std::memory_order_acquire) ? g_counterFrequency.load() : 1000000000;
}

void SetPerfCounterSource(PerfCounterSource counter, int64_t frequency) {
    // The frequency goes first: a reader that acquires the new source from the release store below
    // also sees the frequency that belongs to it.
    g_counterFrequency.store(counter ? frequency : 1000000000);
    g_counterSource.store(counter, std::memory_order_release);
}

uint32_t CurrentThreadId() {
    // Asked of the kernel once per thread, then served from the thread's own copy.
    thread_local uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    return id;
}

void SleepMs(uint32_t ms) {
    // Zero gives up the rest of the time slice instead of sleeping.
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec request;
    // 1500 ms becomes 1 s and 500000000 ns, keeping tv_nsec below the one second nanosleep
    // accepts.
    request.tv_sec = ms / 1000;
    request.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    timespec remaining;
    // A signal handler cuts the sleep short; going on with the remainder keeps the total from
    // starting over.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

void* PageAlloc(size_t n) {
    if (n == 0)
        return nullptr;
    void* pages = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_pageLock);
    if (!g_pageSizes)
        g_pageSizes = new std::unordered_map<void*, size_t>();
    (*g_pageSizes)[pages] = n;
    return pages;
}

void PageFree(void* pages) {
    if (!pages)
        return;
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(g_pageLock);
        if (!g_pageSizes)
            return;
        auto it = g_pageSizes->find(pages);
        if (it == g_pageSizes->end()) // not from PageAlloc: never unmap what we did not map
            return;
        n = it->second;
        // The record goes before the pages do: once unmapped, the address may be handed to a
        // concurrent PageAlloc, whose new record must not be the one erased.
        g_pageSizes->erase(it);
    }
    munmap(pages, n);
}

String GetModulePath(const void* codeAddress) {
    ModuleSearch search;
    search.address = reinterpret_cast<uintptr_t>(codeAddress);
    search.found = false;
    search.isMain = false;
    if (!codeAddress)
        return String();
    dl_iterate_phdr(VisitModule, &search);
    if (!search.found)
        return String();
    if (search.isMain)
        return ExecutablePath();
    return search.name;
}

// Must stay out of line: inlined, the return address would be that of the caller's own caller.
__attribute__((noinline)) String GetCallerModulePath() {
    return GetModulePath(__builtin_return_address(0));
}

namespace {

void (*volatile g_endHandler)(int32_t) = nullptr;

int32_t RequestOf(int signal) {
    switch (signal) {
    case SIGINT: return kEndRequest_Interrupt;
    case SIGTERM: return kEndRequest_Terminate;
    case SIGHUP: return kEndRequest_Hangup;
    default: return 0;
    }
}

// Runs in signal context, so the installed handler may do only what is async-signal-safe.
void OnEndSignal(int signal) {
    if (g_endHandler)
        g_endHandler(RequestOf(signal));
}

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndSignals)
        sigaddset(&set, signal);
    return set;
}

}  // namespace

void InstallEndRequestHandler(void (*handler)(int32_t)) {
    // Set before the signals are hooked, so one arriving in between finds its handler. With a null
    // handler the signals are still caught, and then ignored.
    g_endHandler = handler;
    struct sigaction action = {};
    // No SA_RESTART is set, so a blocking system call interrupted by one of these signals can fail
    // with EINTR.
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals)
        sigaction(signal, &action, nullptr);
}

const char* EndRequestName(int32_t request) {
    switch (request) {
    case kEndRequest_Interrupt: return "SIGINT";
    case kEndRequest_Terminate: return "SIGTERM";
    case kEndRequest_Hangup: return "SIGHUP";
    default: return "an end request";
    }
}

// Blocks the end signals for the calling thread, and for threads it starts afterwards, which
// inherit the mask. A signal blocked in every thread stays pending until one releases it.
void HoldEndRequests() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseEndRequests() {
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ConfirmProgramEnd() {}

// Returns at once without waiting, whatever time is given.
bool AwaitProgramEnd(uint32_t) { return false; }

namespace {

struct Watchdog {
    uint32_t ms;
    int status;
    // Kept as a pointer, not copied: the text must stay valid until the process ends. Null writes
    // nothing.
    const char* line;
};
Watchdog g_watchdog;
std::atomic<bool> g_watchdogStarted{false};

void* RunWatchdog(void*) {
    // Every end request is held here: the watchdog's wait is not cut short by a signal's handler.
    const sigset_t set = EndSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    timespec left = {time_t(g_watchdog.ms / 1000), long(g_watchdog.ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    // write and _exit take no lock of the C library's: the thread that holds one may be the stuck one.
    const char* line = g_watchdog.line;
    size_t length = 0;
    while (line && line[length])
        ++length;
    // write may take part of the line, so the rest is offered again from where it stopped.
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, line, length);
        if (written <= 0 && errno != EINTR)
            break;
        if (written > 0) {
            line += written;
            length -= size_t(written);
        }
    }
    // Ends the process without running exit handlers or static destructors, which could block on
    // the stuck thread.
    _exit(g_watchdog.status);
}

}  // namespace

void StartExitWatchdog(uint32_t ms, int status, const char* line) {
    // The first call wins; later ones leave the running watchdog's time, status and line
    // unchanged.
    if (g_watchdogStarted.exchange(true))
        return;
    // Filled in before pthread_create, which makes it visible to the new thread without a lock.
    g_watchdog = {ms, status, line};
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attributes, RunWatchdog, nullptr) != 0)
        g_watchdogStarted = false;
    pthread_attr_destroy(&attributes);
}
