// AccessGate: compare-exchange entry and exit with pause-and-yield waiting.
#include "core/AccessGate.h"

#include "core/HostServices.h"

namespace {

// One failed attempt: a pause instruction, or a zero-length sleep once in 16384 attempts.
void WaitAfterAttempt(uint16_t& attempts) {
    // The counter wraps at 65536, a multiple of 16384, so the spacing of the sleeps survives the
    // wrap.
    if ((attempts & 0x3FFF) == 16382)
        SleepMs(0);
    else {
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }
    ++attempts;
}

}  // namespace

void AccessGate::OnEnterRead(int32_t) {}
void AccessGate::OnEnterWrite(int32_t) {}
void AccessGate::OnClose() {}

bool AccessGate::EnterRead() {
    uint16_t attempts = 0;
    for (;;) {
        int32_t s = state.load(std::memory_order_acquire);
        if (s == kClosed)
            return false;
        // A state that changed since the load, or a spurious failure of the weak exchange, just
        // leads to another round with a fresh load.
        if (s >= 0 && state.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel)) {
            // A successful exchange leaves s untouched, so the hook gets 0 when this reader found
            // the gate idle.
            OnEnterRead(s);
            return true;
        }
        WaitAfterAttempt(attempts);
    }
}

bool AccessGate::EnterWrite() {
    uint16_t attempts = 0;
    for (;;) {
        int32_t s = state.load(std::memory_order_acquire);
        // kClosed is negative too: entering it as "writers inside" would step it to a reader count.
        if (s == kClosed)
            return false;
        if (s <= 0 && state.compare_exchange_weak(s, s - 1, std::memory_order_acq_rel)) {
            OnEnterWrite(s);
            return true;
        }
        WaitAfterAttempt(attempts);
    }
}

// The sign alone picks the direction: 3 becomes 2, -2 becomes -1. Call it once per successful
// entry; after a refused one there is nothing to undo.
void AccessGate::Leave() {
    uint16_t attempts = 0;
    for (;;) {
        int32_t s = state.load(std::memory_order_acquire);
        if (s == kClosed || s == 0)
            return;
        if (state.compare_exchange_weak(s, s > 0 ? s - 1 : s + 1, std::memory_order_acq_rel))
            return;
        WaitAfterAttempt(attempts);
    }
}

void AccessGate::Close() {
    uint16_t attempts = 0;
    for (;;) {
        int32_t s = state.load(std::memory_order_acquire);
        if (s == kClosed)
            return;
        // Only an idle gate closes, so a thread still inside must leave first or it waits on
        // itself. OnClose runs in the one thread whose exchange succeeded, when new entries are
        // already refused.
        if (s == 0 && state.compare_exchange_weak(s, kClosed, std::memory_order_acq_rel)) {
            OnClose();
            return;
        }
        WaitAfterAttempt(attempts);
    }
}
