// QuestDb: the quest database of "/repo/db/quests.json", indexed by id, with each quest's proc script.
#pragma once
#include <cstdint>

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/SharedObj.h"
#include "gamedb/GameDb.h"

class GameProcResource;

// The quests; a quest whose "proc" names a script that loads keeps that GameProcResource.
class QuestDb : public GameDb {
public:
    QuestDb();
    ~QuestDb() override;

    // Drops the document, the index and the procs.
    void Reset() override;
    // For each quest in list order with a readable "id" and a "proc" text: loads that proc and
    // keeps it under the id when it loaded (a later quest of the same id replaces it).
    void LoadProcs();
    // The quest's loaded proc with one reference for the caller, or none.
    SharedRef FindProc(uint32_t questId) const;
    // The quest's loaded proc without a reference of its own, or null: valid while a pin is held.
    GameProcResource* PinnedProc(uint32_t questId) const;
    // While a pin is held, procs the database drops (Reset, a reload, a quest's proc replaced) stay
    // alive until the last pin goes, so a caller walking many quests holds one pin instead of a
    // reference per quest across script calls that may reload the database. Pins nest.
    void Pin() { ++pins; }
    void Unpin();
    // Runs the top level of every kept proc again, in the proc map's order.
    void RunProcTopLevels();
    // Number of kept procs.
    uint32_t ProcCount() const { return procs.Count(); }

protected:
    // Indexes the ids, then loads the procs.
    void OnLoaded() override;

private:
    // Gives up the map's reference to a dropped proc, or keeps it for the last pin.
    void Drop(GameProcResource* proc);

    // Keeps procsById in step with procs after the proc of questId changed.
    void IndexProc(uint32_t questId, GameProcResource* proc);

    HashMap<uint32_t, GameProcResource*> procs;   // each holds one reference
    // The same procs by id (null for none), read by every quest event for every quest: while every
    // id is below kDirectIds (quest ids are small), or else the map answers.
    static const uint32_t kDirectIds = 4096;
    Array<GameProcResource*> procsById;
    bool allIdsDirect = true;
    uint32_t pins = 0;
    Array<GameProcResource*> dropped;              // references kept while pinned
};

// Holds a pin on a quest database for its scope.
class QuestProcPin {
public:
    explicit QuestProcPin(QuestDb& db) : database(db) { database.Pin(); }
    ~QuestProcPin() { database.Unpin(); }
    QuestProcPin(const QuestProcPin&) = delete;
    QuestProcPin& operator=(const QuestProcPin&) = delete;

private:
    QuestDb& database;
};

// The process-wide quest database.
extern QuestDb g_questDb;
