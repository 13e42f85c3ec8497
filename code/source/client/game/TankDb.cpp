// TankDb: the tank list with its id index, its array of simulation records and its two save files.
#include "game/TankDb.h"

#include <utility>

#include "core/FsSystem.h"
#include "game/Game.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "gamedb/GameSaveSet.h"

// Keeps the tank list, the id index and the simulation records in step by list position, so
// position 2 means the same tank in all three. On disk a tank's history lives in a second file.
// OnLoaded merges it into the tank objects and builds the records afterwards, while SaveAs splits
// it off again from a copy. AddTank extends list, index and records together, and a change that
// replaces the whole list has to go through RebuildRecords.
TankDb::TankDb() : GameDb("Error in tanks: duplicate item ", "Error in tanks: item without id.") {}

TankDb::~TankDb() = default;

void TankDb::Reset() {
    records.Clear();
    GameDb::Reset();
}

void TankDb::AddTank(const JsonValue& tank) {
    JsonValue* list = List();
    int32_t id = 0;
    if (!list || !JsonValue::GetInt(tank.Find("id"), id))
        return;
    const uint32_t position = list->Append(tank);
    if (position == kJsonNoIndex)  // the document is no list
        return;
    // A second tank with an id already indexed takes the id over: the older element and its record
    // stay in place, but FindRecord now reaches the newer one.
    index.InsertOrAssign(uint32_t(id), position);
    records.Append(TankSim(*ItemAt(int32_t(position))));
    RepointCurrentTank();
}

void TankDb::RepointCurrentTank() {
    if (!owner)
        return;
    GameTankView* shown = owner->presentation ? owner->presentation->TankOnScreen() : nullptr;
    // Find runs again after the append, so the reference follows the element to where it now
    // stands.
    owner->PointReference(owner->currtank, shown ? Find(uint32_t(shown->TankId())) : &gJsonSharedNil);
}

TankSim* TankDb::FindRecord(uint32_t id) {
    const uint32_t* position = index.FindValue(id);
    return position ? RecordAt(*position) : nullptr;
}

TankSim* TankDb::RecordAt(uint32_t position) {
    return position < records.Count() ? &records[position] : nullptr;
}

void TankDb::Reindex() {
    GameDb::Reindex();
    RebuildRecords();
}

void TankDb::RebuildRecords() {
    records.Clear();
    if (!Document()->IsArray())  // only a list has positions for records to belong to
        return;
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i)
        records.Append(TankSim(*ItemAt(int32_t(i))));
}

void TankDb::LoadSaved(SharedRef given, const GameSaveFile* list, GameSaveFile* histories) {
    // These members carry the two files into OnLoaded, which sees them only while Load is running.
    savedList = list;
    savedHistories = histories;
    loadingSaved = true;
    Load(std::move(given));
    loadingSaved = false;
    savedList = nullptr;
    savedHistories = nullptr;
}

void TankDb::OnLoaded() {
    // Called on the base class because the override would also build records, before the histories
    // are in. The lookups below need the index.
    GameDb::Reindex();
    SharedRef fs = GetCurrentFsSystem();
    JsonValue histories;
    bool listIsNewer = false;
    bool parsed = false;
    // A whole save without histories ends here with parsed still false, and does not fall back to
    // the file on disk.
    if (loadingSaved) {
        if (savedHistories && savedHistories->parsed) {
            histories.AssignMove(savedHistories->document);
            savedHistories->parsed = false;
            parsed = true;
            // Equal times favour histories.json: with the list written at 105 and the histories at
            // 100 a tank keeps its own history, with both at 100 it is replaced.
            listIsNewer = savedList && savedList->writeTime > savedHistories->writeTime;
        }
    } else if (fs) {
        const String historiesPath = GameDbSiblingPath(Resource()->Name(), "histories.json");
        parsed = histories.Parse(fs.As<FsSystem>()->Open(historiesPath, kOpenModeRead));
        listIsNewer = fs.As<FsSystem>()->GetInfo(Resource()->ReadPath()).writeTime >
                      fs.As<FsSystem>()->GetInfo(historiesPath).writeTime;
    }
    if (parsed && histories.IsArray()) {
        // Today's saves write the two files together and the tanks without histories. An older build
        // kept a tank's history in "tanks.json" when "histories.json" could not be written, so a
        // history there is the newer one when the list was written after "histories.json".
        const uint32_t count = histories.ElementCount();
        for (uint32_t i = 0; i < count; ++i) {
            JsonValue* entry = histories.GetMutableElement(i);
            int32_t id = 0;
            // An unreadable id counts as 0, so the entry is skipped unless a tank with id 0 is
            // indexed.
            if (!JsonValue::GetInt(entry->Find("id"), id))
                id = 0;
            if (!Contains(uint32_t(id)))
                continue;
            JsonValue* tank = Find(uint32_t(id));
            if (!tank->IsObject())
                continue;   // never write into the shared nil or a non-object
            // A tank without a history of its own still takes the entry, however new the list is.
            if (listIsNewer && tank->FindMember("history"))
                continue;
            JsonValue history = entry->TakeMember("sim");
            tank->AddMember("history")->AssignMove(history);
        }
    }
    RebuildRecords();
}

void TankDb::Save(GameSaveSet* save) { SaveAs(LoadedPath(), save); }

void TankDb::SaveAs(String path, GameSaveSet* save) {
    const JsonValue* list = List();
    DbResource* database = Resource();
    // After a failed or unfinished load nothing is written, which leaves the files on disk as they
    // were.
    if (!list || !database || database->State() != kState_LoadSuccess || path.IsEmpty())
        return;
    JsonValue histories;
    histories.SetArray();
    JsonValue tanks(*list);   // the copy loses its histories, the document keeps them
    const uint32_t count = list->ElementCount();
    // A tank {"id": 7, "pid": "a", "history": H} becomes {"id": 7, "sim": H} in the histories and
    // {"id": 7, "pid": "a"} in the list.
    for (uint32_t i = 0; i < count; ++i) {
        const JsonValue* tank = list->GetElement(i);
        JsonValue entry;
        entry.SetObject();
        if (const JsonValue* id = tank->FindMember("id"))
            entry.AddMember("id")->Assign(*id);
        else
            entry.AddMember("id");
        if (const JsonValue* history = tank->FindMember("history"))
            entry.AddMember("sim")->Assign(*history);
        else
            entry.AddMember("sim");
        histories.AppendMove(entry);
        JsonValue* copy = tanks.GetMutableElement(i);
        if (copy->IsObject())
            copy->RemoveMember("history");
    }
    GameSaveSet own;
    // With a save given, both files are only added to it and committing is left to its holder.
    GameSaveSet& into = save ? *save : own;
    into.Add(GameDbSiblingPath(path, "histories.json"), histories, "id", false);
    WriteList(path, tanks, "id", true, &into);
    if (!save)
        own.Commit();
}
