// Windows on SDL: the class registration count and name, ticks on a controlled clock and the
// message box, signals, starting the video (closing and quitting: SysPlatformContractTest).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "PlatformTestSupport.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

// Makes real windows through the SDL backend, pumps them by hand and checks what reaches their
// callbacks, which EventRecorder counts. The fixture puts a controlled clock in place before each
// test, so a tick falls due when a test advances the time, not when the machine is slow. Class
// registrations are one count for the whole program: a test that takes one has to give it back, or
// the counts and empty names expected elsewhere no longer hold. The line-breaking test calls
// SdlBoxText directly and needs neither window nor clock.
class SysWindowTest : public ::testing::Test {
protected:
    void SetUp() override { TestClock::Install(); }
    void TearDown() override {
        // Runs after a failed assertion too. PumpingBox reaches a recorder on its test's stack
        // through gBoxRecorder, so an override left in place could use it after its end.
        SysSetMessageBoxOverride(nullptr);
        TestClock::Remove();
    }
};

TEST_F(SysWindowTest, RegistrationsAreCountedAndTheLastDestroyRemovesTheClass) {
    EventRecorder rec;
    SysWindow* a = SysCreateWindow(&EventRecorder::Callback, 320, 200, rec.User());
    ASSERT_NE(a, nullptr);
    String name = SysWindowClassName();
    // Three letters and eight hex digits in lower case, 3 + 8 = 11; the loop below checks places 3
    // to 10.
    ASSERT_EQ(name.Length(), 11u);
    EXPECT_EQ(StringView(name).CompareN("KRT", 3), 0);
    for (uint32_t i = 3; i < 11; ++i)
        EXPECT_TRUE(std::isxdigit(name.Data()[i]) && !std::isupper(name.Data()[i])) << name.Data();
    EXPECT_EQ(SysWindowWidth(a), 320u);
    EXPECT_EQ(SysWindowHeight(a), 200u);

    SysWindow* b = SysCreateWindow(&EventRecorder::Callback, 64, 48, rec.User());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysRegisterWindowClass(), 3) << "two windows and this call";
    SysDestroyWindow(nullptr);  // balances the call above without destroying anything
    EXPECT_EQ(SysWindowWidth(b), 64u);
    // The count went from 3 to 2 with the null destroy; it goes to 1 here and to 0 with b, and
    // only then is the name empty.
    SysDestroyWindow(a);
    EXPECT_FALSE(SysWindowClassName().IsEmpty()) << "b still holds a registration";
    SysDestroyWindow(b);
    EXPECT_TRUE(SysWindowClassName().IsEmpty());
    SysUnregisterWindowClass();  // below 0 it stays at 0
    // A count that had gone to -1 would give 0 here.
    EXPECT_EQ(SysRegisterWindowClass(), 1);
    SysUnregisterWindowClass();
}

TEST_F(SysWindowTest, EveryLiveWindowGetsAtMostOneTickPerPassOnceAMillisecondPassed) {
    EventRecorder ra, rb;
    SysWindow* a = SysCreateWindow(&EventRecorder::Callback, 32, 32, ra.User());
    SysWindow* b = SysCreateWindow(&EventRecorder::Callback, 32, 32, rb.User());
    ASSERT_TRUE(a && b);
    SysTestPumpPass();
    EXPECT_EQ(ra.Count(kEvent_Tick), 0u) << "created this instant";
    struct Step { int64_t advanceMs; size_t ticks; };
    // The ticks are running totals. A step of 0 ms adds none, and the step of 50 ms adds one, from
    // 2 to 3, not fifty.
    const Step steps[] = {{1, 1}, {0, 1}, {1, 2}, {50, 3}, {0, 3}, {1, 4}};
    for (const Step& s : steps) {
        TestClock::AdvanceMs(s.advanceMs);
        SysTestPumpPass();
        EXPECT_EQ(ra.Count(kEvent_Tick), s.ticks) << "after +" << s.advanceMs << " ms (no backlog)";
        EXPECT_EQ(rb.Count(kEvent_Tick), s.ticks);
    }
    SysDestroyWindow(a);
    SysDestroyWindow(b);
}

// The override is a plain function that takes only the two texts, so the test and PumpingBox share
// the recorder, the answer and the tick count through these globals.
EventRecorder* gBoxRecorder = nullptr;
bool gBoxAnswer = true;
size_t gTicksInsideBox = 0;

