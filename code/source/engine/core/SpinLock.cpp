// SpinLock: permit taking with pause spins and sleeps from the host services.
#include "core/SpinLock.h"

#include "core/HostServices.h"

namespace {
const uint32_t kSpinFailures = 70; // failures spent on pause instructions before sleeping

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}
} // namespace

int32_t SpinLock::AcquireBackoffMs(uint32_t failures) {
    if (failures < kSpinFailures)
        return -1;
    // The first 12 sleeping steps give 0 ms: failures 70 to 81 yield (1..12) / 13 = 0, then 82
    // yields 13 / 13 = 1 ms and 95 yields 2 ms.
    return static_cast<int32_t>((failures - 69) / 13);
}

bool SpinLock::TryTakeOne() {
    int32_t a = word->load(std::memory_order_relaxed);
    // The exchange fails when another thread changed the word after the load, so the count is
    // never taken below zero. Acquire ordering pairs with the release addition in Release.
    if (a > 0 && word->compare_exchange_strong(a, a - 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        held++;
        return true;
    }
    return false;
}

void SpinLock::Acquire() {
    if (!word)
        return;
    for (uint32_t i = 0;; i++) {
        if (TryTakeOne())
            return;
        int32_t ms = AcquireBackoffMs(i);
        if (ms < 0)
            CpuPause();
        else
            SleepMs(static_cast<uint32_t>(ms));
    }
}

bool SpinLock::TryAcquire(int32_t attempts) {
    if (!word)
        return false;
    for (int32_t i = 0;;) {
        if (TryTakeOne())
            return true;
        i++;
        // Tested after the attempt, so a zero or negative count still makes one.
        if (i >= attempts)
            return false;
        SleepMs(static_cast<uint32_t>(i / 13));
    }
}

void SpinLock::Release() {
    if (word && held != 0)
        word->fetch_add(held, std::memory_order_release);
    // Cleared so that the destructor's Release cannot return the same permits twice.
    held = 0;
}
