// Saves while the game runs: the autosave's moments, what a save leaves in memory, a disk that
// refuses a save, and the save folder held against a second game.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../core/FsTestSupport.h"
#include "../support/FailingReadStream.h"
#include "../support/OtherUser.h"
#include "GameTestPage.h"
#include "GameTestReset.h"
#include "core/DbResource.h"
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/HostFile.h"
#include "core/HostServices.h"
#include "core/Resource.h"
#include "core/ResourceFinder.h"
#include "core/Stream.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameHeadless.h"
#include "game/GameHeadlessPlatform.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GameDb.h"
#include "gamedb/GameSaveSet.h"

using fstest::ReadHostText;
using fstest::WriteHostText;

namespace {

// A stream that takes at most `room` bytes and then no more, as a disk that fills up.
class FillingStream : public Stream {
public:
    FillingStream(SharedRef inner, uint32_t room) : inner(std::move(inner)), room(room) {}
    uint32_t Read(void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) override {
        const uint32_t n = std::min(count, elementSize ? room / elementSize : 0);
        const uint32_t put = n ? inner.As<Stream>()->Write(source, elementSize, n, advance) : 0;
        room -= put * elementSize;
        return put;
    }
    uint32_t Tell() override { return inner.As<Stream>()->Tell(); }
    uint32_t Seek(int32_t offset, uint32_t origin) override { return inner.As<Stream>()->Seek(offset, origin); }

private:
    SharedRef inner;
    uint32_t room;
};

// A stream that writes through but reports at its close that the disk did not keep it.
class UnflushedStream : public Stream {
public:
    explicit UnflushedStream(SharedRef inner) : inner(std::move(inner)) {}
    uint32_t Read(void*, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t Write(const void* source, uint32_t elementSize, uint32_t count, bool advance) override {
        return inner.As<Stream>()->Write(source, elementSize, count, advance);
    }
    uint32_t Tell() override { return inner.As<Stream>()->Tell(); }
    uint32_t Seek(int32_t offset, uint32_t origin) override { return inner.As<Stream>()->Seek(offset, origin); }
    bool Close() override {
        inner.As<Stream>()->Close();
        return false;
    }

private:
    SharedRef inner;
};

// How the save folder fails while `failing` is set; kUnflushedRename moves the file but reports that
// the folder's flush failed.
enum class Fault { kRefuseNewFiles, kFullAfter0, kFullAfter100, kRefuseRename, kFailedFlush, kUnflushedRename };

// A host tree whose writes fail as a full disk or a read-only folder would, while told to: every
// file, or only the one named by `only` (with its temporary and set aside forms). A file named in
// `held` is held by another program: no rename onto it or from its temporary goes through. A file
// named in `closed` (its exact name, a temporary's with ".tmp") is held so that it cannot even be
// opened, as a program that opened it without sharing holds it on Windows: it still exists, but no
// open, rename or removal of it goes through. With `dieAfter` at 0 or more it stops as a killed game
// would after that many writes (opens for writing, renames and removals): nothing more reaches the
// disk. Reading, a file named in `refused` cannot be opened for that reason; one named in
// `readsLeft` opens that many times more and then no more, as when another program takes it a moment
// later, and one named in `busyFor` is refused that many more times and then opens again; one named
// in `failingReads` opens but its reads fail part way for that reason; one named in `goneFor` looks
// missing for that many more openings to read (its stat too), as one that another program replaces by
// removing it and writing it anew. `readOpens` counts the openings to read of each name.
class FailingTree : public FsHostTree {
public:
    explicit FailingTree(String base) : FsHostTree(std::move(base)) {}
    bool Exists(String path) override { return !Gone(path) && FsHostTree::Exists(std::move(path)); }
    FileInfo GetInfo(String path) override { return Gone(path) ? FileInfo{} : FsHostTree::GetInfo(std::move(path)); }
    SharedRef Open(String path, uint32_t mode) override {
        if (Closed(path)) {
            SetHostFileError(HostFileFault::kHeld, "The file is in use by another process");
            return SharedRef();
        }
        if (!(mode & kOpenFlagWrite)) {
            const std::string name = Name(path);
            ++readOpens[name];
            const auto gone = goneFor.find(name);
            if (gone != goneFor.end() && gone->second > 0) {
                --gone->second;
                SetHostFileError(HostFileFault::kMissing, "No such file or directory");
                return SharedRef();
            }
            const auto refusal = refused.find(name);
            if (refusal != refused.end()) {
                SetHostFileError(refusal->second, "refused by the test");
                return SharedRef();
            }
            const auto busy = busyFor.find(name);
            if (busy != busyFor.end() && busy->second > 0) {
                --busy->second;
                SetHostFileError(HostFileFault::kHeld, "The file is in use by another process");
                return SharedRef();
            }
            const auto left = readsLeft.find(name);
            if (left != readsLeft.end() && left->second-- <= 0) {
                SetHostFileError(HostFileFault::kHeld, "The file is in use by another process");
                return SharedRef();
            }
            const auto failing = failingReads.find(name);
            SharedRef file = FsHostTree::Open(std::move(path), mode);
            if (file && failing != failingReads.end())
                return SharedRef(new FailingReadStream(std::move(file), failing->second));
            return file;
        }
        if (Dead())
            return SharedRef();
        if (!Applies(path))
            return FsHostTree::Open(std::move(path), mode);
        switch (fault) {
        case Fault::kRefuseNewFiles: return SharedRef();
        case Fault::kFullAfter0: return SharedRef(new FillingStream(FsHostTree::Open(std::move(path), mode), 0));
        case Fault::kFullAfter100: return SharedRef(new FillingStream(FsHostTree::Open(std::move(path), mode), 100));
        case Fault::kFailedFlush: return SharedRef(new UnflushedStream(FsHostTree::Open(std::move(path), mode)));
        case Fault::kRefuseRename:
        case Fault::kUnflushedRename: break;
        }
        return FsHostTree::Open(std::move(path), mode);
    }
    bool Rename(String from, String to) override {
        ++renames;
        if (Closed(from) || Closed(to) || Dead() || (fault == Fault::kRefuseRename && (Applies(from) || Applies(to))))
            return false;
        if (held.count(NameOf(from)) || held.count(NameOf(to))) {
            if (++refusedRenames == letGoAfter)
                held.clear();
            return false;
        }
        const bool unflushed = fault == Fault::kUnflushedRename && (Applies(from) || Applies(to));
        return FsHostTree::Rename(std::move(from), std::move(to)) && !unflushed;
    }
    bool Remove(String path) override {
        if (Closed(path) || Dead())
            return false;
        return FsHostTree::Remove(std::move(path));
    }
    bool failing = false;
    Fault fault = Fault::kRefuseNewFiles;
    std::string only;   // the one file that fails; empty: all of them
    std::set<std::string> held;
    std::set<std::string> closed;
    std::map<std::string, HostFileFault> refused;
    std::map<std::string, int> readsLeft;
    std::map<std::string, int> busyFor;   // the next openings to read refused, as held a moment
    std::map<std::string, HostFileFault> failingReads;
    std::map<std::string, int> goneFor;
    std::map<std::string, int> readOpens;
    int renames = 0;
    int refusedRenames = 0;
    int letGoAfter = -1;   // the held files are let go after this many refused renames (-1: never)
    int dieAfter = -1;
    int writes = 0;

private:
    // The save file a path stands for: its name without a temporary's or set aside file's suffix.
    static std::string NameOf(const String& path) {
        std::string name(path.CStr(), path.Length());
        name = name.substr(name.rfind('/') + 1);
        for (const char* suffix : {".tmp", ".old"})
            if (name.size() > 4 && name.compare(name.size() - 4, 4, suffix) == 0)
                name.resize(name.size() - 4);
        return name;
    }
    static std::string Name(const String& path) {
        const std::string name(path.CStr(), path.Length());
        return name.substr(name.rfind('/') + 1);
    }
    bool Closed(const String& path) const { return closed.count(Name(path)) != 0; }
    bool Gone(const String& path) const {
        const auto gone = goneFor.find(Name(path));
        return gone != goneFor.end() && gone->second > 0;
    }
    bool Applies(const String& path) const {
        if (!failing)
            return false;
        return only.empty() || NameOf(path) == only;
    }
    bool Dead() {
        if (dieAfter < 0)
            return false;
        return writes++ >= dieAfter;
    }
};

int64_t gNow = 0;   // the host counter the tests set, in milliseconds

const char* const kFiles[] = {"profiles.json", "inventory.json", "tanks.json", "histories.json"};
// What a slot folder holds after a save: the four files and nothing else.
const std::vector<std::string> kOnlyTheSave = {"histories.json", "inventory.json", "profiles.json", "tanks.json"};
const char* const kFaultNames[] = {"refused", "full after 0", "full after 100", "refused rename", "failed flush",
                                   "unflushed rename"};

// "/saves" over a failing host tree and "/repo" with game.ini over two temporary folders, slot 1
// holding a profile, three items (ids 30, 10, 20) and a tank with a history, loaded into the
// process-wide game; the host counter is the test's. Everything is put back at the end.
struct SaveFixture {
    fstest::TempFolder saves;
    fstest::TempFolder repo;
    SharedRef root{new FsMountTable};
    FailingTree* tree = new FailingTree(String(saves.Path().c_str()));
    Game& game = GameInstance();
    Worker worker;

