// Thread: start and join, the exit code, one thread per object at a time, stack sizes.
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "core/HostServices.h"
#include "core/Log.h"
#include "platform/SysTestSupport.h"

namespace {

// Records what the body saw on its own thread.
class ProbeThread : public Thread {
public:
    uint32_t Run() override {
        runs.fetch_add(1);
        seenId = CurrentThreadId();
        seenStack = SysTestThreadStackSize();
        while (hold.load())
            SleepMs(1);
        return exitCode;
    }

    std::atomic<int> runs{0};
    std::atomic<bool> hold{false};
    uint32_t exitCode = 42;
    uint32_t seenId = 0;
    size_t seenStack = 0;
};

TEST(ThreadTest, StartAnswersTheThreadsIdAndJoinItsExitCode) {
    ProbeThread thread;
    EXPECT_EQ(thread.Join(), 0u) << "join of a thread never started";
    thread.hold = true;
    uint32_t id = thread.Start();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, CurrentThreadId());
    EXPECT_EQ(thread.ThreadId(), id);
    EXPECT_EQ(thread.Start(), 0u) << "second start while the first thread is started";
    thread.hold = false;
    EXPECT_EQ(thread.Join(), 42u);
    EXPECT_EQ(thread.seenId, id) << "the id answered is the one the thread sees";
    EXPECT_EQ(thread.runs.load(), 1) << "only one thread ran";
    EXPECT_EQ(thread.ThreadId(), 0u);
    EXPECT_EQ(thread.Join(), 0u) << "join after join";

    thread.exitCode = 0xFFFFFFFEu;
    EXPECT_NE(thread.Start(), 0u) << "a joined thread starts again";
    EXPECT_EQ(thread.Join(), 0xFFFFFFFEu) << "all 32 bits of the exit code come back";
    EXPECT_EQ(thread.runs.load(), 2);
}

TEST(ThreadTest, TheStackIsSixtyFourKiBUnlessSetBeforeStarting) {
    // The host may add room of its own (thread-local storage, sanitizer stacks), so each size is
    // checked against a range that the host's own default (megabytes) does not fall into.
    struct Row { uint32_t requested; size_t atLeast; size_t below; const char* name; };
#ifdef _WIN32
    const size_t smallestStack = 0x100000;   // wine reserves no less for any thread
#else
    const size_t smallestStack = 0;
#endif
    const Row rows[] = {
        {0, 0x10000, std::max<size_t>(0x100000, smallestStack + 1), "default"},
        {0x100000, 0x100000, 0x200000, "worker size"},
    };
    for (const Row& row : rows) {
        ProbeThread thread;
        if (row.requested != 0)
            thread.SetStackSize(row.requested);
        else
            EXPECT_EQ(thread.StackSize(), 0x10000u);
        ASSERT_NE(thread.Start(), 0u) << row.name;
        thread.Join();
        EXPECT_GE(thread.seenStack, row.atLeast) << row.name;
        EXPECT_LT(thread.seenStack, row.below) << row.name;
    }
}

// The last line of the global log, or "" when there is none.
std::string LastLogLine() {
    Log* log = Log::Global();
    std::string line;
    if (log && log->EnterRead()) {
        uint32_t n = log->GetLineCount();
        const char* text = n ? log->GetLine(n - 1) : nullptr;
        line = text ? text : "";
        log->Leave();
    }
    return line;
}

// A body that only touches flags outside the object, so it may outlive the object.
struct OutsideFlags {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

class DetachableThread : public Thread {
public:
    explicit DetachableThread(OutsideFlags* f) : flags(f) {}
    uint32_t Run() override {
        OutsideFlags* f = flags;  // the object may be gone once started is seen
        f->started = true;
        while (!f->release.load())
            SleepMs(1);
        f->finished = true;
        return 0;
    }

private:
    OutsideFlags* flags;
};

TEST(ThreadTest, DestroyingAnUnjoinedThreadDetachesItAndLogsAWarning) {
    OutsideFlags flags;
    {
        DetachableThread thread(&flags);
        ASSERT_NE(thread.Start(), 0u);
        while (!flags.started.load())
            SleepMs(1);
    }
    EXPECT_EQ(LastLogLine(), "KillThread: a thread its owner did not join was detached, not stopped");
    EXPECT_FALSE(flags.finished.load()) << "the thread was not stopped";
    flags.release = true;
    while (!flags.finished.load())
        SleepMs(1);
}

} // namespace
