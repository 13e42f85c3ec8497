// AccessGate and Log: reader/writer exclusion, the closed state, line splitting and echo, the
// global log's release.
#include "core/AccessGate.h"
#include "core/Log.h"
#include "core/MemoryStream.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// A gate that records the states its hooks saw.
class RecordingGate : public AccessGate {
public:
    // Each entry is the state its hook was passed, the one from before the admission: a second
    // reader records 1, a second writer -1.
    std::vector<int32_t> reads, writes;
    int closes = 0;

protected:
    void OnEnterRead(int32_t before) override { reads.push_back(before); }
    void OnEnterWrite(int32_t before) override { writes.push_back(before); }
    void OnClose() override { ++closes; }
};

// Gives another thread time to reach its gate call. A slow machine cannot fail the checks that
// nothing has entered yet, because a thread that has not started leaves its flag false too.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The state is a signed count: readers inside count up from 0, writers count down from 0, and
// Leave moves either one step back towards 0.
TEST(AccessGate, StatesAndHooks) {
    RecordingGate gate;
    EXPECT_EQ(gate.State(), 0);
    EXPECT_TRUE(gate.EnterRead());
    EXPECT_TRUE(gate.EnterRead());
    EXPECT_EQ(gate.State(), 2);
    gate.Leave();
    gate.Leave();
    gate.Leave();  // idle stays idle
    EXPECT_EQ(gate.State(), 0);
    EXPECT_TRUE(gate.EnterWrite());
    EXPECT_TRUE(gate.EnterWrite()) << "writers are admitted together";
    EXPECT_EQ(gate.State(), -2);
    gate.Leave();
    gate.Leave();
    EXPECT_EQ(gate.State(), 0);
    EXPECT_EQ(gate.reads, (std::vector<int32_t>{0, 1}));
    // The leading 0 also shows that the surplus Leave above did not push the count below idle,
    // where it would look like a writer.
    EXPECT_EQ(gate.writes, (std::vector<int32_t>{0, -1}));
}

TEST(AccessGate, ClosedGateAdmitsNobody) {
    RecordingGate gate;
    gate.Close();
    EXPECT_EQ(gate.closes, 1);
    EXPECT_EQ(gate.State(), AccessGate::kClosed);
    EXPECT_FALSE(gate.EnterRead());
    // The closed state is negative like a writer count; it must not be taken as free.
    EXPECT_FALSE(gate.EnterWrite());
    EXPECT_EQ(gate.State(), AccessGate::kClosed);
    // Leave steps a negative writer count towards 0; doing the same to the closed state would let
    // the gate drift open again.
    gate.Leave();
    EXPECT_EQ(gate.State(), AccessGate::kClosed);
    gate.Close();
    EXPECT_EQ(gate.closes, 1) << "closing twice runs the hook once";
    // A refused entry does not reach its hook.
    EXPECT_TRUE(gate.writes.empty());
}

TEST(AccessGate, WriterWaitsForTheReader) {
    AccessGate gate;
    ASSERT_TRUE(gate.EnterRead());
    std::atomic<bool> entered{false};
    std::thread writer([&] {
        bool ok = gate.EnterWrite();
        entered = ok;
        if (ok)
            gate.Leave();
    });
    Pause();
    EXPECT_FALSE(entered) << "a reader is inside";
    // This must come before the join: the writer is blocked until the reader leaves, so joining
    // first would hang the test.
    gate.Leave();
    writer.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(gate.State(), 0);
}

TEST(AccessGate, ReaderWaitsForWritersAndCloseWaitsForIdle) {
    AccessGate gate;
    ASSERT_TRUE(gate.EnterWrite());
    ASSERT_TRUE(gate.EnterWrite());
    std::atomic<bool> entered{false};
    std::thread reader([&] {
        entered = gate.EnterRead();
        // Keeps the reader inside for a while, so that Close, started on another thread, is likely
        // to find the gate occupied and have to wait.
        Pause();
        gate.Leave();
    });
    Pause();
    EXPECT_FALSE(entered);
    gate.Leave();
    Pause();
    EXPECT_FALSE(entered) << "one writer is still inside";
    gate.Leave();
    // The reader gets in once the last writer has left; only then does closing have to wait.
    for (int i = 0; i < 20000 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Closing starts only after this point. Were the gate closed while the reader was still
    // waiting, EnterRead could be refused and the flag would stay false.
    EXPECT_TRUE(entered) << "the reader enters once the writers have left";

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        gate.Close();
        closed = true;
    });
    reader.join();
    closer.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(closed);
    EXPECT_EQ(gate.State(), AccessGate::kClosed);
}

