// Game profiles: loading and saving the active slot, the content update, the language and new games.
#include <cstring>
#include <utility>

#include "core/DbResource.h"
#include "core/FsSystem.h"
#include "core/HostFile.h"
#include "core/HostServices.h"
#include "core/Log.h"
#include "core/NumberFormat.h"
#include "game/Game.h"
#include "game/GameBuiltins.h"
#include "game/GamePlatform.h"
#include "game/Worker.h"
#include "gamedb/GameDatabases.h"
#include "gamedb/GameDb.h"
#include "gamedb/GameSaveSet.h"

namespace {

const char* const kDefaultLanguage = "en";

// A language code or new-game kind goes into a path: 1 to 32 of A-Z a-z 0-9 _ -.
bool IsPathName(StringView text) {
    const uint32_t n = text.HasText() ? text.Length() : 0;
    return n >= 1 && IsExportLanguage(text);
}

SharedRef LoadedDb(String path) {
    SharedRef resource = DbResource::FindOrCreate(std::move(path), kResource_Create | kResource_Find);
    if (resource)
        resource.As<DbResource>()->Load();
    return resource;
}

String Joined(const String& folder, const char* name) {
    String path(folder);
    path.AppendCString(name);
    return path;
}

// The four files of a slot folder.
const char* const kSlotFiles[] = {"profiles.json", "inventory.json", "tanks.json", "histories.json"};
const uint32_t kSlotFileCount = uint32_t(sizeof kSlotFiles / sizeof kSlotFiles[0]);

// The path a file of the slot folder is read from: while the last save waits for a file another
// program holds, the new copy beside the file where it has one, which the log names; else the file.
String SlotSource(const String& folder, const char* name, const GameSaveFolder& slot) {
    const String path = Joined(folder, name);
    String source = slot.SourceOf(path);
    if (!source.Equals(path)) {
        String line("Profile: ");
        line.Append(path);
        line.AppendCString(" is read from ");
        line.Append(source);
        line.AppendCString(", the new copy of the last save, which waits to take its place");
        LogMessage(kLogWarning, std::move(line));
    }
    return source;
}

// The resource of a file of the slot folder, loaded with the document the slot's read holds of its
// SlotSource (taken); null when the slot cannot be loaded as one save or has no such file, so that its
// database loads nothing. What a resource loaded already held gives way to it.
SharedRef SlotFile(const String& folder, const char* name, GameSaveFolder& slot) {
    if (!slot.Loadable())
        return SharedRef();
    const String path = Joined(folder, name);
    const String source = SlotSource(folder, name, slot);
    GameSaveFile* read = slot.Read(source);
    if (!read || !read->parsed)
        return SharedRef();
    SharedRef resource = DbResource::FindOrCreate(path, kResource_Create | kResource_Find);
    if (DbResource* database = resource.As<DbResource>()) {
        database->ReadFrom(source.Equals(path) ? String() : source);
        if (database->State() != kState_Unloaded)
            database->Unload();
        database->TakeNextDocument(std::move(read->document));
        read->parsed = false;
        database->Load();
    }
    return resource;
}

// An older save kept the tanks' histories in "tanks.json" itself where "histories.json" could not be
// written: a save without "histories.json" loses nothing when its tank list holds no tank or keeps a
// history in one.
bool HistoriesKeptInTanks(const GameSaveFolder& slot, const String& path) {
    const char* const kHistories = "histories.json";
    const uint32_t n = uint32_t(std::strlen(kHistories));
    if (path.Length() < n || !path.StartsWith(kHistories, path.Length() - n))
        return false;
    String tanksPath = path.Substring(0, path.Length() - n);
    tanksPath.AppendCString("tanks.json");
    const GameSaveFile* tanks = slot.Read(slot.SourceOf(tanksPath));
    if (!tanks || !tanks->parsed || !tanks->document.IsArray())
        return false;
    const uint32_t count = tanks->document.ElementCount();
    for (uint32_t i = 0; i < count; ++i)
        if (tanks->document.GetElement(i)->FindMember("history"))
            return true;
    return count == 0;
}

}  // namespace

