// SpinLock: a scoped holder of permits from a counting lock word; spins, then sleeps.
#pragma once
#include <atomic>
#include <cstdint>

// A lock word: the signed number of free permits. A word that guards data starts at 1.
typedef std::atomic<int32_t> SpinLockWord;

// Takes permits from a lock word and gives every one of them back when it ends. A null word
// makes every operation a no-op. Not copyable: the permits belong to this holder alone.
class SpinLock {
public:
    // A holder of no permits yet.
    explicit SpinLock(SpinLockWord* lockWord) : word(lockWord), held(0) {}
    // Returns every permit held in one atomic addition.
    ~SpinLock() { Release(); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    // Takes one permit, waiting as long as needed: 70 pause spins, then growing sleeps.
    void Acquire();
    // Takes one permit in at most the given number of attempts (at least one is made), sleeping
    // i / 13 ms after the i-th failure; false, with nothing taken, when all fail or word is null.
    bool TryAcquire(int32_t attempts);
    // Returns every permit held now, in one atomic addition.
    void Release();
    // Number of permits this holder has taken.
    int32_t Held() const { return held; }

    // Wait after the given number of failed Acquire attempts: -1 for one pause instruction
    // (fewer than 70 failures), else the sleep in milliseconds, (failures - 69) / 13.
    static int32_t AcquireBackoffMs(uint32_t failures);

private:
    // One attempt: takes a permit when one is free and the compare-exchange succeeds.
    bool TryTakeOne();

    SpinLockWord* word;
    int32_t held;
};
