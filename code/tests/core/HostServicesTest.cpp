// Host services: the counter and its test source, thread ids, sleeping, pages, module paths.
#include "core/HostServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// A global, since the counter source is passed as a plain function pointer and has no context to
// carry a value.
int64_t g_fakeTicks = 0;
int64_t FakeCounter() { return g_fakeTicks; }

TEST(HostServicesTest, PerfCounterIsMonotonicAndInjectable) {
    const int64_t frequency = PerfFrequency();
#ifdef _WIN32
    EXPECT_GT(frequency, 0);
#else
    EXPECT_EQ(frequency, 1000000000) << "nanoseconds of the monotonic clock";
#endif
    int64_t a = PerfCounter();
    int64_t b = PerfCounter();
    EXPECT_LE(a, b);

    g_fakeTicks = 12345;
    SetPerfCounterSource(FakeCounter, 1000);
    EXPECT_EQ(PerfCounter(), 12345);
    EXPECT_EQ(PerfFrequency(), 1000);
    g_fakeTicks = 20000;
    EXPECT_EQ(PerfCounter(), 20000);
    // Passing null brings back the built-in counter. Without this the source would stay on
    // FakeCounter, and the sleep test would see 0 ticks pass where it needs 2 * 1000 / 1000 = 2.
    SetPerfCounterSource(nullptr, 0);
    EXPECT_EQ(PerfFrequency(), frequency);
    EXPECT_GE(PerfCounter(), b);
}

TEST(HostServicesTest, SleepWaitsAtLeastTheGivenTime) {
    int64_t before = PerfCounter();
    SleepMs(2);
    // The limit is in ticks: at 1000000000 a second, 2 ms is 2000000. Multiplying before dividing
    // loses less when the frequency is no multiple of 1000.
    EXPECT_GE(PerfCounter() - before, 2 * PerfFrequency() / 1000);
    SleepMs(0); // yields and returns
}

TEST(HostServicesTest, ThreadIdsDifferBetweenThreads) {
    uint32_t mine = CurrentThreadId();
    EXPECT_EQ(mine, CurrentThreadId());
#ifndef _WIN32 // on Linux the main thread's id is the process id
    EXPECT_EQ(mine, static_cast<uint32_t>(getpid()));
#endif
    uint32_t other = 0;
    std::thread t([&] { other = CurrentThreadId(); });
    // The join orders the thread's write before the reads below; an id still 0 would mean that
    // nothing was written.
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
    // Four samples in each 4096 bytes; the fill after it then writes to every byte.
    for (size_t i = 0; i < n; i += 1024)
        EXPECT_EQ(pages[i], 0) << "byte " << i;
    std::memset(pages, 0xAB, n);
    PageFree(pages);
    PageFree(nullptr);
    int notFromPageAlloc = 0;
    PageFree(&notFromPageAlloc); // ignored
}

TEST(HostServicesTest, ModulePathsNameTheExecutable) {
    String path = GetModulePath(reinterpret_cast<const void*>(&FakeCounter));
    std::string exe = path.CStr();
#ifdef _WIN32
    // 15 is the length of "/tests_core.exe". A shorter path is compared whole, since size() - 15
    // would wrap and substr would throw.
    EXPECT_EQ(exe.substr(exe.size() < 15 ? 0 : exe.size() - 15), "/tests_core.exe");
    EXPECT_EQ(exe.find('\\'), std::string::npos) << "'/' separators";
#else
    char link[4096];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminator, so one byte of the buffer was held back for it.
    link[n] = 0;
    EXPECT_EQ(exe, link);
#endif
    EXPECT_STREQ(GetCallerModulePath().CStr(), exe.c_str());
    EXPECT_TRUE(GetModulePath(nullptr).IsEmpty());
#ifndef _WIN32 // a Windows program calls the C library through stubs of its own
    String lib = GetModulePath(reinterpret_cast<const void*>(&std::strlen));
    EXPECT_FALSE(lib.IsEmpty());
    EXPECT_STRNE(lib.CStr(), exe.c_str()) << "the C library is a module of its own";
#endif
}

} // namespace