    explicit SaveFixture(const std::string& ini = "[game]\nautosave_seconds = 60\n") {
        root.As<FsSystem>()->Mount("saves", SharedRef(tree), "");
        root.As<FsSystem>()->Mount("repo", SharedRef(new FsHostTree(String(repo.Path().c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        RegisterResourceFinder("UiScriptResource", &TestPage::FindOrCreate);
        gNow = 0;
        SetPerfCounterSource([] { return gNow; }, 1000);
        static const uint32_t kNoWaits[] = {0, 0, 0};   // a held file here stays held: no need to wait
        SetGameSaveWaits(kNoWaits, 3);
        WriteHostText(repo / "config/game.ini", ini);
        WriteHostText(repo / "lang/en.json", "{}");
        WriteHostText(saves / "1/profiles.json", "[{\"username\": \"ann\", \"xp\": 1, \"settings\": {}}]");
        WriteHostText(saves / "1/inventory.json",
                      "[{\"id\": 30, \"pid\": \"c\"}, {\"id\": 10, \"pid\": \"a\"}, {\"id\": 20, \"pid\": \"b\"}]");
        WriteHostText(saves / "1/tanks.json", "[{\"id\": 7, \"items\": [], \"history\": {\"days\": [1, 2]}}]");
        game.worker = &worker;
        game.configuration = TxInifileResource::FindOrCreate(String("/repo/config/game.ini"), kResource_Create | kResource_Find);
        game.configuration.As<Resource>()->Load();
        GameSetNumber(game.activeprofileslot, 1.0);
        game.LoadProfile(false);
    }
    ~SaveFixture() {
        ResetTestGame(game);
        SetPerfCounterSource(nullptr, 0);
        SetGameSaveWaits(nullptr, 0);
        SetCurrentFsSystem(nullptr);
    }
    std::string File(const char* name) const { return ReadHostText(saves / (std::string("1/") + name)); }
    // The profile's "xp" as the file has it (-1 when the file has none).
    int32_t SavedXp() const {
        const std::string text = File("profiles.json");
        const size_t at = text.find("\"xp\": ");
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
    }
    void SetXp(int32_t xp) { game.CurrentProfile()->AddMember("xp")->SetInt(xp); }
    void Frame(int64_t atMs) {
        gNow = atMs;
        game.Update(0.016);
    }
    void Page(const char* path) { game.uipage.SetPath(String(path), kResource_Create | kResource_Find); }
};

// The new-game templates of the kind "easy": a nameless profile, the inventory given and one empty tank.
void WriteNewGame(const SaveFixture& f, const char* inventory = "[]") {
    WriteHostText(f.repo / "db/newgame-easy/profiles.json", "[{\"username\": \"\", \"xp\": 0}]");
    WriteHostText(f.repo / "db/newgame-easy/inventory.json", inventory);
    WriteHostText(f.repo / "db/newgame-easy/tanks.json", "[{\"id\": 1, \"items\": []}]");
}

// The names in the slot folder, sorted.
std::vector<std::string> SlotFolderNames(const SaveFixture& f) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(f.saves / "1")))
        names.push_back(entry.path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The period of real time comes from game.ini, 300 s when it gives none that can be used; a save
// comes once a period has passed since the last save or the load, whatever the page or the pause.
TEST(GameAutosave, ComesOncePerPeriodOfRealTime) {
    struct Case {
        const char* ini;
        int64_t periodMs;
    };
    const Case cases[] = {
        {"[game]\nautosave_seconds = 60\n", 60000},
        {"[game]\n", 300000},
        {"[game]\nautosave_seconds = 0\n", 300000},
        {"[game]\nautosave_seconds = soon\n", 300000},
    };
    for (const Case& c : cases) {
        SaveFixture f(c.ini);
        GameSetNumber(f.game.fforward, 0.0);   // paused: the time counts all the same
        f.SetXp(2);
        f.Frame(0);
        f.Frame(c.periodMs - 1);
        EXPECT_EQ(f.SavedXp(), 1) << c.ini << "not yet";
        f.Frame(c.periodMs);
        EXPECT_EQ(f.SavedXp(), 2) << c.ini << "one period after the load";
        f.SetXp(3);
        f.Frame(2 * c.periodMs - 1);
        EXPECT_EQ(f.SavedXp(), 2) << c.ini << "the period starts again at the save";
        f.Frame(2 * c.periodMs + 5);
        EXPECT_EQ(f.SavedXp(), 3) << c.ini;
        GameSetNumber(f.game.fforward, 1.0);
    }
}

// Leaving the tank (or the editor) for a menu page saves at once; moving between menu pages, or
// from a menu back to play, does not.
TEST(GameAutosave, ComesOnLeavingPlayForAMenu) {
    SaveFixture f;
    f.Page("/repo/ui/start.ui");
    f.Frame(0);
    f.Page("/repo/ui/tank.ui");
    f.SetXp(2);
    f.Frame(10);
    EXPECT_EQ(f.SavedXp(), 1) << "from a menu into play";
    f.Page("/repo/ui/editor.ui");
    f.Frame(20);
    EXPECT_EQ(f.SavedXp(), 1) << "from the tank to the editor";
    f.Page("/repo/ui/start.ui");
    f.Frame(30);
    EXPECT_EQ(f.SavedXp(), 2) << "from play to the start page";
    f.SetXp(3);
    f.Page("/repo/ui/settings.ui");
    f.Frame(40);
    EXPECT_EQ(f.SavedXp(), 2) << "from a menu to a menu";
    f.Page("/repo/ui/tank.ui");
    f.Frame(50);
    f.Page("/repo/ui/settings.ui");
    f.Frame(60);
    EXPECT_EQ(f.SavedXp(), 3);
}

// A save in the middle of play changes nothing the game goes on with: the inventory keeps its
// order and every id is found where it lies, the tanks keep their histories, so a second save
// writes the same histories as the first. The last tank is stored as shutdown stores it.
TEST(GameAutosave, LeavesTheGameAsItWas) {
    SaveFixture f;
    for (int round = 0; round < 2; ++round) {
        f.game.Autosave();
        EXPECT_EQ(f.File("histories.json"), "[ { \"id\": 7, \"sim\": { \"days\": [ 1, 2 ] } } ]") << round;
        EXPECT_EQ(f.File("tanks.json").find("history"), std::string::npos) << round;
        const std::string inventory = f.File("inventory.json");
        EXPECT_LT(inventory.find("10"), inventory.find("20")) << "sorted in the file";
        EXPECT_LT(inventory.find("20"), inventory.find("30"));
        int32_t id = 0;
        ASSERT_TRUE(JsonValue::GetInt(f.game.inventoryDb.ItemAt(0)->Find("id"), id));
        EXPECT_EQ(id, 30) << "not sorted in memory";
        for (int32_t want : {10, 20, 30}) {
            ASSERT_TRUE(JsonValue::GetInt(f.game.inventoryDb.Find(uint32_t(want))->Find("id"), id));
            EXPECT_EQ(id, want);
        }
        EXPECT_NE(f.game.tankDb.Find(7)->Find("history"), nullptr);
        EXPECT_NE(f.File("profiles.json").find("\"last_tankid\": 0"), std::string::npos);
    }
}

// A full disk or a folder that refuses files: every file keeps what the last save wrote, no
// temporary file is left (but the new copies of a save whose renames were refused, which wait for the
// next save), each file that could not be written is named in the log and nothing says the game was
// saved; the game goes on, and the next save that can be written is.
TEST(GameAutosave, AFailingDiskKeepsTheLastSaveAndSaysWhichFile) {
    const Fault faults[] = {Fault::kRefuseNewFiles, Fault::kFullAfter0, Fault::kFullAfter100, Fault::kRefuseRename,
                            Fault::kFailedFlush};
    for (Fault fault : faults) {
        SaveFixture f;
        f.game.Autosave();
        std::vector<std::string> before;
        for (const char* name : kFiles)
            before.push_back(f.File(name));
        f.tree->fault = fault;
        f.tree->failing = true;
        f.SetXp(2);
        fstest::LogCapture log;
        f.Frame(60000);
        f.Frame(60016);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(f.File(kFiles[i]), before[i]) << int(fault) << " " << kFiles[i];
            const std::string left = f.File((std::string(kFiles[i]) + ".tmp").c_str());
            EXPECT_EQ(left == "<missing>", fault != Fault::kRefuseRename) << int(fault) << " " << kFiles[i] << " left " << left;
            if (fault == Fault::kFullAfter100 && before[i].size() <= 100)
                continue;   // small enough to fit
            const std::string named = std::string("Could not write /saves/1/") + kFiles[i];
            const std::vector<std::string> lines = log.Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(named, 0) == 0; }))
                << int(fault) << " " << named;
        }
        for (const std::string& line : log.Lines())
            EXPECT_EQ(line.find("Saved the game"), std::string::npos) << int(fault) << " " << line;