// A log echoing into a memory stream the test can read.
struct EchoLog {
    EchoLog() : echo(new GrowableMemoryStream), echoRef(echo), log(new Log(echoRef)), logRef(log) {}
    // The length is passed explicitly so that a NUL in the echo survives; the last line-splitting
    // case relies on it.
    std::string Echo() const { return std::string(reinterpret_cast<const char*>(echo->Bytes().Data()), echo->Size()); }
    // Takes its own reader entry, without which the log reports no lines. A stored empty line
    // comes back from GetLine as null and is shown as "<null>".
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions that
        // return void.
        EXPECT_TRUE(log->EnterRead());
        for (uint32_t i = 0; i < log->GetLineCount(); ++i)
            out.push_back(log->GetLine(i) ? log->GetLine(i) : "<null>");
        log->Leave();
        return out;
    }
    void Append(const std::string& text, int32_t level = kLogInfo) {
        // A failed ASSERT returns from this helper only; the calling test runs on.
        ASSERT_TRUE(log->EnterWrite());
        log->Append(level, String(text.data(), uint32_t(text.size())));
        log->Leave();
    }
    // Members are initialised in this order: echoRef takes echo, then log takes echoRef. The raw
    // pointers give typed access while the SharedRefs hold the references.
    GrowableMemoryStream* echo;
    SharedRef echoRef;
    Log* log;
    SharedRef logRef;
};

// A CR before a line's text is skipped, while one after it drops the rest of that line:
// "50%\rdone" stores "50%". The echo gets a line feed after the last line even if the text had
// none, so "abc" echoes as "abc\n".
TEST(Log, LineSplitting) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        std::string echo;
    } cases[] = {
        {"one line", "abc\n", {"abc"}, "abc\n"},
        {"no line feed", "abc", {"abc"}, "abc\n"},
        {"two line feeds give an empty line", "abc\n\n", {"abc", "<null>"}, "abc\n\n"},
        {"CR LF", "a\r\nb\n", {"a", "b"}, "a\nb\n"},
        {"progress overwritten by CR", "50%\rdone", {"50%"}, "50%\n"},
        {"CRs after a line feed are dropped", "x\n\r\ry", {"x", "y"}, "x\ny\n"},
        {"empty text stores nothing", "", {}, ""},
        {"a line that is only CR is empty", "\r\nz", {"<null>", "z"}, "\nz\n"},
        {"text stops at a NUL, the echo does not", std::string("ab\0c\n", 5), {"ab"}, std::string("ab\0c\n", 5)},
    };
    // A new log for each case, so lines and echo start out empty.
    for (const Case& c : cases) {
        EchoLog e;
        e.Append(c.text);
        EXPECT_EQ(e.Lines(), c.lines) << c.name;
        EXPECT_EQ(e.Echo(), c.echo) << c.name;
    }
}

TEST(Log, EntriesNeedTheirGateEntry) {
    EchoLog e;
    e.log->Append(kLogError, String("not inside"));
    EXPECT_EQ(e.Echo(), "") << "append without a writer entry is ignored";
    e.Append("kept");
    EXPECT_EQ(e.log->GetLineCount(), 0u) << "no reader entry";
    EXPECT_EQ(e.log->GetLine(0), nullptr);
    ASSERT_TRUE(e.log->EnterRead());
    EXPECT_EQ(e.log->GetLineCount(), 1u);
    EXPECT_STREQ(e.log->GetLine(0), "kept");
    EXPECT_EQ(e.log->GetLine(1), nullptr) << "out of range";
    e.log->Clear();  // a reader cannot clear
    EXPECT_EQ(e.log->GetLineCount(), 1u);
    EXPECT_EQ(e.log->GetClearCount(), 0u);
    e.log->Leave();

    ASSERT_TRUE(e.log->EnterWrite());
    e.log->Clear();
    e.log->Clear();
    e.log->Leave();
    EXPECT_TRUE(e.Lines().empty());
    // Lines() has already given back its own reader entry, so the count reads 0 here although two
    // clears were made.
    EXPECT_EQ(e.log->GetClearCount(), 0u) << "no reader entry";
    ASSERT_TRUE(e.log->EnterRead());
    // The second Clear found the log already empty and still counted.
    EXPECT_EQ(e.log->GetClearCount(), 2u) << "every clear by a writer counts";
    e.log->Leave();
}