String Game::SlotFolder() const {
    String folder("/saves/");
    folder.AppendCString(FormatDouble(activeprofileslot.Value(), 1, 17, 6, "-"));
    folder.AppendChar('/');
    return folder;
}

GameSaveFolder Game::ReadySlot() const {
    GameSaveWaits waits;
    return ReadySlot(waits);
}

GameSaveFolder Game::ReadySlot(GameSaveWaits& waits) const {
    return GameSaveSet::ReadyToRead(SlotFolder(), kSlotFiles, kSlotFileCount, waits, &HistoriesKeptInTanks);
}

void Game::LoadProfile(bool reopenLastTank) { LoadSlot(ReadySlot(), reopenLastTank); }

void Game::LoadSlot(GameSaveFolder slot, bool reopenLastTank) {
    // Nothing may keep pointing into the documents the loads below replace, not even while the
    // language change runs the quests' top levels.
    PointReference(currtank, nullptr);
    PointReference(selectedactor, nullptr);
    openTankRequest = 0;   // a tank opened for the former profile is no longer wanted
    LinkDatabases();
    const String folder = SlotFolder();
    SharedRef update = LoadedDb(String("/repo/db/update.json"));
    const DbResource* updates = update.As<DbResource>();
    const bool hasUpdate = updates && updates->State() == kState_LoadSuccess;

    // A save that a crash cut short was finished or dropped before anything of the folder was read. One
    // that counts but waits for a file another program holds is read from its new copies, so the game
    // goes on from that save, never from a mix of two; the next save finishes it once the file is free.
    // A slot of which a file cannot be read whole, or is damaged or missing, loads nothing: nothing of
    // it is saved, and the player, told why, finds the start page without a game to continue.
    slotLoaded = slot.Loadable();
    if (!slotLoaded) {
        String line("Profile: nothing of ");
        line.Append(folder);
        line.AppendCString(" is loaded while ");
        line.Append(slot.held);
        line.AppendCString(slot.outcome == GameSaveRecovery::kDamaged  ? " is damaged"
                           : slot.outcome == GameSaveRecovery::kMissing ? " is missing"
                                                                        : " cannot be read");
        LogMessage(kLogError, std::move(line));
        WarnPlayer(SlotUnreadableText("The saved game cannot be read", slot, "start the game again"));
        if (uipage.Get())
            uipage.SetPath(String("/repo/ui/start.ui"), kResource_Create | kResource_Find);
    }
    profileDb.Load(SlotFile(folder, "profiles.json", slot));
    PointReference(profile, CurrentProfile());
    inventoryDb.Load(SlotFile(folder, "inventory.json", slot));
    if (inventoryDb.IsLoaded()) {
        if (hasUpdate)
            ApplyDbUpdate(*inventoryDb.Document(), updates->Document());
        PointReference(inventory, inventoryDb.Document());
        RaiseIdCounterAboveItems();
    } else {
        PointReference(inventory, nullptr);
    }
    // The tank database takes the tanks' histories from the same save's read.
    SharedRef tankFile = SlotFile(folder, "tanks.json", slot);
    const GameSaveFile* list = tankFile ? slot.Read(slot.SourceOf(Joined(folder, "tanks.json"))) : nullptr;
    GameSaveFile* histories = tankFile ? slot.Read(SlotSource(folder, "histories.json", slot)) : nullptr;
    tankDb.LoadSaved(std::move(tankFile), list, histories);
    if (tankDb.IsLoaded()) {
        if (hasUpdate)
            ApplyDbUpdate(*tankDb.Document(), updates->Document());
        PointReference(tanks, tankDb.Document());
    } else {
        PointReference(tanks, nullptr);
    }

    const JsonValue* record = CurrentProfile();
    const JsonValue* code = record ? record->Find("language") : nullptr;
    String text;
    if (code && !code->IsNil() && JsonValue::ToString(code, text))
        SetLanguage(text);
    else
        SetLanguage(kDefaultLanguage);
    PointReference(currtank, nullptr);

    if (reopenLastTank) {
        record = CurrentProfile();
        int32_t last = 0;
        int32_t open = 0;
        if (record && JsonValue::GetInt(record->Find("settings.last_tankid"), last) && last > 0) {
            open = last;
        } else if (tankDb.Count() > 0) {
            if (!JsonValue::GetInt(static_cast<const GameDb&>(tankDb).ItemAt(0)->Find("id"), open))
                open = 0;
        }
        if (open != 0 && tankDb.Contains(uint32_t(open)) && worker)
            PostOpenTank(open);
    }
    lastSaveCounter = PerfCounter();   // what was just loaded is saved
}