        f.tree->failing = false;
        fstest::LogCapture after;
        f.Frame(120016);
        EXPECT_EQ(f.SavedXp(), 2) << int(fault);
        EXPECT_EQ(f.File("histories.json"), before[3]) << int(fault) << " the histories were kept";
        const std::vector<std::string> lines = after.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Saved the game in /saves/1/"), lines.end()) << int(fault);
        EXPECT_EQ(SlotFolderNames(f), kOnlyTheSave) << int(fault);
    }
}

// A second game on a save folder that a game holds does not start and says why; once the folder
// is let go, a game starts on it.
TEST(GameAutosave, ASecondGameDoesNotStartOnAHeldSaveFolder) {
    fstest::TempFolder repo;
    fstest::TempFolder saves;
    const std::string folder = saves / "deeper/org.test";
    bool elsewhere = false;
    WriteHostText(folder + "/keep", "");
    HostFileLock* other = LockHostFile((folder + "/game.lock").c_str(), elsewhere);
    ASSERT_NE(other, nullptr);
    GameHeadlessRun run;
    run.repo = String(repo.Path().c_str());
    run.saves = String(folder.c_str());
    run.frames = 2;
    {
        fstest::LogCapture log;
        EXPECT_FALSE(GameHeadless::RunFrames(run));
        const std::vector<std::string> lines = log.Lines();
        // The folder as the player's system writes it: "C:\...\deeper\org.test" on Windows.
        std::string shown = folder;
#ifdef _WIN32
        std::replace(shown.begin(), shown.end(), '/', '\\');
#endif
        const std::string said = "Another game is running on the save folder " + shown + ": this one does not start.";
        EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end());
        EXPECT_EQ(GetCurrentFsSystem().Get(), nullptr) << "nothing was started";
    }
    UnlockHostFile(other);
    EXPECT_TRUE(GameHeadless::RunFrames(run));
    other = LockHostFile((folder + "/game.lock").c_str(), elsewhere);
    EXPECT_NE(other, nullptr) << "the game let the folder go at shutdown";
    UnlockHostFile(other);

    // A save folder that does not exist yet is made, with the folders above it.
    run.saves = String((saves / "new/one").c_str());
    EXPECT_TRUE(GameHeadless::RunFrames(run));
    EXPECT_TRUE(HostFileExists((saves / "new/one/game.lock").c_str()));
}

namespace {

// The four save files as they lie in the slot folder.
std::vector<std::string> SaveFiles(const SaveFixture& f) {
    std::vector<std::string> files;
    for (const char* name : kFiles)
        files.push_back(f.File(name));
    return files;
}

void PutSaveFiles(const SaveFixture& f, const std::vector<std::string>& files) {
    for (size_t i = 0; i < 4; ++i)
        WriteHostText(f.saves / (std::string("1/") + kFiles[i]), files[i]);
}

// No temporary, set aside file or journal is left: the folder holds the save and nothing else.
void ExpectNothingLeftOver(const SaveFixture& f, const std::string& context) {
    EXPECT_EQ(SlotFolderNames(f), kOnlyTheSave) << context;
}

// Changes money, experience, the items and the tank together, as buying an item for the tank does.
void BuyAnItem(SaveFixture& f) {
    f.SetXp(2);
    f.game.CurrentProfile()->SetIntAt("balance", 75);
    const int32_t id = f.game.NewItemId();
    JsonValue item;
    item.SetObject();
    item.SetIntAt("id", id);
    item.SetStringAt("pid", String("d"));
    item.SetStringAt("location", String("tank"));
    item.SetIntAt("tank", 7);
    f.game.inventoryDb.AddItem(item);
    f.game.tankDb.Find(7)->GetMutable("items")->AppendInt(id);
    f.game.tankDb.Find(7)->GetMutable("history.days")->AppendInt(3);
}

// The four files before and after the save of a bought item.
struct TwoSaves {
    std::vector<std::string> before;
    std::vector<std::string> after;
};

// Saves, buys an item and saves again to learn what that save writes, then puts the files of the save
// before it back: the next save is the one a test lets fail.
TwoSaves PrepareTheBoughtItemsSave(SaveFixture& f) {
    TwoSaves saves;
    f.game.Autosave();
    saves.before = SaveFiles(f);
    BuyAnItem(f);
    EXPECT_TRUE(f.game.SaveProfile());
    saves.after = SaveFiles(f);
    PutSaveFiles(f, saves.before);
    return saves;
}

// The game as loaded holds the save that BuyAnItem made (or a later one), in all of its four files
// (true), or the one before it in all of them (false); anything else fails the test.
bool LoadedTheBoughtItem(SaveFixture& f, const std::string& context) {
    if (!f.game.CurrentProfile()) {
        ADD_FAILURE() << context << ": nothing is loaded";
        return false;
    }
    int32_t xp = 0;
    EXPECT_TRUE(JsonValue::GetInt(f.game.CurrentProfile()->Find("xp"), xp)) << context;
    const bool bought = xp >= 2;
    EXPECT_EQ(f.game.inventoryDb.Count(), bought ? 4u : 3u) << context << ": the inventory";
    const JsonValue* tank = f.game.tankDb.Find(7);
    EXPECT_EQ(tank->Get("items")->ElementCount(), bought ? 1u : 0u) << context << ": the tank";
    EXPECT_EQ(tank->Get("history.days")->ElementCount(), bought ? 3u : 2u) << context << ": the history";
    return bought;
}

// The game started again on the folder: its databases loaded afresh, as after a crash.
void Restart(SaveFixture& f) {
    f.game.tankDb.Reset();
    f.game.inventoryDb.Reset();
    f.game.profileDb.Reset();
    f.game.LoadProfile(false);
}

// Nothing of the save is in the game: no profile, no item, no tank.
testing::AssertionResult LoadedNothing(const SaveFixture& f) {
    const size_t profiles = f.game.profileDb.Count(), items = f.game.inventoryDb.Count(),
                 tanks = f.game.tankDb.Count();
    if (profiles == 0 && items == 0 && tanks == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << profiles << " profiles, " << items << " items and " << tanks
                                       << " tanks loaded";
}

// The start loaded nothing, told the player in one box and stays at the start page.
void ExpectToldAndNothingLoaded(const SaveFixture& f, const GameHeadlessPlatform& platform,
                                const std::string& box) {
    EXPECT_TRUE(LoadedNothing(f));
    ASSERT_EQ(platform.Warnings().Count(), 1u);
    EXPECT_EQ(std::string(platform.Warnings()[0].CStr()), box);
    EXPECT_STREQ(f.game.uipage.Get()->Name().CStr(), "/repo/ui/start.ui");
}

}  // namespace

// One file failing to be written in any way keeps every file of the folder as the last save left it,
// names that file, and the next save writes all four. (Renames refused once the files are written
// are the held files' test below.)
TEST(GameAutosave, OneFailingFileKeepsAllFourFromTheLastSave) {
    const Fault faults[] = {Fault::kRefuseNewFiles, Fault::kFullAfter0, Fault::kFullAfter100, Fault::kFailedFlush};
    for (const char* failing : kFiles) {
        for (Fault fault : faults) {
            const std::string context = std::string(failing) + ", " + kFaultNames[int(fault)];
            SaveFixture f;
            f.game.Autosave();
            const std::vector<std::string> before = SaveFiles(f);
            if (fault == Fault::kFullAfter100 && f.File(failing).size() <= 100)
                continue;   // it fits
            f.tree->fault = fault;
            f.tree->only = failing;
            f.tree->failing = true;
            BuyAnItem(f);
            {
                fstest::LogCapture log;
                EXPECT_FALSE(f.game.SaveProfile()) << context;
                EXPECT_EQ(SaveFiles(f), before) << context;
                ExpectNothingLeftOver(f, context);
                const std::vector<std::string> lines = log.Lines();
                // The file written first, the one that failed: its temporary.
                const std::string named = std::string("Could not write /saves/1/") + failing + ".tmp: ";
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(named, 0) == 0; }))
                    << context;
            }
            f.tree->failing = false;
            EXPECT_TRUE(f.game.SaveProfile()) << context;
            const std::vector<std::string> after = SaveFiles(f);
            for (size_t i = 0; i < 3; ++i)   // the history did not change
                EXPECT_NE(after[i], before[i]) << context << " " << kFiles[i];
            ExpectNothingLeftOver(f, context);
        }
    }
}

