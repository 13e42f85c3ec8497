// QuestDb: the quest database of "/repo/db/quests.json", indexed by id, with each quest's proc script.
#pragma once
#include <cstdint>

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
    // Runs the top level of every kept proc again, in the proc map's order.
    void RunProcTopLevels();
    // Number of kept procs.
    uint32_t ProcCount() const { return procs.Count(); }

protected:
    // Indexes the ids, then loads the procs.
    void OnLoaded() override;

private:
    HashMap<uint32_t, GameProcResource*> procs;   // each holds one reference
};

// The process-wide quest database.
extern QuestDb g_questDb;
