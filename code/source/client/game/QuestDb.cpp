// QuestDb: the quest index and the proc scripts kept per quest.
#include "game/QuestDb.h"

#include "game/GameProcResource.h"

// Keeps one counted reference per quest id to its loaded proc script, and answers lookups by id
// for the quest events. Loading indexes the ids and then fills the map and, beside it, a direct
// array that serves lookups while the ids stay small. References given up by a reset or a
// replacement pass through one place, which releases them at once or parks them until the last pin
// goes.
QuestDb g_questDb;

QuestDb::QuestDb() : GameDb("Error in quests db: duplicate quest id ", "Error in quests db: quest without id.") {}

QuestDb::~QuestDb() {
    // With the pins zeroed first, Reset releases the map's references directly instead of parking
    // them; Unpin then flushes those parked earlier.
    pins = 0;
    Reset();
    Unpin();
}

void QuestDb::Drop(GameProcResource* proc) {
    if (pins)
        dropped.Append(proc);
    else
        proc->Release();
}

void QuestDb::Unpin() {
    if (pins)
        --pins;
    if (pins || dropped.Count() == 0)
        return;
    Array<GameProcResource*> released;
    released.Swap(dropped);   // a released proc's teardown may reach the database again
    for (GameProcResource* proc : released)
        proc->Release();
}

void QuestDb::Reset() {
    for (HashMap<uint32_t, GameProcResource*>::Node& node : procs)
        Drop(node.value);
    procs.Clear();
    procsById.Clear();
    allIdsDirect = true;
    GameDb::Reset();
}

void QuestDb::OnLoaded() {
    Reindex();
    LoadProcs();
}

void QuestDb::LoadProcs() {
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i) {
        const JsonValue* quest = static_cast<const GameDb*>(this)->ItemAt(int32_t(i));
        int32_t id = 0;
        String path;
        if (!JsonValue::GetInt(quest->Find("id"), id) || !JsonValue::ToString(quest->Find("proc"), path) ||
            path.IsEmpty())
            continue;
        SharedRef proc = GameProcResource::FindOrCreate(path, kResource_Create | kResource_Find);
        if (!proc)
            continue;
        GameProcResource* resource = proc.As<GameProcResource>();
        resource->Load();
        if (resource->State() != kState_LoadSuccess)
            continue;
        // Taken before the old entry is dropped, so a duplicate id that names the same script
        // can't free it in between.
        resource->AddRef();   // the map's own reference
        HashMap<uint32_t, GameProcResource*>::Node* node = procs.Find(uint32_t(id));
        if (node) {
            Drop(node->value);
            node->value = resource;
        } else {
            procs.InsertOrAssign(uint32_t(id), resource);
        }
        IndexProc(uint32_t(id), resource);
    }
}

void QuestDb::IndexProc(uint32_t questId, GameProcResource* proc) {
    if (!allIdsDirect)
        return;
    // A negative id such as -1 arrives as 4294967295 and also ends direct indexing, which stays
    // off until Reset.
    if (questId >= kDirectIds) {
        allIdsDirect = false;
        procsById.Clear();
        return;
    }
    // Id 5 on an empty array appends six slots, 0 to 5, with null in the gaps.
    while (procsById.Count() <= questId)
        procsById.Append(nullptr);
    procsById[questId] = proc;
}

SharedRef QuestDb::FindProc(uint32_t questId) const {
    GameProcResource* const* proc = procs.FindValue(questId);
    return proc ? SharedRef(*proc) : SharedRef();
}

GameProcResource* QuestDb::PinnedProc(uint32_t questId) const {
    if (allIdsDirect)
        return questId < procsById.Count() ? procsById[questId] : nullptr;
    GameProcResource* const* proc = procs.FindValue(questId);
    return proc ? *proc : nullptr;
}

void QuestDb::RunProcTopLevels() {
    for (HashMap<uint32_t, GameProcResource*>::Node& node : procs)
        node.value->RunTopLevel();
}
