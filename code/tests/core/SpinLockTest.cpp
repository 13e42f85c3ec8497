// SpinLock: permit counting, the backoff schedule, and mutual exclusion across threads.
#include "core/SpinLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The rows sit on the edges of each step. Up to 69 failures the answer is -1, no sleep; from 70 on
// it is (failures - 69) / 13 in whole milliseconds, so 81 gives 12 / 13 = 0 and 82 gives 13 / 13 =
// 1.
TEST(SpinLockTest, BackoffSpinsSeventyTimesThenSleepsLonger) {
    struct Row { uint32_t failures; int32_t ms; };
    const Row rows[] = {{0, -1}, {69, -1}, {70, 0}, {81, 0}, {82, 1}, {94, 1}, {95, 2}, {108, 3}};
    for (const Row& r : rows)
        EXPECT_EQ(SpinLock::AcquireBackoffMs(r.failures), r.ms) << "after " << r.failures << " failures";
}

TEST(SpinLockTest, AWordOfTwoAdmitsTwoHolders) {
    // The word holds the number of free permits, so two acquires take it from 2 to 0.
    SpinLockWord word{2};
    {
        SpinLock first(&word);
        SpinLock second(&word);
        first.Acquire();
        second.Acquire();
        EXPECT_EQ(word.load(), 0);
        SpinLock third(&word);
        EXPECT_FALSE(third.TryAcquire(1)) << "no permit left";
        EXPECT_EQ(third.Held(), 0);
        EXPECT_EQ(word.load(), 0) << "a failed try takes nothing";
        first.Release();
        EXPECT_TRUE(third.TryAcquire(1));
        EXPECT_EQ(third.Held(), 1);
    }
    // The destructors of second and third return one permit each. first already released its own
    // and must add nothing, otherwise the word would end at 3.
    EXPECT_EQ(word.load(), 2) << "every holder gave its permits back";
}

TEST(SpinLockTest, AHolderReturnsAllItsPermitsAtOnce) {
    SpinLockWord word{3};
    {
        SpinLock holder(&word);
        holder.Acquire();
        // A holder that acquires again takes a further permit, so the word drops from 3 to 1. With
        // a word of one, this second call would wait for itself.
        holder.Acquire();
        EXPECT_EQ(holder.Held(), 2);
        EXPECT_EQ(word.load(), 1);
    }
    EXPECT_EQ(word.load(), 3);
}

TEST(SpinLockTest, ANullWordMakesEveryOperationANoOp) {
    SpinLock holder(nullptr);
    holder.Acquire();
    EXPECT_EQ(holder.Held(), 0);
    EXPECT_FALSE(holder.TryAcquire(5));
    holder.Release();
}

TEST(SpinLockTest, TryAcquireWithSeveralAttemptsGivesUpOnATakenWord) {
    SpinLockWord word{0};
    SpinLock holder(&word);
    EXPECT_FALSE(holder.TryAcquire(3)); // sleeps of 0 ms only: 1 / 13 and 2 / 13
    EXPECT_FALSE(holder.TryAcquire(0)) << "at least one attempt, and it fails";
    EXPECT_EQ(word.load(), 0);
}

TEST(SpinLockTest, AWaiterGetsThePermitOnceItIsReturned) {
    SpinLockWord word{1};
    SpinLock owner(&word);
    owner.Acquire();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        SpinLock lock(&word);
        lock.Acquire();
        acquired = true;
    });
    // The pause gives the waiter time to reach Acquire. The check below holds even if it has not
    // started yet, because the owner keeps the only permit.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(acquired.load()) << "the only permit is held";
    owner.Release();
    // Joining also waits for the waiter's lock to be destroyed, which puts the permit back before
    // the word is read.
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(word.load(), 1);
}

TEST(SpinLockTest, GuardsACounterAcrossThreads) {
    SpinLockWord word{1};
    int64_t counter = 0; // plain on purpose: only the lock keeps the increments whole
    const int kThreads = 4;
    const int kRounds = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++) {
                // Built anew in each round, so its destructor returns the permit right after the
                // increment.
                SpinLock lock(&word);
                lock.Acquire();
                counter++;
            }
        });
    }
    // The plain counter may be read only once all threads have ended.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, int64_t(kThreads) * kRounds);
    EXPECT_EQ(word.load(), 1);
}

} // namespace