// A game killed at any write of a save (each temporary, the journal, each rename, the journal's
// removal), and the next start killed at any write of its own recovery, leaves, once a start has run
// whole, the four files of one save: the one before or the one being made, never a mix; the ids are
// unique and below the id counter.
TEST(GameAutosave, AKillInsideASaveLeavesOneWholeSave) {
    int completed = 0;
    for (int kill = 0; completed < 2; ++kill) {
        ASSERT_LT(kill, 40) << "a save never completed";
        for (int recoveryKill = 0;; ++recoveryKill) {
            ASSERT_LT(recoveryKill, 40) << "a recovery never completed";
            const std::string context = "killed after " + std::to_string(kill) + " writes, the recovery after " +
                                        std::to_string(recoveryKill);
            SaveFixture f;
            const TwoSaves saves = PrepareTheBoughtItemsSave(f);
            const std::vector<std::string>& before = saves.before;
            const std::vector<std::string>& after = saves.after;

            f.tree->dieAfter = kill;
            const bool saved = f.game.SaveProfile();
            const int writes = f.tree->writes;
            f.tree->dieAfter = recoveryKill;
            f.tree->writes = 0;
            Restart(f);
            const int recoveryWrites = f.tree->writes;
            f.tree->dieAfter = -1;
            Restart(f);
            const std::vector<std::string> now = SaveFiles(f);
            EXPECT_TRUE(now == before || now == after) << context;
            if (saved) {
                EXPECT_EQ(now, after) << context;
            }
            LoadedTheBoughtItem(f, context);
            const int32_t items = int32_t(f.game.inventoryDb.Count());
            int32_t counter = 0;
            if (!JsonValue::GetInt(f.game.CurrentProfile()->Find("idcounter"), counter))
                counter = 10000;   // where the ids start without a counter
            for (int32_t i = 0; i < items; ++i) {
                int32_t id = 0;
                ASSERT_TRUE(JsonValue::GetInt(f.game.inventoryDb.ItemAt(i)->Find("id"), id));
                EXPECT_LT(id, counter) << context;
                EXPECT_EQ(f.game.inventoryDb.Find(uint32_t(id)), f.game.inventoryDb.ItemAt(i))
                    << "id " << id << " repeats, " << context;
            }
            // The next save goes through and leaves nothing behind.
            EXPECT_TRUE(f.game.SaveProfile()) << context;
            ExpectNothingLeftOver(f, context);
            if (recoveryWrites <= recoveryKill) {
                if (saved && writes <= kill)
                    ++completed;   // the kill came after the save: it stands whole
                break;   // the recovery ran whole
            }
        }
    }
}

// A set of one file is one rename, the temporary straight over the file: a kill at any write leaves
// the file whole, the old one or the new one, never missing.
TEST(GameAutosave, AKillInsideASaveOfOneFileLeavesItWhole) {
    bool completed = false;
    for (int kill = 0; !completed; ++kill) {
        ASSERT_LT(kill, 10) << "the save never completed";
        SaveFixture f;
        f.game.Autosave();
        const std::string before = f.File("inventory.json");
        BuyAnItem(f);
        f.game.inventoryDb.Save();
        const std::string after = f.File("inventory.json");
        ASSERT_NE(after, before);
        WriteHostText(f.saves / "1/inventory.json", before);

        f.tree->dieAfter = kill;
        f.game.inventoryDb.Save();
        completed = f.tree->writes <= kill;
        f.tree->dieAfter = -1;
        const std::string now = f.File("inventory.json");
        EXPECT_TRUE(now == before || now == after) << "killed after " << kill << " writes: " << now.substr(0, 40);
        if (completed) {
            EXPECT_EQ(now, after);
            ExpectNothingLeftOver(f, "the whole save");
        }
    }
}

// Files another program holds while a save puts them in place, for a moment or for longer, any one or
// two of the four: the game plays on and names each file that waits; while they stay held a later
// save is refused and changes nothing; the next start with nothing held finds the four files of the
// save being made, and the next save leaves the folder holding the four files and nothing else. Held
// only a moment, the save goes through at once.
TEST(GameAutosave, HeldFilesLeaveOneWholeSaveForTheNextStart) {
    for (size_t a = 0; a < 4; ++a) {
        for (size_t b = a; b < 4; ++b) {
            for (bool moment : {false, true}) {
                const std::string context = std::string(kFiles[a]) + " and " + kFiles[b] + (moment ? " a moment" : "");
                SaveFixture f;
                const std::vector<std::string> after = PrepareTheBoughtItemsSave(f).after;

                f.tree->held = {kFiles[a], kFiles[b]};
                f.tree->letGoAfter = moment ? 1 : -1;
                if (moment) {
                    EXPECT_TRUE(f.game.SaveProfile()) << context;
                    EXPECT_EQ(SaveFiles(f), after) << context;
                    ExpectNothingLeftOver(f, context);
                    continue;
                }
                {
                    fstest::LogCapture log;
                    EXPECT_FALSE(f.game.SaveProfile()) << context;
                    const std::vector<std::string> lines = log.Lines();
                    for (size_t i : {a, b}) {
                        const std::string named = std::string("Could not write /saves/1/") + kFiles[i] +
                                                  ": it could not replace the file as last saved";
                        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                                [&](const std::string& line) { return line.rfind(named, 0) == 0; }))
                            << context << ": " << named;
                    }
                }
                const std::vector<std::string> waiting = SaveFiles(f);
                f.SetXp(5);
                EXPECT_FALSE(f.game.SaveProfile()) << context << ": a later save while the files are held";
                EXPECT_EQ(SaveFiles(f), waiting) << context;

                f.tree->held.clear();
                Restart(f);
                EXPECT_EQ(SaveFiles(f), after) << context;
                EXPECT_TRUE(LoadedTheBoughtItem(f, context));
                EXPECT_TRUE(f.game.SaveProfile()) << context;
                ExpectNothingLeftOver(f, context);
            }
        }
    }
}

// A start whose recovery cannot put a held file in place goes on from the save that counts, reading
// that file's new copy from beside it, and says so; while the file stays held saves are refused, and
// once it is free the next save finishes the waiting one and goes through.
TEST(GameAutosave, AStartWhoseSaveWaitsForAHeldFileLoadsThatSave) {
    for (const char* heldFile : kFiles) {
        SaveFixture f;
        f.game.Autosave();
        BuyAnItem(f);
        f.tree->held = {heldFile};
        EXPECT_FALSE(f.game.SaveProfile()) << heldFile;
        {
            fstest::LogCapture log;
            Restart(f);
            const std::vector<std::string> lines = log.Lines();
            const std::string read = std::string("Profile: /saves/1/") + heldFile + " is read from /saves/1/" +
                                     heldFile + ".tmp";
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& line) { return line.rfind(read, 0) == 0; }))
                << heldFile;
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("Profile: ", 0) == 0; }),
                      1)
                << heldFile;
        }
        EXPECT_TRUE(LoadedTheBoughtItem(f, heldFile)) << "one save, not two";

        {
            fstest::LogCapture log;
            f.SetXp(3);
            EXPECT_FALSE(f.game.SaveProfile()) << heldFile;
            const std::vector<std::string> lines = log.Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.find("an earlier save in the folder waits") != std::string::npos;
            })) << heldFile;
        }
        f.tree->held.clear();
        EXPECT_TRUE(f.game.SaveProfile()) << heldFile;
        EXPECT_EQ(f.SavedXp(), 3) << heldFile;
        ExpectNothingLeftOver(f, heldFile);
        Restart(f);
        EXPECT_TRUE(LoadedTheBoughtItem(f, heldFile));
    }
}