void Game::RaiseIdCounterAboveItems() {
    JsonValue* record = CurrentProfile();
    if (!record)
        return;
    int64_t highest = -1;
    const uint32_t count = inventoryDb.Count();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (JsonValue::GetInt(static_cast<const GameDb&>(inventoryDb).ItemAt(int32_t(i))->Find("id"), id) && id > highest)
            highest = id;
    }
    int32_t counter = 10000;   // what NewItemId starts from
    if (!JsonValue::GetInt(record->FindMember("idcounter"), counter))
        counter = 10000;
    if (highest < counter || highest >= 0x7FFFFFFF)
        return;
    String line("Profile: the id counter ");
    line.AppendCString(FormatInt(counter));
    line.AppendCString(" stood at or below the item id ");
    line.AppendCString(FormatInt(int32_t(highest)));
    line.AppendCString("; it now stands above it");
    LogMessage(kLogWarning, std::move(line));
    record->SetIntAt("idcounter", int32_t(highest + 1));
}

bool Game::SaveProfile() {
    GameSaveWaits waits;
    return SaveProfile(waits);
}

bool Game::SaveProfile(GameSaveWaits& waits) {
    if (!slotLoaded) {
        saveFailure = GameSaveFailure();
        saveCounts = false;
        return true;   // the slot's files stay as they are: the game holds nothing of them to save
    }
    GameSaveSet save;
    FillSave(save);
    return CommitSave(save, waits);
}

void Game::FillSave(GameSaveSet& save) {
    if (JsonValue* record = CurrentProfile())
        record->SetStringAt("language", String(language.Text()));
    tankDb.Save(&save);
    inventoryDb.Save(&save);
    profileDb.Save(&save);
}

bool Game::CommitSave(GameSaveSet& save, GameSaveWaits& waits) {
    const bool saved = save.Commit(waits);
    saveFailure = save.Failure();
    saveCounts = save.Counts();
    if (saved)
        toldSaveFailure = GameSaveFailure();   // a later failure is news again
    return saved;
}

void Game::Autosave() {
    lastSaveCounter = PerfCounter();
    if (profileDb.Count() == 0)
        return;
    // Saving leaves the documents as they are (the inventory keeps its order and index, the tanks
    // their histories), so play goes on from the same state.
    StoreLastTank();
    if (!SaveProfile()) {
        TellSaveFailure();   // each file that could not be written has logged why
        return;
    }
    LogSaved();
}

void Game::LogSaved() {
    String line("Saved the game in ");
    line.Append(SlotFolder());
    LogMessage(kLogInfo, std::move(line));
}

void Game::ApplyDbUpdate(JsonValue& list, const JsonValue& update) {
    const JsonValue* pids = update.Find("pid");
    if (!pids || pids->IsNil())
        return;
    const uint32_t count = list.ElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        JsonValue* item = list.GetMutableElement(i);
        if (!item)
            continue;
        String old, replacement;
        if (!JsonValue::ToString(item->Find("pid"), old) || old.IsEmpty())
            continue;
        if (!JsonValue::ToString(pids->Find(old), replacement) || replacement.IsEmpty())
            continue;
        String line("   Db update: pid '");
        line.Append(old);
        line.AppendCString("' -> '");
        line.Append(replacement);
        line.AppendChar('\'');
        LogMessage(kLogInfo, std::move(line));
        item->SetStringAt("pid", std::move(replacement));
    }
}

