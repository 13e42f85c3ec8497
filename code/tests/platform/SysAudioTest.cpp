// Tests of the audio output: paused open, buffer sizes, pause, closing during a callback, opening
// without a device, and the bytes that reach the device. On Linux SDL's dummy and disk drivers
// stand in for a device; on Windows the device is the one the run provides (see the wine entries).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <string>
#include <vector>

#ifndef _WIN32
#include "../core/FsTestSupport.h"
#endif
#include "../support/HostFileBytes.h"
#include "../support/ScratchFolder.h"
#include "platform/SysAudio.h"

namespace {

struct CallbackLog {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<int> wrongSize{0};
    std::atomic<int> sleepMs{0};
    uint32_t expected = 2048;
    int16_t fill = 0;
};

void Fill(SysAudioOutput*, uint64_t user, void* samples, uint32_t bytes) {
    CallbackLog* log = reinterpret_cast<CallbackLog*>(user);
    log->inside.fetch_add(1);
    if (bytes != log->expected)
        log->wrongSize.fetch_add(1);
    int16_t* s = static_cast<int16_t*>(samples);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        s[i] = log->fill;
    if (int ms = log->sleepMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    log->calls.fetch_add(1);
    log->inside.fetch_sub(1);
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to two seconds for a number of callbacks.
bool WaitForCalls(const CallbackLog& log, int n) {
    for (int i = 0; i < 400 && log.calls.load() < n; ++i)
        Sleep(5);
    return log.calls.load() >= n;
}

// Opens a 16-bit mono output whose callbacks take 60 ms each and plays it until a callback is
// running; null (with a failure recorded) if none starts within two seconds.
SysAudioOutput* OpenWithCallbackRunning(CallbackLog& log) {
    SysAudioOutput* out = SysAudioOpen(Fill, reinterpret_cast<uint64_t>(&log), 32000, 16, 1, 2048, 3);
    EXPECT_NE(out, nullptr);
    if (!out)
        return nullptr;
    log.sleepMs.store(60);
    SysAudioResume(out);
    for (int i = 0; i < 2000 && log.inside.load() == 0; ++i)
        Sleep(1);
    EXPECT_EQ(log.inside.load(), 1);
    if (log.inside.load() != 1) {
        SysAudioClose(out);
        return nullptr;
    }
    return out;
}

// Selects SDL's audio driver for the next open; on Windows the run has chosen the device already.
void SelectDriver(const char* name) {
    SetEnvironment("SDL_AUDIODRIVER", name);   // read by SDL only
}

class SysAudioDummy : public ::testing::Test {
protected:
    void SetUp() override { SelectDriver("dummy"); }
};

TEST_F(SysAudioDummy, RefusesInvalidFormatsAndAcceptsNull) {
    CallbackLog log;
    uint64_t user = reinterpret_cast<uint64_t>(&log);
    struct Case { uint32_t rate, bits, channels, bytes; } cases[] = {
        {32000, 12, 1, 2048}, {32000, 0, 1, 2048}, {32000, 32, 1, 2048}, {32000, 16, 0, 2048},
        {32000, 16, 1, 0},    {32000, 16, 1, 2047}, {32000, 16, 2, 2046}, {0, 16, 1, 2048},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SysAudioOpen(Fill, user, c.rate, c.bits, c.channels, c.bytes, 3), nullptr)
            << c.rate << " " << c.bits << " " << c.channels << " " << c.bytes;
    EXPECT_EQ(SysAudioOpen(nullptr, user, 32000, 16, 1, 2048, 3), nullptr);
    SysAudioPause(nullptr);
    SysAudioResume(nullptr);
    SysAudioClose(nullptr);
    EXPECT_EQ(log.calls.load(), 0);
}

TEST_F(SysAudioDummy, CallsBackOnlyWhilePlayingWithTheBufferAsked) {
    CallbackLog log;
    SysAudioOutput* out = SysAudioOpen(Fill, reinterpret_cast<uint64_t>(&log), 32000, 16, 1, 2048, 3);
    ASSERT_NE(out, nullptr);
    Sleep(150);  // about five buffers' worth: none may be asked for while paused
    EXPECT_EQ(log.calls.load(), 0);
    SysAudioResume(out);
    EXPECT_TRUE(WaitForCalls(log, 3));
    SysAudioPause(out);
    Sleep(80);  // a callback under way when pausing may still end
    int paused = log.calls.load();
    Sleep(150);
    EXPECT_EQ(log.calls.load(), paused);
    SysAudioResume(out);
    EXPECT_TRUE(WaitForCalls(log, paused + 2));
    SysAudioClose(out);
    EXPECT_EQ(log.wrongSize.load(), 0);
}

TEST_F(SysAudioDummy, OddBufferLengthsAndEightBitStereoKeepTheirSize) {
    CallbackLog log;
    log.expected = 1000;  // 500 frames of 8-bit stereo: not a power of two
    SysAudioOutput* out = SysAudioOpen(Fill, reinterpret_cast<uint64_t>(&log), 22050, 8, 2, 1000, 2);
    ASSERT_NE(out, nullptr);
    SysAudioResume(out);
    EXPECT_TRUE(WaitForCalls(log, 3));
    SysAudioClose(out);
    EXPECT_EQ(log.wrongSize.load(), 0);
}

TEST_F(SysAudioDummy, PauseWaitsForARunningCallbackAndNoneFollowsUntilResume) {
    CallbackLog log;
    SysAudioOutput* out = OpenWithCallbackRunning(log);
    ASSERT_NE(out, nullptr);
    SysAudioPause(out);
    EXPECT_EQ(log.inside.load(), 0);
    int paused = log.calls.load();
    Sleep(150);
    EXPECT_EQ(log.calls.load(), paused);
    log.sleepMs.store(0);
    SysAudioResume(out);
    EXPECT_TRUE(WaitForCalls(log, paused + 2));
    SysAudioClose(out);
}

TEST_F(SysAudioDummy, CloseWaitsForARunningCallbackAndNoneFollows) {
    CallbackLog log;
    SysAudioOutput* out = OpenWithCallbackRunning(log);
    ASSERT_NE(out, nullptr);
    SysAudioClose(out);
    EXPECT_EQ(log.inside.load(), 0);
    int after = log.calls.load();
    Sleep(150);
    EXPECT_EQ(log.calls.load(), after);
}

// Without a sound device the output does not open, and the caller runs silent on the null record.
TEST(SysAudioNoDevice, OpeningFailsAndTheNullOutputIsHarmless) {
    SelectDriver("aquasim-no-such-driver");
    CallbackLog log;
    SysAudioOutput* out = SysAudioOpen(Fill, reinterpret_cast<uint64_t>(&log), 32000, 16, 1, 2048, 3);
    SelectDriver("dummy");
    EXPECT_EQ(out, nullptr);
    SysAudioResume(out);
    SysAudioPause(out);
    SysAudioClose(out);
    EXPECT_EQ(log.calls.load(), 0);
}

// After any silence the device played before the first callback, whole buffers of the pattern the
// callback wrote (0x1234, 16-bit mono) reach the device's output file.
void ExpectThePatternReachedTheFile(const std::string& path) {
    std::vector<uint8_t> bytes = ReadHostFileBytes(path);
    ASSERT_GE(bytes.size(), 2048u) << path;
    size_t first = 0;
    while (first + 1 < bytes.size() && !(bytes[first] == 0x34 && bytes[first + 1] == 0x12))
        first += 2;
    ASSERT_GE(bytes.size() - first, 2048u);
    for (size_t i = first; i < first + 2048; i += 2)
        ASSERT_TRUE(bytes[i] == 0x34 && bytes[i + 1] == 0x12) << i;
}

#ifdef _WIN32
// The run's device writes what it plays to the host file AQUASIM_AUDIO_CAPTURE names.
TEST(SysAudioCapture, TheDeviceReceivesWhatTheCallbackWrote) {
    const char* path = std::getenv("AQUASIM_AUDIO_CAPTURE");
    ASSERT_NE(path, nullptr);
    CallbackLog log;
    log.fill = 0x1234;
    SysAudioOutput* out = SysAudioOpen(Fill, reinterpret_cast<uint64_t>(&log), 32000, 16, 1, 2048, 3);
    ASSERT_NE(out, nullptr);
    SysAudioResume(out);
    EXPECT_TRUE(WaitForCalls(log, 4));
    SysAudioClose(out);
    ExpectThePatternReachedTheFile(path);
}
#else
TEST(SysAudioDisk, TheDeviceReceivesWhatTheCallbackWrote) {
    fstest::TempFolder folder;
    std::string path = folder / "out.raw";
    SetEnvironment("SDL_AUDIODRIVER", "disk");
    SetEnvironment("SDL_DISKAUDIOFILE", path);
    CallbackLog log;
    log.fill = 0x1234;
    SysAudioOutput* out = SysAudioOpen(Fill, reinterpret_cast<uint64_t>(&log), 32000, 16, 1, 2048, 3);
    SetEnvironment("SDL_AUDIODRIVER", "dummy");
    ASSERT_NE(out, nullptr);
    SysAudioResume(out);
    EXPECT_TRUE(WaitForCalls(log, 2));
    SysAudioClose(out);
    ExpectThePatternReachedTheFile(path);
}
#endif

}  // namespace