namespace {

// Every file of the slot folder with its bytes.
std::map<std::string, std::string> FolderBytes(const SaveFixture& f) {
    std::map<std::string, std::string> files;
    for (const std::string& name : SlotFolderNames(f))
        files[name] = f.File(name.c_str());
    return files;
}

bool AnyLineStarts(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// A save of the bought item that counts but waits for "tanks.json" and "inventory.json", which another
// program holds: their new copies wait beside them with the journal; "profiles.json" and
// "histories.json" are in place.
std::vector<std::string> LeaveTheBoughtItemsSaveWaiting(SaveFixture& f) {
    const std::vector<std::string> after = PrepareTheBoughtItemsSave(f).after;
    f.tree->held = {"tanks.json", "inventory.json"};
    EXPECT_FALSE(f.game.SaveProfile());
    f.tree->held.clear();
    EXPECT_EQ(f.File("tanks.json.tmp"), after[2]);
    EXPECT_EQ(f.File("inventory.json.tmp"), after[1]);
    EXPECT_NE(f.File("save.journal"), "<missing>");
    return after;
}

// The save of the bought item: in place, or (waiting) counting but with two of its files waiting
// beside their places, as LeaveTheBoughtItemsSaveWaiting leaves it.
void SaveTheBoughtItem(SaveFixture& f, bool waiting) {
    if (waiting) {
        LeaveTheBoughtItemsSaveWaiting(f);
        return;
    }
    f.game.Autosave();
    BuyAnItem(f);
    EXPECT_TRUE(f.game.SaveProfile());
}

}  // namespace

// A file that exists but cannot be opened at a start while a save waits (the journal, a file it names
// or that file's waiting copy) is held, never missing: the start loads the one save that counts, from
// its waiting copies where the journal proves them whole, or where it cannot read that save, nothing.
// It never mixes two saves; while it cannot read, no save writes anything (not over the waiting copies
// either), and the next start with nothing held loads the save that counts.
TEST(GameAutosave, AFileThatCannotBeOpenedAtAStartNeverMixesTwoSaves) {
    struct Case {
        const char* closed;
        bool loadsTheSave;   // else nothing
    };
    const Case cases[] = {
        {"save.journal", false},      // which save counts cannot be told
        {"tanks.json", true},         // the old file; its new copy waits whole beside it
        {"tanks.json.tmp", false},    // the waiting copy itself
        {"profiles.json", false},     // the new file, in place, but it cannot be read
        {"histories.json", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closed);
        SaveFixture f;
        const std::vector<std::string> after = LeaveTheBoughtItemsSaveWaiting(f);
        const std::map<std::string, std::string> waiting = FolderBytes(f);

        f.tree->closed = {c.closed};
        {
            fstest::LogCapture log;
            Restart(f);
            const std::vector<std::string> lines = log.Lines();
            if (c.loadsTheSave) {
                EXPECT_TRUE(LoadedTheBoughtItem(f, c.closed));
                EXPECT_TRUE(
                    AnyLineStarts(lines, "Profile: /saves/1/tanks.json is read from /saves/1/tanks.json.tmp"));
            } else {
                EXPECT_TRUE(LoadedNothing(f));
                EXPECT_TRUE(AnyLineStarts(lines, std::string("Profile: nothing of /saves/1/ is loaded while /saves/1/") +
                                                     c.closed + " cannot be read"));
            }
        }
        if (!c.loadsTheSave) {
            EXPECT_EQ(FolderBytes(f), waiting) << "a start that cannot read the save changes nothing";
        }
        EXPECT_EQ(f.File("tanks.json.tmp"), after[2]) << "the waiting copy";
        const std::map<std::string, std::string> started = FolderBytes(f);
        // Neither the game's own saves nor a save of two files of the folder write anything now.
        f.game.Autosave();
        f.game.SaveProfile();
        JsonValue value;
        value.SetInt(1);
        GameSaveSet other;
        other.Add(String("/saves/1/tanks.json"), value, StringView(), false);
        other.Add(String("/saves/1/inventory.json"), value, StringView(), false);
        EXPECT_FALSE(other.Commit());
        EXPECT_EQ(FolderBytes(f), started) << "the folder as the start left it";

        f.tree->closed.clear();
        Restart(f);
        EXPECT_TRUE(LoadedTheBoughtItem(f, "nothing held"));
        EXPECT_EQ(SaveFiles(f), after) << "the waiting save is finished";
        EXPECT_TRUE(f.game.SaveProfile());
        ExpectNothingLeftOver(f, "the save after");
    }
}

namespace {
std::vector<uint32_t> gPauses;   // the waits of the saves and starts, in milliseconds
void CountPause(uint32_t ms) { gPauses.push_back(ms); }
uint32_t TakePauses() {
    const uint32_t sum = std::accumulate(gPauses.begin(), gPauses.end(), 0u);
    gPauses.clear();
    return sum;
}
}  // namespace

// However many files another program holds, a save waits one short series in all, and so do a save
// refused because an earlier one waits and a start; the game's own series is about a fifth of a second.
TEST(GameAutosave, HeldFilesCostOneSeriesOfWaitsInAll) {
    static const uint32_t kShort[] = {1, 2, 3};
    SaveFixture f;
    const std::vector<std::string> after = PrepareTheBoughtItemsSave(f).after;
    SetGameSaveWaits(kShort, 3, CountPause);
    gPauses.clear();
    f.tree->held = {kFiles[0], kFiles[1], kFiles[2], kFiles[3]};
    EXPECT_FALSE(f.game.SaveProfile());
    EXPECT_EQ(TakePauses(), 6u) << "a save with four held files";
    EXPECT_FALSE(f.game.SaveProfile());
    EXPECT_EQ(TakePauses(), 6u) << "a save refused because the one before waits";
    Restart(f);
    EXPECT_EQ(TakePauses(), 6u) << "a start";
    EXPECT_TRUE(LoadedTheBoughtItem(f, "read from the waiting copies"));
    f.tree->closed = {"profiles.json.tmp", "inventory.json.tmp", "tanks.json.tmp", "histories.json.tmp"};
    Restart(f);
    EXPECT_EQ(TakePauses(), 6u) << "a start whose copies cannot be opened";
    f.tree->closed.clear();
    f.tree->held.clear();
    Restart(f);
    EXPECT_EQ(TakePauses(), 0u) << "nothing held";
    EXPECT_EQ(SaveFiles(f), after);

    SetGameSaveWaits(nullptr, 0, CountPause);
    f.tree->held = {kFiles[2]};
    EXPECT_FALSE(f.game.SaveProfile());
    EXPECT_EQ(TakePauses(), 200u) << "the game's own series";
}

// The save touches only its own files: a set aside copy that holds anything (the player's own backup)
// stays through a save, a kill inside one and the recovery that finishes it; an empty one, an older
// build's leftover, goes. A file the save left unchanged keeps no temporary beside it either.
TEST(GameAutosave, ThePlayersOwnFilesStayThroughASaveAndARecovery) {
    SaveFixture f;
    PrepareTheBoughtItemsSave(f);
    WriteHostText(f.saves / "1/tanks.json.old", "a copy the player made");
    WriteHostText(f.saves / "1/inventory.json.old", "");
    f.tree->dieAfter = 5;   // the four temporaries and the journal are down, no file is in place
    EXPECT_FALSE(f.game.SaveProfile());
    f.tree->dieAfter = -1;
    ASSERT_NE(f.File("save.journal"), "<missing>");
    Restart(f);
    EXPECT_TRUE(LoadedTheBoughtItem(f, "recovered"));
    EXPECT_EQ(f.File("tanks.json.old"), "a copy the player made");
    EXPECT_EQ(f.File("inventory.json.old"), "<missing>");
    EXPECT_TRUE(f.game.SaveProfile());
    EXPECT_EQ(f.File("tanks.json.old"), "a copy the player made");

    // Only the profile changes: killed before any rename, the recovery finds the other three in place.
    f.SetXp(9);
    f.tree->writes = 0;
    f.tree->dieAfter = 5;
    EXPECT_FALSE(f.game.SaveProfile());
    f.tree->dieAfter = -1;
    Restart(f);
    EXPECT_EQ(f.SavedXp(), 9);
    std::vector<std::string> names = SlotFolderNames(f);
    names.erase(std::remove(names.begin(), names.end(), "tanks.json.old"), names.end());
    EXPECT_EQ(names, kOnlyTheSave) << "no temporary of an unchanged file is left";
}

// A rename that went through but whose folder flush failed is said as such and never tried again: the
// new copy is in place, the save does not claim to be on the disk, and the next start finishes it.
TEST(GameAutosave, ARenameTheDiskDidNotConfirmIsNotTriedAgain) {
    SaveFixture f;
    const std::vector<std::string> after = PrepareTheBoughtItemsSave(f).after;
    SetGameSaveWaits(nullptr, 0, CountPause);
    gPauses.clear();
    f.tree->fault = Fault::kUnflushedRename;
    f.tree->only = "tanks.json";
    f.tree->failing = true;
    f.tree->renames = 0;
    {
        fstest::LogCapture log;
        EXPECT_FALSE(f.game.SaveProfile());
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(AnyLineStarts(lines, "Could not write /saves/1/tanks.json: it took the place of the file as last "
                                         "saved, but the disk did not confirm that it keeps the change"));
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("waits beside it"), std::string::npos) << line;
    }
    EXPECT_EQ(f.tree->renames, 4) << "each file renamed once";
    EXPECT_EQ(TakePauses(), 0u);
    EXPECT_EQ(SaveFiles(f), after);
    f.tree->failing = false;
    Restart(f);
    EXPECT_TRUE(LoadedTheBoughtItem(f, "the next start"));
    ExpectNothingLeftOver(f, "finished by the start");