bool PumpingBox(StringView caption, StringView text) {
    EXPECT_EQ(SysMessageBoxDepth(), 1);
    EXPECT_STREQ(caption.Chars(), "Clone");
    EXPECT_STREQ(text.Chars(), "Really?");
    size_t before = gBoxRecorder->Count(kEvent_Tick);
    // Makes a tick due inside the box; without it a count of 0 would prove nothing.
    TestClock::AdvanceMs(3);
    SysTestPumpPass();  // the box's own loop keeps dispatching
    gTicksInsideBox = gBoxRecorder->Count(kEvent_Tick) - before;
    return gBoxAnswer;
}

TEST_F(SysWindowTest, ATickDueWhileABoxIsOpenIsDroppedAndTicksResumeAfter) {
    EventRecorder rec;
    gBoxRecorder = &rec;
    SysWindow* w = SysCreateWindow(&EventRecorder::Callback, 32, 32, rec.User());
    ASSERT_NE(w, nullptr);
    SysSetMessageBoxOverride(&PumpingBox);
    for (bool answer : {true, false}) {
        gBoxAnswer = answer;
        size_t before = rec.Count(kEvent_Tick);
        EXPECT_EQ(SysMessageBox("Clone", "Really?"), answer);
        EXPECT_EQ(gTicksInsideBox, 0u);
        EXPECT_EQ(SysMessageBoxDepth(), 0);
        // The clock has not moved since the box closed, so a tick in this pass could only be the
        // one missed inside it.
        SysTestPumpPass();
        EXPECT_EQ(rec.Count(kEvent_Tick), before) << "the missed tick is not delivered late";
        TestClock::AdvanceMs(1);
        SysTestPumpPass();
        EXPECT_EQ(rec.Count(kEvent_Tick), before + 1) << "ticks resume after the box";
    }
    SysDestroyWindow(w);
}

// The characters (not bytes) of each line of the text.
std::vector<size_t> LineLengths(const std::string& text) {
    // Starts with one empty line, so an empty text gives a single length of 0, and each line break
    // opens one more.
    std::vector<size_t> lengths(1, 0);
    // In UTF-8 the bytes after a character's first have 10 as their top two bits and are passed
    // over: the eight bytes of "Юрий" count as 4.
    for (char c : text) {
        if (c == '\n')
            lengths.push_back(0);
        else if ((uint8_t(c) & 0xC0) != 0x80)
            ++lengths.back();
    }
    return lengths;
}

// SDL's box draws each line as it stands, so its text comes broken into lines that fit: at spaces,
// counting characters rather than bytes, keeping the lines it has; a path ("/..." or "X:\...") only
// after a separator, never at a space in a name, a name longer than a line cut where it is full.
TEST(SysWarningBoxText, LongLinesBreakAtTheirLastSpaceThatFitsAndPathsBetweenNames) {
    struct Case {
        std::string text;
        uint32_t columns;
        std::string lines;
    };
    // A folder of 240 characters without a space, six of its names of 36 letters.
    std::string names[6], longPath("/home/player/");
    // Each name is 36 letters and a slash, so the path has 13 + 6 * 37 + 5 = 240 characters. Two
    // names take 74 columns, more than the 72 of the last row, so each gets a line of its own; the
    // sixth still has room for "repo/", 37 + 5 = 42.
    for (int i = 0; i < 6; ++i) {
        names[i] = std::string(36, char('a' + i)) + "/";
        longPath += names[i];
    }
    longPath += "repo/";
    ASSERT_EQ(longPath.size(), 240u);
    // A break at a space drops the space, a break after a separator drops nothing.
    // "/home/Юрий/Рабочий стол/" has exactly 24 characters but 39 bytes, so counting bytes would
    // cut it. "config/game.ini" begins with neither a slash nor a drive and moves whole to the
    // next line, as 12 + 15 passes 24.
    const Case cases[] = {
        {"", 10, ""},
        {"short one", 10, "short one"},
        {"exactly ten", 11, "exactly ten"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"first\nsecond line here", 8, "first\nsecond\nline\nhere"},
        {"Рабочий стол Юрий", 12, "Рабочий стол\nЮрий"},
        {"a verylongword here", 6, "a\nverylo\nngword\nhere"},
        {"in /a/very/long/folder/name/ it is", 8, "in /a/\nvery/\nlong/\nfolder/\nname/ it\nis"},
        {"/a/very/long/folder/", 8, "/a/very/\nlong/\nfolder/"},
        {"there is no folder /home/Юрий/Рабочий стол/Мои игры/repo/", 24,
         "there is no folder\n/home/Юрий/Рабочий стол/\nМои игры/repo/"},
        {"there is no config/game.ini in C:\\Users\\Юрий\\Рабочий стол\\repo\\", 24,
         "there is no\nconfig/game.ini in\nC:\\Users\\Юрий\\\nРабочий стол\\repo\\"},
        {"game in /home/ann/.local/share/org.aquasim.aquasim/1/. Close that program", 30,
         "game in /home/ann/.local/\nshare/org.aquasim.aquasim/1/.\nClose that program"},
        {"to /a/bb cc/1/: the", 8, "to /a/\nbb cc/\n1/: the"},
        {"in /home/ФФФФФФФФФФ/x/", 8, "in\n/home/\nФФФФФФФФ\nФФ/x/"},
        {"run /usr/bin/aquasim now", 10, "run /usr/\nbin/\naquasim\nnow"},
        {"The game's data was not found: there is no folder " + longPath, 72,
         "The game's data was not found: there is no folder /home/player/\n" + names[0] + "\n" + names[1] + "\n" +
             names[2] + "\n" + names[3] + "\n" + names[4] + "\n" + names[5] + "repo/"},
    };
    for (const Case& c : cases) {
        const std::string lines = SdlBoxText(c.text.c_str(), c.columns);
        EXPECT_EQ(lines, c.lines) << c.text;
        // Checks the rows as well as the function: an expected text with a line too long fails
        // here even if the function gave the same.
        for (size_t length : LineLengths(lines))
            EXPECT_LE(length, c.columns) << lines;
    }
    // Whole messages at the width of the last row above: only the limit is checked, not where the
    // breaks fall.
    for (const char* text : {
             "The saved game cannot be read: another program holds the file save.journal of the saved game in "
             "/home/ann/.local/share/org.aquasim.aquasim/1/. Close that program and start the game again; the "
             "saved game is kept as it is.",
             "The new game could not be written to /home/Юрий/.local/share/Сохранённые игры в папке пользователя/"
             "org.aquasim.aquasim/1/: the disk did not take its files. The saved game there is kept as it is."}) {
        const std::string box = SdlBoxText(text, 72);
        for (size_t length : LineLengths(box))
            EXPECT_LE(length, 72u) << box;
    }
}