void Game::SetLanguage(StringView code) {
    String chosen = IsPathName(code) ? code.ToString() : String(kDefaultLanguage);
    String path("/repo/lang/");
    path.Append(chosen);
    path.AppendCString(".json");
    SharedRef dictionary = LoadedDb(std::move(path));
    if (!dictionary || dictionary.As<DbResource>()->State() != kState_LoadSuccess) {
        chosen = kDefaultLanguage;
        dictionary = LoadedDb(String("/repo/lang/en.json"));
    }
    language.Text() = chosen;
    loca.Json() = dictionary ? dictionary.As<DbResource>()->Document() : JsonValue();
    if (runningTopLevels)
        return;   // a top level that sets the language would run them all again without end
    runningTopLevels = true;
    questEvents.RunTopLevels();
    runningTopLevels = false;
}

bool Game::CreateNewGame(StringView playerName, StringView kind) {
    if (!IsPathName(kind))
        return false;
    SharedRef files = GetCurrentFsSystem();
    if (!files)
        return false;
    FsSystem& fs = *files.As<FsSystem>();
    String source("/repo/db/newgame-");
    source.Append(kind.ToString());
    source.AppendChar('/');
    if (!fs.Exists(source))
        return false;
    if (!fs.Exists(String("/saves/")))
        fs.MakeDirectory(String("/saves/"));
    const String target = SlotFolder();
    if (!fs.Exists(target))
        fs.MakeDirectory(target);

    // A save of the slot that still waits for a file another program holds is finished first: the new
    // game's temporaries would overwrite its waiting copies, and the load that follows would bring the
    // old game back in the new one's place.
    // One series of waits serves the finishing and the new game's own save.
    GameSaveWaits waits;
    GameSaveFolder before;
    const GameSaveRecovery recovery = GameSaveSet::Recover(target, waits, &before);
    if (recovery == GameSaveRecovery::kWaiting || recovery == GameSaveRecovery::kUnreadable) {
        WarnPlayer(SlotUnreadableText("The new game cannot be saved yet", before, "start the new game again"));
        return false;
    }

    // The new game's files go into the slot as one save, over whatever game the slot held.
    GameSaveSet save;
    profileDb.Load(DbResource::FindOrCreate(Joined(source, "profiles.json"), kResource_Create | kResource_Find));
    if (JsonValue* first = CurrentProfile())
        first->SetStringAt("username", playerName.ToString());
    profileDb.SaveAs(Joined(target, "profiles.json"), &save);
    profileDb.Unload();
    PointReference(profile, nullptr);

    inventoryDb.Load(DbResource::FindOrCreate(Joined(source, "inventory.json"), kResource_Create | kResource_Find));
    inventoryDb.SaveAs(Joined(target, "inventory.json"), &save);
    inventoryDb.UnloadDocument();
    PointReference(inventory, nullptr);

    tankDb.Load(DbResource::FindOrCreate(Joined(source, "tanks.json"), kResource_Create | kResource_Find));
    if (tankDb.IsLoaded() && tankDb.Count() > 0) {
        JsonValue* first = tankDb.ItemAt(0);
        if (first->IsObject()) {
            String key("@ui_newgame_label_");
            key.Append(kind.ToString());
            key.AppendCString("_title");
            first->SetStringAt("name", Translate(key));
        }
    }
    tankDb.SaveAs(Joined(target, "tanks.json"), &save);
    tankDb.UnloadDocument();
    // A save whose journal went down counts even while a file of it waits for its place: the game goes
    // on from what it wrote, whatever of it the disk cannot give back yet.
    const bool written = save.Commit(waits) || save.Counts();
    // Every item reference pointed into the documents just unloaded.
    PointReference(currtank, nullptr);
    PointReference(tanks, nullptr);
    PointReference(selectedactor, nullptr);
    // Loads the new game, or the slot's own game again when the new one could not be written.
    pendingProfileSlot = GameTruncateInt(activeprofileslot.Value());
    if (written) {
        pendingNewGame = save.AsRead();
        return true;
    }
    String text("The new game could not be written to ");
    text.Append(PlayerPath(target));
    text.AppendCString(": the disk did not take its files. The saved game there is kept as it is.");
    WarnPlayer(std::move(text));
    return false;
}

String Game::PlayerPath(const String& path) const {
    SharedRef files = GetCurrentFsSystem();
    const String host = files ? files.As<FsSystem>()->GetNativePath(path) : String();
    const String shown = host.IsEmpty() ? String() : HostPathForUser(host);
    return shown.IsEmpty() ? path : shown;
}