    // A set of one file: renamed once, in place, and not claimed.
    f.tree->failing = true;
    f.tree->renames = 0;
    f.SetXp(4);
    JsonValue value;
    value.SetInt(4);
    GameSaveSet alone;
    alone.Add(String("/saves/1/tanks.json"), value, StringView(), false);
    EXPECT_FALSE(alone.Commit());
    EXPECT_TRUE(alone.Counts());
    EXPECT_EQ(f.tree->renames, 1);
    EXPECT_EQ(f.File("tanks.json"), "4");
    EXPECT_EQ(TakePauses(), 0u);
    SetGameSaveWaits(nullptr, 0);
}

// A new game on a slot whose last save waits for a held file: while the file stays held nothing
// changes, the player is told which file of which folder is held and keeps the game in hand; once it is
// free the waiting save is finished first and the new game written and loaded. A new game the disk does
// not take brings the slot's own game back, and the player is told.
TEST(GameAutosave, ANewGameOnASlotWhoseSaveWaitsIsNeverTheOldGame) {
    SaveFixture f;
    GameHeadlessPlatform platform;
    f.game.platform = &platform;
    WriteNewGame(f);
    f.game.Autosave();
    BuyAnItem(f);
    f.tree->held = {"tanks.json"};
    EXPECT_FALSE(f.game.SaveProfile());
    const std::map<std::string, std::string> waiting = FolderBytes(f);

    EXPECT_FALSE(f.game.CreateNewGame(StringView("bea"), StringView("easy")));
    EXPECT_EQ(FolderBytes(f), waiting);
    ASSERT_EQ(platform.Warnings().Count(), 1u);
    const std::string told(platform.Warnings()[0].CStr());
    const std::string folder = f.game.PlayerPath(String("/saves/1/")).CStr();
    EXPECT_EQ(told, "The new game cannot be saved yet: another program holds the file tanks.json of the saved game "
                    "in " + folder + ". Close that program and start the new game again; the saved game is kept as "
                    "it is.");
    EXPECT_EQ(f.game.pendingProfileSlot, 0);
    EXPECT_TRUE(LoadedTheBoughtItem(f, "the player's game stays in hand"));

    f.tree->held.clear();
    EXPECT_TRUE(f.game.CreateNewGame(StringView("bea"), StringView("easy")));
    f.Frame(10);
    String name;
    ASSERT_TRUE(JsonValue::ToString(f.game.CurrentProfile()->Find("username"), name));
    EXPECT_STREQ(name.CStr(), "bea");
    EXPECT_EQ(f.game.inventoryDb.Count(), 0u);
    ExpectNothingLeftOver(f, "the new game");

    f.tree->fault = Fault::kRefuseNewFiles;
    f.tree->failing = true;
    EXPECT_FALSE(f.game.CreateNewGame(StringView("cy"), StringView("easy")));
    ASSERT_EQ(platform.Warnings().Count(), 2u);
    EXPECT_EQ(std::string(platform.Warnings()[1].CStr()),
              "The new game could not be written to " + folder + ": the disk did not take its files. The saved game "
              "there is kept as it is.");
    f.tree->failing = false;
    f.Frame(20);
    ASSERT_TRUE(JsonValue::ToString(f.game.CurrentProfile()->Find("username"), name));
    EXPECT_STREQ(name.CStr(), "bea") << "the slot's own game again";
    f.game.platform = nullptr;
}

// On Windows a file that another program keeps open without letting it be deleted cannot be renamed
// over: the save waits for it as for any held file, and goes through once it is closed.
TEST(GameAutosave, AFileKeptOpenElsewhereMakesTheSaveWait) {
#ifndef _WIN32
    GTEST_SKIP() << "a rename over an open file always goes through on POSIX";
#else
    SaveFixture f;
    f.game.Autosave();
    BuyAnItem(f);
    bool elsewhere = false;
    HostFileLock* open = LockHostFile((f.saves / "1/tanks.json").c_str(), elsewhere);
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(f.game.SaveProfile());
    EXPECT_NE(f.File("tanks.json.tmp"), "<missing>") << "the new copy waits beside it";
    Restart(f);
    EXPECT_TRUE(LoadedTheBoughtItem(f, "held open")) << "read from the waiting copy";
    // The journal held open too: which save counts cannot be read, so a start loads nothing and
    // nothing is saved over the waiting copy.
    HostFileLock* journal = LockHostFile((f.saves / "1/save.journal").c_str(), elsewhere);
    ASSERT_NE(journal, nullptr);
    const std::map<std::string, std::string> waiting = FolderBytes(f);
    Restart(f);
    EXPECT_EQ(f.game.profileDb.Count(), 0u);
    f.game.SaveProfile();
    EXPECT_EQ(FolderBytes(f), waiting);
    UnlockHostFile(journal);
    Restart(f);
    EXPECT_TRUE(LoadedTheBoughtItem(f, "the journal closed"));
    UnlockHostFile(open);
    EXPECT_TRUE(f.game.SaveProfile());
    ExpectNothingLeftOver(f, "closed");
    Restart(f);
    EXPECT_TRUE(LoadedTheBoughtItem(f, "after the save"));

    // A file opened without sharing between the start's read and its load takes nothing from the load.
    for (const char* name : kFiles) {
        f.game.tankDb.Reset();
        f.game.inventoryDb.Reset();
        f.game.profileDb.Reset();
        GameSaveFolder slot = f.game.ReadySlot();
        HostFileLock* taken = LockHostFile((f.saves / (std::string("1/") + name)).c_str(), elsewhere);
        ASSERT_NE(taken, nullptr) << name;
        f.game.LoadSlot(std::move(slot), false);
        UnlockHostFile(taken);
        EXPECT_TRUE(LoadedTheBoughtItem(f, std::string(name) + " taken after the read"));
    }
#endif
}

// A folder holding the empty leftovers of the build before (set aside files, a journal) loads as it
// is and is tidied by its next save; a set aside file that holds anything is not ours to remove.
TEST(GameAutosave, TheNextSaveTidiesAnOlderBuildsLeftovers) {
    SaveFixture f;
    for (const char* name : kFiles)
        WriteHostText(f.saves / (std::string("1/") + name + ".old"), "");
    WriteHostText(f.saves / "1/save.journal", "");
    {
        fstest::LogCapture log;
        Restart(f);
        for (const std::string& line : log.Lines())
            for (const char* said : {"Could not", "Dropped", "Finished"})
                EXPECT_NE(line.rfind(said, 0), 0u) << line;
    }
    EXPECT_EQ(f.game.inventoryDb.Count(), 3u);
    EXPECT_TRUE(f.game.SaveProfile());
    ExpectNothingLeftOver(f, "tidied");

    WriteHostText(f.saves / "1/tanks.json.old", "a copy the player made");
    EXPECT_TRUE(f.game.SaveProfile());
    EXPECT_EQ(f.File("tanks.json.old"), "a copy the player made");
}

// An older build could leave the id counter behind the items, and a tank's newer history in
// "tanks.json": the load repairs both.
TEST(GameAutosave, LoadingRepairsWhatAnOlderBuildLeft) {
    SaveFixture f;
    WriteHostText(f.saves / "1/profiles.json", "[{\"username\": \"ann\", \"idcounter\": 20, \"settings\": {}}]");
    WriteHostText(f.saves / "1/tanks.json",
                  "[{\"id\": 7, \"items\": [], \"history\": {\"days\": [1, 2, 3]}}, {\"id\": 8, \"items\": []}]");
    WriteHostText(f.saves / "1/histories.json",
                  "[{\"id\": 7, \"sim\": {\"days\": [1, 2]}}, {\"id\": 8, \"sim\": {\"days\": [5]}}]");
    ASSERT_TRUE(SetHostWriteTimeFromNow(f.saves / "1/histories.json", -60));
    {
        fstest::LogCapture log;
        Restart(f);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("id counter 20") != std::string::npos; }),
                  1);
    }
    int32_t counter = 0;
    ASSERT_TRUE(JsonValue::GetInt(f.game.CurrentProfile()->Find("idcounter"), counter));
    EXPECT_EQ(counter, 31);
    EXPECT_EQ(f.game.NewItemId(), 31);
    auto days = [&](uint32_t tank) {
        const JsonValue* history = f.game.tankDb.Find(tank)->Find("history.days");
        return history ? int(history->ElementCount()) : -1;
    };
    EXPECT_EQ(days(7), 3) << "the history of the newer file";
    EXPECT_EQ(days(8), 1) << "only the histories file has one";

    // A histories file written after the tank list holds the newer history.
    ASSERT_TRUE(SetHostWriteTimeFromNow(f.saves / "1/tanks.json", -120));
    Restart(f);
    EXPECT_EQ(days(7), 2);
    ASSERT_TRUE(f.game.SaveProfile());
    fstest::LogCapture quiet;
    Restart(f);
    for (const std::string& line : quiet.Lines())
        EXPECT_EQ(line.find("id counter"), std::string::npos) << "a counter above the items is left alone: " << line;
}

