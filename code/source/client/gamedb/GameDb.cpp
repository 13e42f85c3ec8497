// GameDb: the list document, its id index and the lookups by id and position.
#include "gamedb/GameDb.h"

#include <atomic>
#include <utility>

#include "core/FsSystem.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/NumberFormat.h"
#include "gamedb/GameSaveSet.h"

namespace {
// One counter serves all databases: each construction, reset and unload draws a fresh number, so
// two databases do not share one until the 32 bits wrap.
std::atomic<uint32_t> g_nextGeneration{1};
}

// Only the message pointers are kept, so the texts must outlive the database.
GameDb::GameDb(const char* duplicateKeyMessage_, const char* missingKeyMessage_)
    : duplicateKeyMessage(duplicateKeyMessage_), missingKeyMessage(missingKeyMessage_),
      generation(g_nextGeneration.fetch_add(1)) {}

GameDb::~GameDb() = default;

void GameDb::SetDocument(JsonValue list) {
    Reset();
    // Reset has to come first, since it clears both the document and the loaded flag; Reindex has
    // to come last, since List() answers null until the flag is set.
    document.AssignMove(list);
    loaded = true;
    Reindex();
}

void GameDb::Load(SharedRef given) {
    Reset();   // the caller's reference keeps a resource already held alive
    if (!given)
        return;
    DbResource* database = given.As<DbResource>();
    database->Load();
    if (database->State() != kState_LoadSuccess)
        return;
    // The resource is kept before OnLoaded runs because indexing reaches the list through it. A
    // failed load has returned by now, leaving the state Reset made.
    resource = std::move(given);
    loaded = true;
    OnLoaded();
}

void GameDb::OnLoaded() { Reindex(); }

void GameDb::Reset() {
    generation = g_nextGeneration.fetch_add(1);
    index.Clear();
    document.Clear();
    resource.Reset();
    loaded = false;
}

void GameDb::UnloadDocument() {
    // The number changes even when no resource is held. Index entries outlive the unloaded list,
    // which is why the lookups check each position against the current element count.
    generation = g_nextGeneration.fetch_add(1);
    if (DbResource* database = Resource())
        database->Unload();
}

String GameDb::LoadedPath() const {
    DbResource* database = Resource();
    return database && database->State() == kState_LoadSuccess ? database->Name() : String();
}

void GameDb::WriteList(const String& path, const JsonValue& list, StringView firstKey, bool pretty, GameSaveSet* save) {
    DbResource* database = Resource();
    if (!database || database->State() != kState_LoadSuccess || path.IsEmpty())
        return;
    // Only a write to the resource's own file passes it on; a copy saved under another path leaves
    // its recorded write time alone.
    DbResource* own = path.Equals(database->Name()) ? database : nullptr;
    if (save) {
        // Add turns the list into text at once, so later edits do not reach this save; the file is
        // written when the caller commits.
        save->Add(path, list, firstKey, pretty, own);
        return;
    }
    GameSaveSet alone;
    alone.Add(path, list, firstKey, pretty, own);
    // The result is not passed on: a failed write shows only in the log.
    alone.Commit();
}

String GameDbSiblingPath(const String& path, const char* name) {
    const char* text = path.CStr();
    int32_t slash = -1;
    for (uint32_t i = 0; i < path.Length(); ++i)
        if (text[i] == '/')
            slash = int32_t(i);
    // For "/a/b/c.json" and "d.json" the last slash is at 4, so five characters are kept and the
    // result is "/a/b/d.json".
    String sibling = slash >= 0 ? String(text, uint32_t(slash + 1)) : String();
    sibling.AppendCString(name);
    return sibling;
}

bool GameDb::Contains(uint32_t id) const {
    return index.FindValue(id) != nullptr;
}

JsonValue* GameDb::Find(uint32_t id) {
    const uint32_t* position = index.FindValue(id);
    JsonValue* list = List();
    if (!position || !list || *position >= list->ElementCount())
        return &gJsonSharedNil;
    return list->GetMutableElement(*position);
}

const JsonValue* GameDb::FindItem(uint32_t id) const {
    const uint32_t* position = index.FindValue(id);
    const JsonValue* list = List();
    if (!position || !list || *position >= list->ElementCount())
        return nullptr;
    return list->GetElement(*position);
}

uint32_t GameDb::Count() const {
    const JsonValue* list = List();
    return list ? list->ElementCount() : 0;
}

JsonValue* GameDb::ItemAt(int32_t position) {
    JsonValue* list = List();
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (!list || position < 0)
        return &gJsonSharedNil;
    return list->GetMutableElement(uint32_t(position));
}

JsonValue* GameDb::Document() {
    JsonValue* list = List();
    return list ? list : &gJsonSharedNil;
}

void GameDb::Reindex() {
    index.Clear();
    // The duplicate message alone decides whether there is an id index, so a database passes both
    // messages or neither.
    if (duplicateKeyMessage)
        BuildIdIndex(true);
}

// With ids 7, 9, 7 the index holds 7 at position 0 and 9 at position 1; the third item is logged
// and stays reachable by position only.
void GameDb::BuildIdIndex(bool logMessages) {
    index.Clear();
    const JsonValue* list = List();
    if (!list || !list->IsArray())
        return;
    const uint32_t count = list->ElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id = 0;
        if (!JsonValue::GetInt(list->GetElement(i)->Find("id"), id)) {
            if (logMessages)
                LogMessage(kLogError, String(missingKeyMessage));
            continue;
        }
        // Ids are read signed and keyed unsigned: -1 is stored under 4294967295, and a lookup
        // needs the same cast.
        if (index.FindValue(uint32_t(id))) {
            if (logMessages) {
                String message(duplicateKeyMessage);
                message += FormatInt(id);
                LogMessage(kLogError, static_cast<String&&>(message));
            }
            continue;
        }
        // The position counts skipped items too, so it matches the list itself.
        index.InsertOrAssign(uint32_t(id), i);
    }
}
