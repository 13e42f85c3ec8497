// The background worker: the request and result records byte for byte, the thread loop, the
// queue that keeps posts from waiting, the open-tank request, shutdown, and the prototype
// thumbnails it feeds.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../gamedb/GameStateSupport.h"
#include "GameScriptSupport.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostServices.h"
#include "core/ResourceFinder.h"
#include "game/Game.h"
#include "game/GameHeadlessPresentation.h"
#include "game/Worker.h"
#include "gamedb/PrototypeDb.h"
#include "gamedb/WorkerPort.h"

using fstest::Std;

namespace {

typedef std::vector<uint8_t> Bytes;

// Little-endian record pieces, as the pipes carry them.
struct RecordBytes {
    Bytes bytes;
    // Returns the object itself, so that an expected record can be written as one chain in wire
    // order.
    RecordBytes& Word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // The length goes first and no terminator follows, so an empty text is four zero bytes.
    RecordBytes& Text(const std::string& s) {
        Word(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // An address takes eight bytes whatever the pointer size, low word first. A null pointer is
    // eight zero bytes.
    RecordBytes& Address(const void* p) {
        uint64_t a = uint64_t(uintptr_t(p));
        Word(uint32_t(a));
        return Word(uint32_t(a >> 32));
    }
};

// Everything waiting in a ring, taken out.
Bytes TakeAll(RingStream& pipe) {
    // Covers only what is in the ring; records still held in the worker's queue are not included.
    Bytes bytes(pipe.Ring().BufferedCount());
    if (!bytes.empty())
        pipe.Ring().Read(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

// Waits (bounded) until the worker has handled everything posted.
bool WaitIdle(Worker& worker) {
    for (int i = 0; i < 1000 && !worker.IsIdle(); ++i)
        SleepMs(2);
    // Asks again instead of returning true, so running out of rounds is reported as a failure.
    return worker.IsIdle();
}

// Waits (bounded) for the next complete result head.
bool WaitResult(Worker& worker, int32_t& sequence, int32_t& code) {
    for (int i = 0; i < 1000; ++i) {
        if (worker.PollResult(sequence, code))
            return true;
        SleepMs(2);
    }
    return false;
}

// Makes a local worker the databases' worker port for a test's life.
struct PortScope {
    // The initializer runs before the constructor body and so keeps the earlier port. Declare the
    // scope after its worker, so that the port is put back before that worker is destroyed.
    GameWorkerPort* saved = g_workerPort;
    explicit PortScope(Worker& worker) { g_workerPort = &worker; }
    ~PortScope() {
        g_workerPort = saved;
        g_awaitedRequest = 0;
    }
};

}  // namespace

TEST(Worker, RequestRecordsByteForByte) {
    Worker worker;
    Game game;
    game.tankDb.SetDocument(JsonValue());   // no tanks: an open-tank post carries no copy
    worker.SetGame(&game);
    struct Case {
        const char* name;
        // The lambdas below capture nothing, which lets them convert to this plain function
        // pointer.
        int32_t (*post)(Worker&);
        RecordBytes expected;
    };
    // All cases run on one worker, so the first word of each expected record depends on its place
    // in the list. A new case goes at the end or renumbers those after it.
    const std::vector<Case> cases = {
        {"quit", [](Worker& w) { return w.PostQuit(); }, RecordBytes().Word(1).Word(0)},
        {"export", [](Worker& w) { return w.PostExportPO("de"); }, RecordBytes().Word(2).Word(1).Text("de")},
        {"template", [](Worker& w) { return w.PostExportPO(""); }, RecordBytes().Word(3).Word(1).Text("")},
        {"icon", [](Worker& w) { return w.PostIconThumbnail("guppy", "/repo/i.png"); },
         RecordBytes().Word(4).Word(2).Text("guppy").Text("/repo/i.png")},
        {"cached", [](Worker& w) { return w.PostCachedImage("guppy"); },
         RecordBytes().Word(5).Word(3).Text("guppy")},
        {"open unknown tank", [](Worker& w) { return w.PostOpenTank(-7); },
         RecordBytes().Word(6).Word(4).Word(uint32_t(-7)).Address(nullptr)},
        {"sync", [](Worker& w) { return w.PostSync(); }, RecordBytes().Word(7).Word(5)},
        {"asset", [](Worker& w) { return w.PostAssetThumbnail("fern", "/models/f.yr"); },
         RecordBytes().Word(8).Word(6).Text("fern").Text("/models/f.yr")},
    };
    int32_t expectedSequence = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(c.post(worker), ++expectedSequence) << c.name;
        // Emptying the ring after each post leaves exactly one record for the next comparison.
        EXPECT_EQ(TakeAll(worker.Requests()), c.expected.bytes) << c.name;
    }
    EXPECT_EQ(worker.Posted(), 8);
    // Taking bytes out of the ring does not count as handling. The thread never ran, so the worker
    // stays busy with 8 posted and 0 handled.
    EXPECT_EQ(worker.Handled(), 0);
    EXPECT_FALSE(worker.IsIdle());
}

TEST(Worker, OpenTankCarriesACopyTakenAtThePost) {
    Worker worker;
    Game game;
    GameHeadlessPresentation presentation;
    game.presentation = &presentation;
    game.tankDb.SetDocument(JsonOf(
        "[{\"id\": 7, \"dimensions\": {\"width\": 60, \"height\": 40, \"depth\": 30}, \"items\": [3, 4]}]"));
    worker.SetGame(&game);

    ASSERT_EQ(worker.PostOpenTank(7), 1);
    Bytes raw = TakeAll(worker.Requests());
    // The size is 4 + 4 + 4 + 8 = 20 bytes, which puts the address at offset 12.
    ASSERT_EQ(raw.size(), 20u) << "sequence, code, id, then the copy's address";
    uint64_t address = 0;
    // Copied bytewise, since the address need not be aligned inside the buffer.
    std::memcpy(&address, raw.data() + 12, 8);
    JsonValue* copy = reinterpret_cast<JsonValue*>(uintptr_t(address));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, game.tankDb.Find(7)) << "a copy, not the database's object";
    EXPECT_EQ(RecordBytes().Word(1).Word(4).Word(7).Address(copy).bytes, raw);
    delete copy;   // the test took the request out of the pipe

    // The worker builds from the copy even when the main thread rewrites the tank meanwhile.
    worker.SetProgress(0.5f);
    // The post, the change of the width to 99 and the second post all happen before Start. The
    // thread therefore cannot have read the tank before the change, and a width of 60 can come
    // only from the copy.
    ASSERT_EQ(worker.PostOpenTank(7), 2);
    game.tankDb.Find(7)->SetDoubleAt("dimensions.width", 99.0);
    ASSERT_EQ(worker.PostOpenTank(12), 3);
    worker.Start();
    int32_t sequence = 0, code = 0;
    ASSERT_TRUE(WaitResult(worker, sequence, code));
    // Request 1 was taken out of the pipe by the test, so the first answer belongs to request 2.
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(code, kWorkerResult_TankOpened);
    GameTankView* view = worker.ReadTankResult();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->TankId(), 7);
    EXPECT_EQ(view->Width(), 60.0f) << "built from the copy of the post";
    // Actor 4 comes from the tank's items [3, 4].
    EXPECT_NE(view->FindActor(4), nullptr);
    // Reading the result hands the view over, so the reader has to delete it.
    delete view;
    EXPECT_EQ(worker.Progress(), 0.0f) << "0 once the view is built";