// The start reads each file of the save once, whole, and the game is loaded from those bytes: a file
// that another program takes right after that read (a backup or a synchroniser that has seen it) takes
// nothing from the load, whether the save lies in place or waits beside its files, and never makes
// the slot read as a new one.
TEST(GameAutosave, TheStartLoadsTheSaveItReadOnce) {
    for (const bool waits : {false, true}) {
        for (const char* taken : kFiles) {
            const std::string context = std::string(taken) + (waits ? ", the save waiting" : "");
            SaveFixture f;
            SaveTheBoughtItem(f, waits);
            f.tree->readOpens.clear();
            f.tree->readsLeft = {{taken, 1}, {std::string(taken) + ".tmp", 1}};
            Restart(f);
            EXPECT_TRUE(LoadedTheBoughtItem(f, context));
            for (const auto& opened : f.tree->readOpens)
                EXPECT_EQ(opened.second, 1) << context << ": " << opened.first << " read once";
            EXPECT_TRUE(f.game.SaveProfile()) << context;
            f.tree->readsLeft.clear();
            ExpectNothingLeftOver(f, context);
            Restart(f);
            EXPECT_TRUE(LoadedTheBoughtItem(f, context + ", started again"));
        }
    }
}

namespace {

// The box of a slot that cannot be read at a load: why, the file, its folder as the player's system
// writes it, and what to do.
std::string UnreadableBox(const SaveFixture& f, const std::string& start, const std::string& name,
                          const std::string& remedy) {
    const std::string folder = f.game.PlayerPath(String("/saves/1/")).CStr();
    return "The saved game cannot be read: " + start + name + " of the saved game in " + folder + remedy +
           " and start the game again; the saved game is kept as it is.";
}

}  // namespace

// A file of the save that cannot be read at a load, for any reason, loads nothing and changes nothing:
// the box says why in the game's words (the log keeps the system's), and the player is on the start
// page with no game to go on with, never a new game over the save. A read that fails part way is such
// a failure, whether of the journal, of a waiting copy or of a file in place.
TEST(GameAutosave, ASaveThatCannotBeReadSaysWhyAndLoadsNothing) {
    struct Case {
        const char* file;
        HostFileFault fault;
        bool openFails;   // else the open goes through and the read fails
        bool saveWaits;
        const char* start;
        const char* remedy;
    };
    const Case cases[] = {
        {"profiles.json", HostFileFault::kHeld, true, false, "another program holds the file ",
         ". Close that program"},
        {"inventory.json", HostFileFault::kDenied, true, false, "your user may not read the file ",
         ". Give your user the right to read it"},
        {"tanks.json", HostFileFault::kFolder, true, false, "a folder stands where the file ",
         " should be. Move that folder away"},
        {"histories.json", HostFileFault::kReadError, false, false, "the disk could not read the file ",
         ". Check the disk"},
        {"save.journal", HostFileFault::kReadError, false, true, "the disk could not read the file ",
         ". Check the disk"},
        {"tanks.json.tmp", HostFileFault::kReadError, false, true, "the disk could not read the file ",
         ". Check the disk"},
        {"profiles.json", HostFileFault::kReadError, false, true, "the disk could not read the file ",
         ". Check the disk"},   // in place and new: read to compare with the journal
        {"inventory.json.tmp", HostFileFault::kHeld, false, true, "another program holds the file ",
         ". Close that program"},   // a range of it locked by another program
        {"profiles.json", HostFileFault::kOther, true, false, "the file ",
         " cannot be read (refused by the test). Make it readable"},
    };
    for (const Case& c : cases) {
        const std::string context = std::string(c.file) + (c.saveWaits ? ", the save waiting" : "");
        SCOPED_TRACE(context);
        SaveFixture f;
        GameHeadlessPlatform platform;
        f.game.platform = &platform;
        f.Page("/repo/ui/tank.ui");
        SaveTheBoughtItem(f, c.saveWaits);
        const std::map<std::string, std::string> before = FolderBytes(f);
        if (c.openFails)
            f.tree->refused[c.file] = c.fault;
        else
            f.tree->failingReads[c.file] = c.fault;
        {
            fstest::LogCapture log;
            Restart(f);
            ExpectToldAndNothingLoaded(f, platform, UnreadableBox(f, c.start, c.file, c.remedy));
            const std::vector<std::string> lines = log.Lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find(std::string(c.file) + " cannot be read (") != std::string::npos;
            })) << "the log keeps the system's words";
        }
        f.game.Autosave();
        EXPECT_TRUE(f.game.SaveProfile()) << "nothing to save";
        EXPECT_EQ(FolderBytes(f), before) << "nothing of the save was written";

        f.tree->refused.clear();
        f.tree->failingReads.clear();
        Restart(f);
        EXPECT_TRUE(LoadedTheBoughtItem(f, context + ", readable again"));
        f.game.platform = nullptr;
    }
}

namespace {

// The box of a save with a damaged or missing file: the file, its folder as the player's system writes
// it, and what the player can do.
std::string DamagedBox(const SaveFixture& f, const std::string& name, const char* damage) {
    const std::string folder = f.game.PlayerPath(String("/saves/1/")).CStr();
    const std::string remedy = ", or move the folder " + folder + " away to start anew, and start the game again.";
    if (!damage)
        return "The saved game cannot be read: the file " + name + " is missing from the saved game in " + folder +
               ". The other files are kept as they are: put back a copy of it" + remedy;
    return "The saved game cannot be read: the file " + name + " of the saved game in " + folder + " is damaged (" +
           damage + "). It is kept as it is: put back a copy of it" + remedy;
}

}  // namespace

// A file of the save that is damaged (a stray character, cut short, emptied) or missing while the others
// stand loads nothing, never a smaller save: the box names the file, its folder and what to do, the
// player is on the start page, and no save (an autosave, a slot switch, the exit's) writes over the
// folder. Mended, the save loads whole. At a start that finishes a save cut short, a file whose new
// copy waits whole beside it is replaced by that copy, and the save that counts loads whole.
TEST(GameAutosave, ADamagedOrMissingFileLoadsNothingAndIsKept) {
    struct Damage {
        const char* what;
        std::string (*apply)(const std::string& text);   // the file's new text; "<missing>" removes it
        const char* damage;                               // null: missing
    };
    const Damage damages[] = {
        {"a stray character", [](const std::string& text) { return "x" + text; }, "its text is broken"},
        {"cut after its last item",
         [](const std::string& text) { return text.substr(0, text.find_last_of('}') + 1); }, "it is cut short"},
        {"cut before its last bracket",
         [](const std::string& text) { return text.substr(0, text.find_last_of("]}")); }, "it is cut short"},
        {"emptied", [](const std::string&) { return std::string(); }, "it is empty"},
        {"removed", [](const std::string&) { return std::string("<missing>"); }, nullptr},
    };
    for (const bool waiting : {false, true}) {
        for (const char* name : kFiles) {
            for (const Damage& d : damages) {
                const std::string context = std::string(name) + ", " + d.what + (waiting ? ", a save waiting" : "");
                SCOPED_TRACE(context);
                SaveFixture f;
                GameHeadlessPlatform platform;
                f.game.platform = &platform;
                f.Page("/repo/ui/tank.ui");
                SaveTheBoughtItem(f, waiting);
                const std::string path = f.saves / (std::string("1/") + name);
                const std::string good = ReadHostText(path);
                const std::string damaged = d.apply(good);
                if (damaged == "<missing>")
                    std::filesystem::remove(std::filesystem::u8path(path));
                else
                    WriteHostText(path, damaged);
                if (waiting && std::filesystem::exists(std::filesystem::u8path(path + ".tmp"))) {
                    Restart(f);
                    EXPECT_EQ(platform.Warnings().Count(), 0u);
                    EXPECT_TRUE(LoadedTheBoughtItem(f, context));
                    EXPECT_TRUE(f.game.SaveProfile());
                    ExpectNothingLeftOver(f, context);
                    f.game.platform = nullptr;
                    continue;
                }
                const std::map<std::string, std::string> before = FolderBytes(f);
                {
                    fstest::LogCapture log;
                    Restart(f);
                    ExpectToldAndNothingLoaded(f, platform, DamagedBox(f, name, d.damage));
                }
                f.game.Autosave();
                EXPECT_TRUE(f.game.SaveProfile()) << "nothing to save";
                f.game.MakeProfileCurrent(1);
                f.Frame(10);
                EXPECT_EQ(platform.Warnings().Count(), 2u) << "the switch back is told the same";
                EXPECT_EQ(FolderBytes(f), before) << "nothing of the save was written";

                WriteHostText(path, good);
                Restart(f);
                EXPECT_TRUE(LoadedTheBoughtItem(f, context + ", mended"));
                f.game.platform = nullptr;
            }
        }
    }
}

