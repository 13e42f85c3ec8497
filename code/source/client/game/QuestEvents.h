// QuestEvents: the eight events the game raises in the proc scripts of the current profile's quests.
#pragma once
#include <cstdint>

#include "core/JsonValue.h"
#include "script/DomContext.h"

class DomValue;
class Game;
class GameProcResource;

// Each event walks a quest list of the current profile ("quests.ongoing", or "quests.future" for
// the availability check) and calls the event's function, when the quest's loaded proc defines it,
// in a script context of its own: the events' context, emptied after every call (as good as a fresh
// one, without making one each time), or a fresh one when an event is raised from inside another.
// The number of quests is taken before the walk; the list itself is fetched again for every quest,
// since a called script may replace it. Main thread only.
class QuestEvents {
public:
    explicit QuestEvents(Game& owner) : game(owner) {}

    void OnBalanceChange(double amount);
    void OnFrameUpdate(double dt);
    void OnInventoryChange();
    // Each quest gets a copy of the removed item of its own.
    void OnItemRemoved(const JsonValue& item, double count);
    // Each quest gets a reference to the caller's record.
    void OnItemSpawned(JsonValue* item);
    // OnSimulationUpdate over the ongoing quests, then OnAvailabilityCheck over the future ones.
    // True when a quest's function was called (so the databases may have changed).
    bool OnSimulationUpdate();
    void OnTankChange();
    // Runs the top level of every loaded quest proc again (after a language change).
    void RunTopLevels();

private:
    // Builds the arguments of one call in its context; answers their count (at most 2).
    typedef uint32_t (*ArgumentMaker)(DomContext& context, DomValue** arguments, const void* data);
    struct Event;
    // Answers the number of quests whose function was called.
    uint32_t Raise(const Event& event, const JsonHashedKey& list, ArgumentMaker make, const void* data);
    // Builds the arguments in target and calls the event's function of the proc there; true when it ran.
    static bool CallEvent(GameProcResource& proc, const Event& event, ArgumentMaker make, const void* data,
                          DomContext& target);
    // One quest's call while the events' context is busy with another; true when the function ran.
    bool CallInFreshContext(GameProcResource& proc, const Event& event, ArgumentMaker make, const void* data);

    Game& game;
    DomContext context;
    bool contextBusy = false;
};
