// Loading and saving a large save slot (2,000 inventory items, 20 tanks with full histories of
// 9 x 120 samples per series) through the game's databases, beside our plain JSON read and write
// of the same four files and beside RapidJSON doing the same when it is found.
#include "core/FsHostTree.h"
#include "core/FsMountTable.h"
#include "core/FsSystem.h"
#include "core/JsonValue.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "game/TankDb.h"
#include "gamedb/GameSaveSet.h"
#include "gamedb/InventoryDb.h"
#include "gamedb/ProfileDb.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if AQUASIM_HAVE_RAPIDJSON
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

namespace {

// The index into this array is shared by MakeSlot's texts and by the document and key arrays of
// the benchmarks below, so a new order has to be made in all of them. Index 3, the histories, is
// the one written with a different format flag.
const char* const kFiles[4] = {"profiles.json", "inventory.json", "tanks.json", "histories.json"};

// Six significant digits at most, so 8.566 stays as it is and the 32-byte buffer has room for any
// double.
std::string Number(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", x);
    return buffer;
}

// The slot's four files as text, histories kept in their own file as a save leaves them.
void MakeSlot(std::string text[4]) {
    text[0] = "[{\"username\": \"ann\", \"xp\": 12000, \"level\": 7, \"balance\": 1234.5, \"time\": {\"seconds\": 5000000}}]";
    std::string inventory = "[";
    for (int i = 0; i < 2000; ++i) {
        // 7919 and 2000 share no factor, so the ids are a permutation of 1 to 2000 without
        // duplicates: i = 0 gives 1, and i = 1 gives 7919 % 2000 + 1 = 1920.
        int id = (i * 7919) % 2000 + 1;   // stored out of order
        inventory += (i ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(id) + ", \"pid\": \"proto" +
                     std::to_string(i % 40) + "\", \"location\": \"tank\", \"tank\": " + std::to_string(i % 20 + 1) +
                     ", \"position\": {\"x\": " + Number(i * 0.37) + ", \"y\": " + Number(i * 0.11) +
                     ", \"z\": -1.5, \"r\": 1, \"i\": 0, \"j\": 0, \"k\": 0, \"fixed\": 0}, \"sim\": {\"size\": " +
                     Number(0.001 * i) + ", \"stress\": 0.1, \"health\": 0.9, \"age\": " + std::to_string(i * 3600) + "}}";
    }
    text[1] = inventory + "]";
    std::string tanks = "[", histories = "[";
    const char* series[] = {"T", "pH", "O2", "CO2", "NH3", "NO2", "NO3", "Ca"};
    for (int t = 1; t <= 20; ++t) {
        tanks += (t > 1 ? ",\n" : "") + std::string("{\"id\": ") + std::to_string(t) +
                 ", \"pid\": \"tank100\", \"dimensions\": {\"width\": 100, \"height\": 40, \"depth\": 40, \"liters\": 160}, "
                 "\"items\": [], \"sim\": {\"aq\": {\"T\": 298.15, \"pH\": 7.1}}}";
        // Each series is an array of 9 arrays of 120 numbers, which makes 20 x 8 x 9 x 120 =
        // 172,800 samples in the file. A sample depends on its place: k = 1, level = 1 in the
        // first series gives 7 + 0.001 x 20 = 7.02.
        std::string history = "{\"aq\": {";
        for (int s = 0; s < 8; ++s) {
            history += (s ? ", \"" : "\"") + std::string(series[s]) + "\": [";
            for (int level = 0; level < 9; ++level) {
                history += level ? ", [" : "[";
                for (int k = 0; k < 120; ++k)
                    history += (k ? "," : "") + Number(7.0 + 0.001 * (k * 13 + level * 7 + s));
                history += "]";
            }
            history += "]";
        }
        history += "}}";
        // The entry pairs a tank's id with its history under "sim", the same shape that
        // BM_ProfileSave_Unflushed builds when it splits the tanks.
        histories += (t > 1 ? "," : "") + std::string("{\"id\": ") + std::to_string(t) + ", \"sim\": " + history + "}";
    }
    text[2] = tanks + "]";
    text[3] = histories + "]";
}

// Goes through the host's stdio, not the mounted file system, so files can be prepared before
// "/saves" exists. An existing file is replaced.
void WriteHost(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Returns an empty text when the file cannot be opened, the same result as for an empty file.
std::string ReadHost(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

// Slot 1 holds the files; saves go to slot 2. "/saves" is a temporary folder bound to this thread.
struct Folder {
    std::string path;
    SharedRef root;
    Folder() {
        // A writable array, because mkdtemp puts the chosen name in place of the X's.
        char pattern[] = "/tmp/aquasim-bench-slot-XXXXXX";
        path = mkdtemp(pattern);
        mkdir((path + "/1").c_str(), 0755);
        mkdir((path + "/2").c_str(), 0755);
        std::string text[4];
        MakeSlot(text);
        for (int i = 0; i < 4; ++i)
            WriteHost(path + "/1/" + kFiles[i], text[i]);
        root = SharedRef(new FsMountTable);
        // Paths under "/saves" now lead into the temporary folder: "/saves/1/tanks.json" is the
        // file 1/tanks.json written above.
        root.As<FsSystem>()->Mount("saves", SharedRef(new FsHostTree(String(path.c_str()))), "");
        SetCurrentFsSystem(root.As<FsSystem>());
        Log::ReleaseGlobal();   // the tank records would report the missing thermodynamic data
    }
    // The files go before their folders, since rmdir removes only an empty one. Names that were
    // never created just fail to unlink, which is why each suffix and slot 3, made only by
    // SaveSlot, can be tried without a check.
    ~Folder() {
        SetCurrentFsSystem(nullptr);
        for (const char* slot : {"/1/", "/2/", "/3/"}) {
            for (const char* name : kFiles)
                for (const char* suffix : {"", ".tmp", ".old"})
                    unlink((path + slot + name + suffix).c_str());
            unlink((path + slot + GameSaveSet::kJournalName).c_str());
            rmdir((path + slot).c_str());
        }
        rmdir(path.c_str());
    }
};

// Made on the first call and removed at program exit, so the benchmarks share one folder and the
// work of filling it is done once.
Folder& TheFolder() {
    static Folder folder;
    return folder;
}

SharedRef Db(const char* name) { return DbResource::FindOrCreate(String((std::string("/saves/1/") + name).c_str()), 3); }

void BM_SlotLoadSave_Databases(benchmark::State& state) {
    // Called for its effect: it fills slot 1 and mounts "/saves", which Db and the saves below
    // rely on. Doing it before the loop keeps it out of the time.
    TheFolder();
    for (auto _ : state) {
        ProfileDb profiles;
        InventoryDb inventory;
        TankDb tanks;
        profiles.Load(Db("profiles.json"));
        inventory.Load(Db("inventory.json"));
        tanks.Load(Db("tanks.json"));
        tanks.SaveAs(String("/saves/2/tanks.json"));
        inventory.SaveAs(String("/saves/2/inventory.json"));
        profiles.SaveAs(String("/saves/2/profiles.json"));
        // A load that brought in too little would otherwise show up as a very fast run.
        if (inventory.Count() != 2000 || tanks.Count() != 20)
            state.SkipWithError("slot not loaded");
    }
}
BENCHMARK(BM_SlotLoadSave_Databases)->Unit(benchmark::kMillisecond);

// The profile save of the frame benchmark's full tank (slot 3) or of the large slot above (slot 1),
// as the game makes it: the four files as one save, each flushed to the disk, with the journal and
// the renames.
struct SaveSlot {
    // The databases stay loaded for the whole benchmark, so its loop times saving alone.
    ProfileDb profiles;
    InventoryDb inventory;
    TankDb tanks;
    // Slot 3 is filled from the stored data whichever slot is asked for, and filled again on each
    // construction, because BM_ProfileSave_Unflushed renames its output over the slot's files. On
    // later runs mkdir fails as the folder exists, and that result is ignored.
    explicit SaveSlot(const char* slot) {
        Folder& folder = TheFolder();
        // The data folder is found beside this source file: a __FILE__ of
        // "code/bench/GameDbBench.cpp" gives "code/bench/data/fulltank/". A relative path like
        // that one resolves only from the directory it is relative to.
        const std::string full = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/data/fulltank/";
        mkdir((folder.path + "/3").c_str(), 0755);
        for (const char* name : kFiles)
            WriteHost(folder.path + "/3/" + name, ReadHost(full + name));
        const std::string base = std::string("/saves/") + slot + "/";
        profiles.Load(DbResource::FindOrCreate(String((base + "profiles.json").c_str()), 3));
        inventory.Load(DbResource::FindOrCreate(String((base + "inventory.json").c_str()), 3));
        tanks.Load(DbResource::FindOrCreate(String((base + "tanks.json").c_str()), 3));
    }
};

void BM_ProfileSave(benchmark::State& state) {
    // Argument 0 takes the full tank in slot 3, argument 1 the large generated slot.
    SaveSlot slot(state.range(0) ? "1" : "3");
    for (auto _ : state) {
        GameSaveSet save;
        slot.tanks.Save(&save);
        slot.inventory.Save(&save);
        slot.profiles.Save(&save);
        // Three databases have to hand in four files, as histories.json has no database of its own
        // here. With a wrong count the condition stops before Commit.
        if (save.Count() != 4 || !save.Commit())
            state.SkipWithError("not saved");
    }
}
BENCHMARK(BM_ProfileSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same four files as a save wrote them before it was one step: each written to its temporary
// and renamed over the file, nothing flushed; what the flushes and the journal cost is the difference.
void BM_ProfileSave_Unflushed(benchmark::State& state) {
    SaveSlot slot(state.range(0) ? "1" : "3");
    const std::string base = std::string("/saves/") + (state.range(0) ? "1" : "3") + "/";
    // The current file system is set by TheFolder, which SaveSlot's constructor calls, so the slot
    // has to be made first.
    FsSystem& fs = *GetCurrentFsSystem().As<FsSystem>();
    for (auto _ : state) {
        // A separate value, because the histories are taken out of it below while the next
        // iteration has to find them in the database's document again.
        JsonValue tanks(*slot.tanks.Document());
        JsonValue histories;
        histories.SetArray();
        for (uint32_t i = 0; i < tanks.ElementCount(); ++i) {
            JsonValue entry;
            entry.SetObject();
            entry.AddMember("id")->Assign(*tanks.GetElement(i)->FindMember("id"));
            // A tank without a history still gets an entry, holding only its id.
            if (const JsonValue* history = tanks.GetElement(i)->FindMember("history"))
                entry.AddMember("sim")->Assign(*history);
            histories.AppendMove(entry);
            // Has to follow the Assign above, which reads the history from this same element.
            tanks.GetMutableElement(i)->RemoveMember("history");
        }
        JsonValue inventory(*slot.inventory.Document());
        // The generated inventory stores its ids out of order, so this sort is real work in slot
        // 1. It is done on a separate value, as with the tanks.
        inventory.SortArray("id");
        // In the order of kFiles, since one index picks the document, its key and its path.
        const JsonValue* documents[4] = {slot.profiles.Document(), &inventory, &tanks, &histories};
        const char* firstKeys[4] = {"", "id", "id", "id"};
        for (int i = 0; i < 4; ++i) {
            GrowableMemoryStream* text = new GrowableMemoryStream;
            // Holds the stream while `text` is used as a plain pointer, through the write to the
            // file below.
            SharedRef held(text);
            documents[i]->Write(*text, 0, firstKeys[i], i != 3);
            const String path((base + kFiles[i]).c_str());
            const String temporary((base + kFiles[i] + ".tmp").c_str());
            // The temporary lies in the same folder as its target, so the rename stays within one
            // file system.
            SharedRef file = fs.Open(temporary, kOpenModeReplace);
            // The whole text goes out in one call, and a count short of its length is reported as
            // a failure.
            if (!file || file.As<Stream>()->Write(text->Bytes().Data(), 1, text->Bytes().Count(), true) !=
                             text->Bytes().Count())
                state.SkipWithError("not written");
            // Lets go of the file before it is renamed.
            file.Reset();
            if (!fs.Rename(temporary, path))
                state.SkipWithError("not renamed");
        }
    }
}
BENCHMARK(BM_ProfileSave_Unflushed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The plain work: each file parsed and written back in the same format, straight to its target.
void BM_SlotLoadSave_PlainJson(benchmark::State& state) {
    Folder& folder = TheFolder();
    FsSystem& fs = *folder.root.As<FsSystem>();
    const char* first[4] = {"", "id", "id", "id"};
    for (auto _ : state) {
        // Fresh documents in each iteration, with all four parsed before the first is written, as
        // the database run loads everything before it saves.
        JsonValue documents[4];
        for (int i = 0; i < 4; ++i)
            documents[i].Parse(fs.Open(String((std::string("/saves/1/") + kFiles[i]).c_str()), kOpenModeRead));
        for (int i = 0; i < 4; ++i)
            documents[i].WriteTo(fs.Open(String((std::string("/saves/2/") + kFiles[i]).c_str()), kOpenModeReplace),
                                 first[i], i != 3);
    }
}
BENCHMARK(BM_SlotLoadSave_PlainJson)->Unit(benchmark::kMillisecond);

#if AQUASIM_HAVE_RAPIDJSON
// Reads and writes through the host's stdio instead of the mounted file system, and finishes one
// file before starting the next, so only one document is held at a time.
void BM_SlotLoadSave_RapidJson(benchmark::State& state) {
    Folder& folder = TheFolder();
    for (auto _ : state) {
        for (int i = 0; i < 4; ++i) {
            std::string text = ReadHost(folder.path + "/1/" + kFiles[i]);
            rapidjson::Document document;
            document.Parse(text.c_str());
            rapidjson::StringBuffer buffer;
            // The histories are written compactly and the other three files indented, matching the
            // i != 3 flag of the plain JSON run.
            if (i == 3) {
                rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                document.Accept(writer);
            } else {
                rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
                document.Accept(writer);
            }
            // The output is copied into a string for WriteHost, and that copy is part of the
            // measured time.
            WriteHost(folder.path + "/2/" + kFiles[i], std::string(buffer.GetString(), buffer.GetSize()));
        }
    }
}
BENCHMARK(BM_SlotLoadSave_RapidJson)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