TEST(Log, CloseFreesTablesAndReleasesTheOutput) {
    EchoLog e;
    e.Append("line");
    // One reference is echoRef's, the other the log's own.
    EXPECT_EQ(e.echo->RefCount(), 2);
    e.log->Close();
    EXPECT_EQ(e.echo->RefCount(), 1) << "the output stream was released";
    EXPECT_FALSE(e.log->EnterRead());
    EXPECT_FALSE(e.log->EnterWrite());
    EXPECT_EQ(e.log->GetLineCount(), 0u);
}

TEST(Log, EchoToMovesTheEchoAndKeepsTheLines) {
    EchoLog e;
    e.Append("before");
    GrowableMemoryStream* later = new GrowableMemoryStream;
    SharedRef laterRef(later);
    e.log->EchoTo(laterRef);
    EXPECT_EQ(e.echo->RefCount(), 1) << "the first output stream was released";
    e.Append("after");
    EXPECT_EQ(e.Echo(), "before\n") << "the first output sees nothing more";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(later->Bytes().Data()), later->Size()), "after\n");
    EXPECT_EQ(e.Lines(), (std::vector<std::string>{"before", "after"})) << "the log keeps every line";
    e.log->EchoTo(SharedRef());
    e.Append("unechoed");
    // Still the six bytes of "after\n".
    EXPECT_EQ(later->Size(), 6u) << "a null output echoes nothing";
    EXPECT_EQ(later->RefCount(), 1);
}

TEST(Log, ConcurrentWritersKeepEveryLineWhole) {
    EchoLog e;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&e, t] {
            // The gate admits writers together, so it does not keep these threads apart; whole
            // lines depend on Append itself.
            for (int i = 0; i < 200; ++i) {
                std::string text = "writer " + std::to_string(t) + " message " + std::to_string(i) + "\n";
                if (e.log->EnterWrite()) {
                    e.log->Append(kLogInfo, String(text.c_str()));
                    e.log->Leave();
                }
            }
        });
    for (std::thread& w : writers)
        w.join();
    std::vector<std::string> lines = e.Lines();
    ASSERT_EQ(lines.size(), 800u);
    // rfind from position 0 can match only at the start, so this is a prefix test. The order of
    // lines between threads is left open.
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("writer ", 0), 0u) << line;
    // Each stored line accounts for its length plus one line feed, so a lost or doubled echo
    // changes the total.
    EXPECT_EQ(e.Echo().size(), [&] {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.size() + 1;
        return n;
    }());
}

// The child of the release test: the release ends the process's global log, which every later
// test of the program writes to, so it runs in a fresh process; exits 0 when its checks held.
void ReleaseTheGlobalLog() {
    Log* log = Log::Global();
    // Still held by someone else: left alone.
    log->SetRefCount(int32_t(0x80000002u));
    Log::ReleaseGlobal();
    if (Log::Global() != log)
        std::exit(1);
    // Back to the count the parent test expects of the global log; with it, the next release goes
    // through. The differing exit codes tell which check failed.
    log->SetRefCount(int32_t(0x80000001u));

    Log::ReleaseGlobal();
    if (Log::Global() != nullptr)
        std::exit(2);
    LogMessage(kLogError, String("after teardown: dropped, no crash"));
    Log::ReleaseGlobal();  // safe to repeat
    std::exit(0);
}

TEST(Log, GlobalLogTakesMessagesUntilReleased) {
    Log* log = Log::Global();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->RefCount(), int32_t(0x80000001u));
    LogMessage(kLogWarning, String("global log test line"));
    ASSERT_TRUE(log->EnterRead());
    // Earlier tests may have logged to the same global log, so only the last line is compared.
    uint32_t n = log->GetLineCount();
    ASSERT_GT(n, 0u);
    EXPECT_STREQ(log->GetLine(n - 1), "global log test line");
    log->Leave();

    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // In the threadsafe style the child starts the program anew and runs this test up to here, so
    // it releases a global log of its own.
    EXPECT_EXIT(ReleaseTheGlobalLog(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Log::Global(), log) << "this process keeps its log";
}

}  // namespace