String Game::UnreadableFileText(const HostFileError& cause, const String& path) const {
    const uint32_t slash = path.FindLast('/');
    const uint32_t cut = slash < path.Length() ? slash + 1 : 0;
    const String name = path.Substring(cut, path.Length() - cut);
    const String folder = PlayerPath(path.Substring(0, cut));
    if (cause.fault == HostFileFault::kFolderDenied) {
        // Nothing in the folder can be seen: not even whether the file is there.
        String text("your user may not open the folder ");
        text.Append(folder);
        text.AppendCString(" of the saved game");
        return text;
    }
    String ofTheSave(name);
    ofTheSave.AppendCString(" of the saved game in ");
    ofTheSave.Append(folder);
    String text;
    switch (cause.fault) {
    case HostFileFault::kHeld: text.AppendCString("another program holds the file "); break;
    case HostFileFault::kDenied: text.AppendCString("your user may not read the file "); break;
    case HostFileFault::kFolder: text.AppendCString("a folder stands where the file "); break;
    case HostFileFault::kReadError: text.AppendCString("the disk could not read the file "); break;
    default: text.AppendCString("the file "); break;
    }
    text.Append(ofTheSave);
    if (cause.fault == HostFileFault::kFolder) {
        text.AppendCString(" should be");
    } else if (cause.fault != HostFileFault::kHeld && cause.fault != HostFileFault::kDenied &&
               cause.fault != HostFileFault::kReadError) {
        text.AppendCString(" cannot be read");
        AppendHostFileWords(text, cause);   // the system's words, where the game has none of its own
    }
    return text;
}

String Game::SlotUnreadableText(const char* what, const GameSaveFolder& slot, const char* again) const {
    String text(what);
    text.AppendCString(": ");
    if (slot.outcome == GameSaveRecovery::kDamaged || slot.outcome == GameSaveRecovery::kMissing) {
        // The file is kept for the player to mend or replace: the game never writes over it.
        const uint32_t slash = slot.held.FindLast('/');
        const uint32_t cut = slash < slot.held.Length() ? slash + 1 : 0;
        const String folder = PlayerPath(slot.held.Substring(0, cut));
        text.AppendCString("the file ");
        text.Append(slot.held.Substring(cut, slot.held.Length() - cut));
        if (slot.outcome == GameSaveRecovery::kDamaged) {
            text.AppendCString(" of the saved game in ");
            text.Append(folder);
            text.AppendCString(" is damaged (");
            text.AppendCString(slot.cause.text);
            text.AppendCString("). It is kept as it is: put back a copy of it");
        } else {
            text.AppendCString(" is missing from the saved game in ");
            text.Append(folder);
            text.AppendCString(". The other files are kept as they are: put back a copy of it");
        }
        text.AppendCString(", or move the folder ");
        text.Append(folder);
        text.AppendCString(" away to start anew, and ");
        text.AppendCString(again);
        text.AppendChar('.');
        return text;
    }
    // A save that waits waits for a file another program holds, whatever kept it.
    HostFileError cause = slot.cause;
    if (slot.outcome == GameSaveRecovery::kWaiting)
        cause.fault = HostFileFault::kHeld;
    text.Append(UnreadableFileText(cause, slot.held));
    text.AppendCString(". ");
    switch (cause.fault) {
    case HostFileFault::kHeld: text.AppendCString("Close that program and "); break;
    case HostFileFault::kDenied: text.AppendCString("Give your user the right to read it and "); break;
    case HostFileFault::kFolderDenied: text.AppendCString("Give your user the right to open that folder and "); break;
    case HostFileFault::kFolder: text.AppendCString("Move that folder away and "); break;
    case HostFileFault::kReadError: text.AppendCString("Check the disk and "); break;
    default: text.AppendCString("Make it readable and "); break;
    }
    text.AppendCString(again);
    text.AppendCString("; the saved game is kept as it is.");
    return text;
}

void Game::WarnPlayer(String text) {
    LogMessage(kLogError, String(text));
    if (platform)
        platform->ShowWarning(text);
}