TEST_F(SysWindowTest, TerminationSignalsCloseEveryLiveWindow) {
    EventRecorder ra, rb;
    ra.quitOnClose = true;
    SysWindow* a = SysCreateWindow(&EventRecorder::Callback, 32, 32, ra.User());
    SysWindow* b = SysCreateWindow(&EventRecorder::Callback, 32, 32, rb.User());
    ASSERT_TRUE(a && b);
    for (int sig : {SIGTERM, SIGINT}) {
        // The default action of either signal ends the program, so getting to the pump at all
        // shows that it was caught.
        std::raise(sig);
        SysPumpMessages();  // returns because a's handler quits
        EXPECT_EQ(ra.Count(kEvent_Close), sig == SIGTERM ? 1u : 2u);
    }
    // The quit from a's handler does not cut b off: b has its close of the second signal although
    // no pump follows.
    EXPECT_EQ(rb.Count(kEvent_Close), 2u);
    SysDestroyWindow(a);
    SysDestroyWindow(b);

    // With no window left, a signal simply stops the pump.
    SysRegisterWindowClass();
    // Both windows are gone, so the registration above took the count from 0 to 1 and the video
    // runs without a window.
    std::raise(SIGTERM);
    SysPumpMessages();
    SysUnregisterWindowClass();
}

TEST_F(SysWindowTest, NoDisplayAndNoRuntimeFolderStartTheVideoWithoutAnErrorLine) {
    const char* names[] = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"};
    // Holds copies, since changing the environment may invalidate what getenv returned, and only
    // of the variables that were set, so the others stay unset at the end.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const char* name : names) {
        if (const char* value = std::getenv(name))
            kept.emplace_back(name, value);
        unsetenv(name);
    }
    ASSERT_TRUE(SysWindowClassName().IsEmpty()) << "the video starts with the first registration";
    testing::internal::CaptureStderr();
    SysRegisterWindowClass();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(printed.find("XDG_RUNTIME_DIR"), std::string::npos) << printed;
    // SDL_GetHint falls back on the environment variable of that name, so this has to come before
    // the loop that restores it.
    EXPECT_EQ(SDL_GetHint(SDL_HINT_VIDEODRIVER), nullptr) << "the driver list was only for this start";
    SysUnregisterWindowClass();
    for (const auto& entry : kept)
        setenv(entry.first.c_str(), entry.second.c_str(), 1);
}

}  // namespace