// A slot folder the player's user may not open (mode 600: listed, but nothing in it reached; mode 000)
// is told as such, never taken for a slot without a save, and a file of the save the user may not read
// as that: nothing loads, nothing is written, and once the permission is back the save loads whole.
// Checked as a user whom permissions bind.
TEST(GameAutosave, APermissionThePlayerLacksIsTold) {
#ifdef _WIN32
    GTEST_SKIP() << "permissions are access lists here, which wine does not keep";
#else
    struct Case {
        const char* what;
        const char* path;
        std::filesystem::perms mode;
        std::filesystem::perms back;
        const char* told;   // FOLDER stands for the slot's folder
    };
    const Case cases[] = {
        {"the folder listed, not searched", "1", std::filesystem::perms(0600), std::filesystem::perms(0755),
         "your user may not open the folder FOLDER of the saved game. Give your user the right to open that folder"},
        {"the folder of mode 000", "1", std::filesystem::perms(0), std::filesystem::perms(0755),
         "your user may not open the folder FOLDER of the saved game. Give your user the right to open that folder"},
        {"the profiles of mode 000", "1/profiles.json", std::filesystem::perms(0), std::filesystem::perms(0644),
         "your user may not read the file profiles.json of the saved game in FOLDER. Give your user the right to "
         "read it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveFixture f;
        GameHeadlessPlatform platform;
        f.game.platform = &platform;
        f.game.Autosave();
        BuyAnItem(f);
        ASSERT_TRUE(f.game.SaveProfile());
        const std::map<std::string, std::string> before = FolderBytes(f);
        const std::string folder = f.game.PlayerPath(String("/saves/1/")).CStr();
        std::string box = std::string("The saved game cannot be read: ") + c.told +
                          " and start the game again; the saved game is kept as it is.";
        box.replace(box.find("FOLDER"), 6, folder);
        std::filesystem::permissions(std::filesystem::u8path(f.saves / c.path), c.mode);
        const int answer = RunAsOtherUser([&] {
            Restart(f);
            if (f.game.profileDb.Count() != 0 || f.game.tankDb.Count() != 0)
                return 2;
            if (platform.Warnings().Count() != 1 || std::string(platform.Warnings()[0].CStr()) != box)
                return 3;
            f.game.Autosave();
            return f.game.SaveProfile() ? 0 : 4;
        });
        std::filesystem::permissions(std::filesystem::u8path(f.saves / c.path), c.back);
        EXPECT_EQ(answer, 0) << "2: something loaded; 3: not the box \"" << box << "\"; 4: a save was tried";
        EXPECT_EQ(FolderBytes(f), before);
        Restart(f);
        EXPECT_TRUE(LoadedTheBoughtItem(f, std::string(c.what) + ", the permission back"));
        f.game.platform = nullptr;
    }
#endif
}

// A load takes what it read, also where the file's resource is still loaded with an older document.
TEST(GameAutosave, ALoadTakesWhatItReadOverWhatAResourceHeld) {
    SaveFixture f;
    f.game.Autosave();
    ASSERT_TRUE(f.game.profileDb.Resource() && f.game.profileDb.Resource()->State() == kState_LoadSuccess);
    const std::string text = f.File("profiles.json");
    const size_t at = text.find("\"xp\": 1");
    ASSERT_NE(at, std::string::npos);
    WriteHostText(f.saves / "1/profiles.json", text.substr(0, at) + "\"xp\": 5" + text.substr(at + 7));
    f.game.LoadProfile(false);
    int32_t xp = 0;
    ASSERT_NE(f.game.CurrentProfile(), nullptr);
    EXPECT_TRUE(JsonValue::GetInt(f.game.CurrentProfile()->Find("xp"), xp));
    EXPECT_EQ(xp, 5);
}

// A file of the save that another program replaces (removed, then written anew) is missing for a
// moment: the start looks for it again and loads the whole save, histories and all, and the next save
// keeps them; so too at a start that finishes a save cut short, for its journal and waiting copies too.
TEST(GameAutosave, AFileGoneAMomentAtAStartLoadsTheWholeSave) {
    const char* const files[] = {"profiles.json", "inventory.json", "tanks.json",        "histories.json",
                                 "save.journal",  "tanks.json.tmp", "inventory.json.tmp"};
    for (const bool waiting : {false, true}) {
        for (const char* name : files) {
            const std::string file = name;
            if (!waiting && (file == "save.journal" || file.find(".tmp") != std::string::npos))
                continue;   // a plain start has no journal nor waiting copy
            const std::string context = std::string(name) + (waiting ? ", a save waiting" : "");
            SCOPED_TRACE(context);
            SaveFixture f;
            GameHeadlessPlatform platform;
            f.game.platform = &platform;
            SaveTheBoughtItem(f, waiting);
            const std::string histories = f.File("histories.json");
            f.tree->goneFor[name] = 1;
            Restart(f);
            EXPECT_EQ(platform.Warnings().Count(), 0u);
            EXPECT_TRUE(LoadedTheBoughtItem(f, context));
            EXPECT_TRUE(f.game.SaveProfile());
            EXPECT_EQ(f.File("histories.json"), histories);
            ExpectNothingLeftOver(f, context);
            f.game.platform = nullptr;
        }
    }
}

// A new game whose save counts but one of whose files waits for its place plays that new game, from
// what its save wrote, even while its waiting copy cannot be read back; once the file is free the next
// save puts it in place.
TEST(GameAutosave, ANewGameWhoseOwnFileWaitsIsPlayed) {
    SaveFixture f;
    GameHeadlessPlatform platform;
    f.game.platform = &platform;
    WriteNewGame(f, "[{\"id\": 5, \"pid\": \"e\"}]");
    f.game.Autosave();
    f.tree->held = {"tanks.json"};
    f.tree->refused = {{"tanks.json.tmp", HostFileFault::kHeld}};
    ASSERT_TRUE(f.game.CreateNewGame(StringView("bea"), StringView("easy"))) << "its save counts";
    EXPECT_NE(f.File("save.journal"), "<missing>");
    f.Frame(10);
    EXPECT_EQ(platform.Warnings().Count(), 0u);
    String name;
    ASSERT_NE(f.game.CurrentProfile(), nullptr) << "the new game is loaded";
    ASSERT_TRUE(JsonValue::ToString(f.game.CurrentProfile()->Find("username"), name));
    EXPECT_STREQ(name.CStr(), "bea");
    EXPECT_EQ(f.game.inventoryDb.Count(), 1u);
    EXPECT_TRUE(f.game.tankDb.Contains(1));

    f.tree->held.clear();
    f.tree->refused.clear();
    f.Frame(20);
    EXPECT_TRUE(f.game.SaveProfile());
    ExpectNothingLeftOver(f, "the new game in place");
    Restart(f);
    ASSERT_TRUE(JsonValue::ToString(f.game.CurrentProfile()->Find("username"), name));
    EXPECT_STREQ(name.CStr(), "bea");
    EXPECT_TRUE(f.game.tankDb.Contains(1));
    f.game.platform = nullptr;
}

// A player's action spends one series of waits on held files in all, however many steps it takes: a
// new game finishing the save before it and then writing its own, a slot switch saving the game left
// and loading the next.
TEST(GameAutosave, ANewGameAndASlotSwitchWaitOneSeries) {
    static const uint32_t kShort[] = {1, 2, 3};
    SaveFixture f;
    WriteNewGame(f);
    f.game.Autosave();
    BuyAnItem(f);
    f.tree->held = {"tanks.json"};
    EXPECT_FALSE(f.game.SaveProfile());
    // The waiting copy opens on the third try, and the new game's own inventory is held.
    f.tree->held = {"inventory.json"};
    f.tree->busyFor = {{"tanks.json.tmp", 2}};
    SetGameSaveWaits(kShort, 3, CountPause);
    gPauses.clear();
    EXPECT_TRUE(f.game.CreateNewGame(StringView("bea"), StringView("easy")));
    EXPECT_EQ(TakePauses(), 6u) << "a new game";
    f.Frame(10);
    EXPECT_EQ(TakePauses(), 0u) << "its load reads nothing";

    f.tree->held = {"tanks.json", "profiles.json"};
    f.game.MakeProfileCurrent(1);
    f.Frame(20);
    EXPECT_EQ(TakePauses(), 6u) << "a slot switch";
    String name;
    ASSERT_TRUE(JsonValue::ToString(f.game.CurrentProfile()->Find("username"), name));
    EXPECT_STREQ(name.CStr(), "bea") << "the switch went on from the save that waits";
    f.tree->held.clear();
    SetGameSaveWaits(nullptr, 0);
}
