// Host services: the counter and its test source, thread ids, sleeping, pages, module paths.
#include "core/HostServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

int64_t g_fakeTicks = 0;
int64_t FakeCounter() { return g_fakeTicks; }

TEST(HostServicesTest, PerfCounterIsMonotonicAndInjectable) {
    EXPECT_EQ(PerfFrequency(), 1000000000);
    int64_t a = PerfCounter();
    int64_t b = PerfCounter();
    EXPECT_LE(a, b);

    g_fakeTicks = 12345;
    SetPerfCounterSource(FakeCounter, 1000);
    EXPECT_EQ(PerfCounter(), 12345);
    EXPECT_EQ(PerfFrequency(), 1000);
    g_fakeTicks = 20000;
    EXPECT_EQ(PerfCounter(), 20000);
    SetPerfCounterSource(nullptr, 0);
    EXPECT_EQ(PerfFrequency(), 1000000000);
    EXPECT_GE(PerfCounter(), b);
}

TEST(HostServicesTest, SleepWaitsAtLeastTheGivenTime) {
    int64_t before = PerfCounter();
    SleepMs(2);
    EXPECT_GE(PerfCounter() - before, 2000000);
    SleepMs(0); // yields and returns
}

TEST(HostServicesTest, ThreadIdsDifferBetweenThreads) {
    uint32_t mine = CurrentThreadId();
    EXPECT_EQ(mine, CurrentThreadId());
    EXPECT_EQ(mine, static_cast<uint32_t>(getpid())) << "the main thread's id is the process id";
    uint32_t other = 0;
    std::thread t([&] { other = CurrentThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(HostServicesTest, PagesAreZeroedWritableAndReleased) {
    EXPECT_EQ(PageAlloc(0), nullptr);
    const size_t n = 16384;
    unsigned char* pages = static_cast<unsigned char*>(PageAlloc(n));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % 4096, 0u);
    for (size_t i = 0; i < n; i += 1024)
        EXPECT_EQ(pages[i], 0) << "byte " << i;
    std::memset(pages, 0xAB, n);
    PageFree(pages);
    PageFree(nullptr);
    int notFromPageAlloc = 0;
    PageFree(&notFromPageAlloc); // ignored
}

TEST(HostServicesTest, ModulePathsNameTheExecutable) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    String path = GetModulePath(reinterpret_cast<const void*>(&FakeCounter));
    EXPECT_STREQ(path.CStr(), exe);
    EXPECT_STREQ(GetCallerModulePath().CStr(), exe);
    EXPECT_TRUE(GetModulePath(nullptr).IsEmpty());
    String lib = GetModulePath(reinterpret_cast<const void*>(&std::strlen));
    EXPECT_FALSE(lib.IsEmpty());
    EXPECT_EQ(lib.CStr()[0], '/');
}

} // namespace