    worker.SetProgress(0.25f);
    // A request for an unknown id is answered too, with a null view, so whoever waits for sequence
    // 3 is not left waiting.
    ASSERT_TRUE(WaitResult(worker, sequence, code));
    EXPECT_EQ(sequence, 3);
    EXPECT_EQ(code, kWorkerResult_TankOpened);
    EXPECT_EQ(worker.ReadTankResult(), nullptr) << "an id the database lacks";
    ASSERT_TRUE(WaitIdle(worker));
    EXPECT_EQ(worker.Progress(), 0.25f) << "an unknown id leaves progress alone";
    worker.Stop();
}

TEST(Worker, SyncAdvancesHandledOnly) {
    Worker worker;
    EXPECT_EQ(worker.PostSync(), 1);
    EXPECT_EQ(worker.PostSync(), 2);
    // Busy means that fewer requests are handled than posted, here 0 of 2.
    EXPECT_FALSE(worker.IsIdle());
    worker.Start();
    ASSERT_TRUE(WaitIdle(worker));
    EXPECT_EQ(worker.Handled(), 2);
    EXPECT_EQ(worker.Results().Ring().BufferedCount(), 0u) << "a sync is answered by nothing";
    worker.Stop();
    EXPECT_TRUE(worker.HasEnded());
}

TEST(Worker, PollResultNeedsAWholeHead) {
    Worker worker;
    int32_t sequence = -1, code = -1;
    EXPECT_FALSE(worker.PollResult(sequence, code)) << "empty ring";
    // A head is two words, 8 bytes. The first write stops one byte short of that, and the second
    // completes it.
    const Bytes head = RecordBytes().Word(9).Word(3).bytes;
    worker.Results().Ring().Write(head.data(), 7);
    EXPECT_FALSE(worker.PollResult(sequence, code)) << "7 bytes";
    // A poll that took part of a head would leave the rest to be read as the start of the next
    // one.
    EXPECT_EQ(worker.Results().Ring().BufferedCount(), 7u) << "nothing read";
    worker.Results().Ring().Write(head.data() + 7, 1);
    ASSERT_TRUE(worker.PollResult(sequence, code));
    EXPECT_EQ(sequence, 9);
    EXPECT_EQ(code, 3);
}

TEST(Worker, TankResultOfTheMainThreadHasSequenceZero) {
    Worker worker;
    GameHeadlessTankView* view = new GameHeadlessTankView(JsonOf("{\"id\": 3}"));
    // Posted without a running thread and without a request. Sequence 0 marks this, since requests
    // are numbered from 1.
    worker.PostTankResult(view);
    // The head takes 8 bytes and the view's address another 8.
    EXPECT_EQ(worker.Results().Ring().BufferedCount(), 16u);
    int32_t sequence = -1, code = -1;
    ASSERT_TRUE(worker.PollResult(sequence, code));
    EXPECT_EQ(sequence, 0);
    EXPECT_EQ(code, kWorkerResult_TankOpened);
    GameTankView* read = worker.ReadTankResult();
    // Only the address travels through the pipe, so the same object comes out and now belongs to
    // the reader.
    EXPECT_EQ(read, view);
    delete read;
}

TEST(Worker, QuitBehindThreeRequestsAnswersAllThree) {
    Worker worker;
    worker.PostCachedImage("a");
    worker.PostIconThumbnail("b", "/repo/b.png");
    worker.PostAssetThumbnail("c", "/models/c.yr");
    // The quit is a request like the others and takes its turn as number 4, so the three before it
    // are answered first.
    EXPECT_EQ(worker.PostQuit(), 4);
    worker.Start();
    // Join is enough here, without Stop, because the quit already waits in the pipe and ends the
    // thread.
    worker.Join();
    EXPECT_TRUE(worker.HasEnded());
    // The quit itself is counted, which makes handled equal to posted.
    EXPECT_EQ(worker.Handled(), 4);
    // The answers stay in the results after the thread has ended and are read in the order of the
    // posts.
    for (const char* pid : {"a", "b", "c"}) {
        int32_t sequence = 0, code = 0;
        ASSERT_TRUE(worker.PollResult(sequence, code)) << pid;
        EXPECT_EQ(code, kWorkerResult_Thumbnail) << pid;
        WorkerThumbnail answer = worker.ReadThumbnailResult();
        EXPECT_EQ(Std(answer.pid), pid);
        EXPECT_FALSE(answer.texture) << "no graphics device: the failed answer";
    }
    int32_t sequence = 0, code = 0;
    EXPECT_FALSE(worker.PollResult(sequence, code));
    // Sequence 0 tells the caller that nothing was posted, and the count below stays at 4.
    EXPECT_EQ(worker.PostSync(), 0) << "posts after the end do nothing";
    EXPECT_EQ(worker.Posted(), 4);
    // Joining again after the thread has been joined returns 0 at once.
    EXPECT_EQ(worker.Join(), 0u);
}

TEST(Worker, PostsNeverWaitAndKeepTheirOrder) {
    // Records larger than the ring, and more of them than fit, before the thread runs.
    Worker worker;
    std::vector<std::string> pids;
    for (int i = 0; i < 4; ++i)
        pids.push_back(std::string(6000, char('a' + i)));
    pids.push_back(std::string(20000, 'z'));   // never fits the 16 KiB ring at once
    // Its record has only 8 + 4 + 5 = 17 bytes and would fit the room left in the ring. It still
    // has to queue, because passing the earlier records would break the order.
    pids.push_back("small");
    for (const std::string& pid : pids)
        worker.PostCachedImage(StringView(String(pid.data(), uint32_t(pid.size()))));
    // A record of 6000 letters takes 6012 bytes. Two make 12024, while a third would need 18036 of
    // the ring's 16384.
    EXPECT_EQ(worker.Requests().Ring().BufferedCount(), 2u * (8 + 4 + 6000)) << "two fit";
    EXPECT_EQ(worker.QueuedCount(), 4u) << "the rest wait in the queue, behind them";
    worker.Start();
    // Each answer brings its whole pid back, so the comparison checks the order and also that no
    // text was cut or mixed up on the way, the one of 20000 letters included.
    for (size_t i = 0; i < pids.size(); ++i) {
        int32_t sequence = 0, code = 0;
        ASSERT_TRUE(WaitResult(worker, sequence, code)) << i;
        EXPECT_EQ(sequence, int32_t(i + 1));
        EXPECT_EQ(Std(worker.ReadThumbnailResult().pid), pids[i]) << i;
    }
    worker.Stop();
}

TEST(Worker, ALockFailureEndsTheThreadAndPostsDoNothing) {
    struct Device : SharedObj {};
    Worker worker;
    Game game;
    game.tankDb.SetDocument(JsonOf("[{\"id\": 1}]"));
    worker.SetGame(&game);
    // The temporary SharedRef ends with this statement, so from here on the device lives only
    // through the reference that SetDevice takes.
    worker.SetDevice(SharedRef(new Device).Get());
    worker.PostOpenTank(1);   // carries a copy, released when the pipe is drained
    worker.PostSync();
    worker.Start();            // no device operations are registered: the lock fails
    // The thread ends by itself, without a quit. The loop is bounded, so a thread that does not
    // end fails the assertion below.
    for (int i = 0; i < 500 && !worker.HasEnded(); ++i)
        SleepMs(2);
    ASSERT_TRUE(worker.HasEnded());
    EXPECT_EQ(worker.Handled(), 0) << "nothing is handled";
    EXPECT_EQ(worker.PostQuit(), 0) << "the quit does nothing either";
    worker.Stop();             // joins at once and releases the copy
    // Stop drains the pipe although neither request was handled.
    EXPECT_EQ(worker.Requests().Ring().BufferedCount(), 0u);
    worker.SetDevice(nullptr);
}

TEST(Worker, ResultsLeftAtShutdownAreReleased) {
    Game game;
    GameHeadlessPresentation presentation;
    game.presentation = &presentation;
    game.tankDb.SetDocument(JsonOf("[{\"id\": 5, \"items\": [1]}]"));
    {
        // The worker is declared after the game and the presentation and in an inner scope, so
        // both outlive the thread that uses them.
        Worker worker;
        worker.SetGame(&game);
        worker.PostOpenTank(5);
        worker.PostOpenTank(5);
        worker.PostTankResult(new GameHeadlessTankView(JsonOf("{\"id\": 6}")));
        worker.Start();
        // Waiting for idle makes sure that both requests have become views, so the destructor
        // finds results and not open requests.
        ASSERT_TRUE(WaitIdle(worker));
    }   // never polled: the destructor stops the thread and deletes the three views (leak check)
    Worker unstarted;
    unstarted.SetGame(&game);
    unstarted.PostOpenTank(5);   // its copy is released with the worker
}

TEST(Worker, GameMirrorsTheWorker) {
    Game game;
    Worker worker;
    game.worker = &worker;
    // The script variable is a copy made by this call. It does not follow the worker by itself, so
    // every change below needs a new update before it shows.
    game.UpdateScriptVariables();
    EXPECT_FALSE(game.workerbusy.ToBool());
    worker.PostSync();
    game.UpdateScriptVariables();
    EXPECT_TRUE(game.workerbusy.ToBool()) << "posted 1, handled 0";
    worker.Start();
    ASSERT_TRUE(WaitIdle(worker));
    game.UpdateScriptVariables();
    EXPECT_FALSE(game.workerbusy.ToBool());
    worker.Stop();
}

TEST(Worker, ExportBuiltinPostsOnlyWhileIdle) {
    Game game;
    {
        Worker worker;
        game.worker = &worker;
        PortScope port(worker);
        EXPECT_EQ(gametest::RunGameScript(game, "return game.ExportPO()"), "1");
        EXPECT_EQ(g_awaitedRequest, 1u);
        // Taking the request out does not make the worker idle, as it is never handled. That is
        // what the second call runs into.
        EXPECT_EQ(TakeAll(worker.Requests()), RecordBytes().Word(1).Word(1).Text("").bytes);
        EXPECT_EQ(gametest::RunGameScript(game, "return game.ExportPO(\"de\")"), "<nil>") << "busy: nil";
        EXPECT_EQ(worker.Posted(), 1) << "and nothing posted";
    }
    struct Case {
        std::string language;
        bool posted;
    };
    // The accepted names use letters, digits, "_" and "-". The length limit lies between 32 and 33
    // characters, and path parts and blanks are refused.
    const std::vector<Case> cases = {
        {"de", true}, {"pt_BR-1", true}, {std::string(32, 'x'), true}, {std::string(33, 'x'), false},
        {"../de", false}, {"de/x", false}, {"de de", false}, {"d\\e", false},
    };
    for (const Case& c : cases) {
        // A new worker for each case is idle and numbers from 1, so a nil can come only from the
        // language and a success is always "1".
        Worker worker;
        game.worker = &worker;
        PortScope port(worker);
        const std::string result = gametest::RunGameScript(game, "return game.ExportPO(\"" + c.language + "\")");
        EXPECT_EQ(result, c.posted ? "1" : "<nil>") << c.language;
        EXPECT_EQ(worker.Posted(), c.posted ? 1 : 0) << c.language;
    }
    // The workers above are gone, so the game is pointed at the global one before it is used or
    // destroyed.
    game.worker = &g_worker;
}

namespace {

// A device whose release stands for a call that does not return until the display lets it.
std::atomic<bool> gReleaseStuckDevice{false};
// Always succeeds, so that the thread gets past the lock and reaches the release, where it stays.
bool LockDevice(SharedObj*) { return true; }
void UnlockStuckDevice(SharedObj*) {
    while (!gReleaseStuckDevice.load())
        SleepMs(1);
}

}  // namespace

// The end without the display waits for the worker only so long: one stuck in a call on the dead
// display is left running, not joined; one that ends within the wait is stopped as Stop does.
TEST(Worker, StopWithinLeavesAStuckThreadBehind) {
    struct Device : SharedObj {};
    // The operations are global, so the whole table is copied and put back at the end for the
    // tests that follow.
    const WorkerDeviceOps saved = g_workerDeviceOps;
    g_workerDeviceOps.lock = &LockDevice;
    g_workerDeviceOps.unlock = &UnlockStuckDevice;
    // Set before Start, so that the thread is stuck even if an earlier run of this test left the
    // flag true.
    gReleaseStuckDevice = false;
    Worker worker;
    Game game;
    worker.SetGame(&game);
    worker.SetDevice(SharedRef(new Device).Get());
    worker.Start();
    EXPECT_FALSE(worker.StopWithin(50)) << "the thread is stuck in its device's release";
    EXPECT_FALSE(worker.HasEnded());
    // Has to come before the next wait, since the thread cannot leave the release until the flag
    // is set.
    gReleaseStuckDevice = true;
    EXPECT_TRUE(worker.StopWithin(60000));
    EXPECT_TRUE(worker.HasEnded());
    EXPECT_TRUE(worker.StopWithin(0)) << "a worker that ended stops at once";
    // The device and the operations are changed only after the thread has ended, so it never runs
    // with a half-replaced set.
    worker.SetDevice(nullptr);
    g_workerDeviceOps = saved;

    Worker unstarted;
    // With no thread there is nothing to wait for, so even a wait of 0 succeeds.
    EXPECT_TRUE(unstarted.StopWithin(0));
}
