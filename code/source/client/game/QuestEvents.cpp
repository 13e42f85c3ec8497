// QuestEvents: raising an event over a quest list.
#include "game/QuestEvents.h"

#include "game/Game.h"
#include "game/GameProcResource.h"
#include "game/QuestDb.h"
#include "script/DomContext.h"
#include "script/DomDbPlace.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"

#include <memory>
#include <new>

namespace {

// The profile's "quests" member of that name, or null. The keys come hashed: a round looks the
// list up again for every quest.
const JsonValue* QuestList(const Game& game, const JsonHashedKey& questsKey, const JsonHashedKey& name) {
    // Read only: nothing detached. Without a profile the item is the shared nil, which has no members.
    const JsonValue* quests = game.profileDb.ItemAt(0)->FindMember(questsKey);
    return quests ? quests->FindMember(name) : nullptr;
}

uint32_t NoArguments(DomContext&, DomValue**, const void*) { return 0; }

// A number in the context's arena. Numbers own nothing, so, like the machine's own, they are not
// recorded for destruction: releasing the frame drops them with the arena.
DomValue* NewNumber(DomContext& context, double x) {
    return new (context.Allocate(sizeof(DomNumber))) DomNumber(x);
}

uint32_t OneNumber(DomContext& context, DomValue** arguments, const void* data) {
    arguments[0] = NewNumber(context, *static_cast<const double*>(data));
    return 1;
}

struct RemovedItem {
    const JsonValue* item;
    double count;
};

uint32_t ItemCopyAndNumber(DomContext& context, DomValue** arguments, const void* data) {
    const RemovedItem* removed = static_cast<const RemovedItem*>(data);
    arguments[0] = context.NewDbItem(*removed->item);
    arguments[1] = NewNumber(context, removed->count);
    return 2;
}

// A reference through the caller's place, which outlives every call of the round.
uint32_t ItemReference(DomContext& context, DomValue** arguments, const void* data) {
    DomDbPlace* place = const_cast<DomDbPlace*>(static_cast<const DomDbPlace*>(data));
    place->AddRef();
    arguments[0] = context.NewDbItemRefAt(place);
    return 1;
}

}  // namespace

// An event's name as a String made once, with its hash: a proc compares it with the name it found
// last by length and bytes, where a NUL-terminated text would be scanned for its end on every call.
struct QuestEvents::Event {
    explicit Event(const char* text) : name(text), hash(DomNamespace::NameHashOf(name)) {}
    const String name;
    const uint32_t hash;
};

namespace {

const JsonHashedKey& OngoingQuests() {
    static const JsonHashedKey key("ongoing");
    return key;
}

const JsonHashedKey& FutureQuests() {
    static const JsonHashedKey key("future");
    return key;
}

}  // namespace

inline bool QuestEvents::CallEvent(GameProcResource& proc, const Event& event, ArgumentMaker make, const void* data,
                                   DomContext& target) {
    DomValue* arguments[2] = {nullptr, nullptr};
    const uint32_t n = make(target, arguments, data);
    return proc.CallFunction(event.name, event.hash, arguments, n, &target);
}

uint32_t QuestEvents::Raise(const Event& event, const JsonHashedKey& list, ArgumentMaker make, const void* data) {
    static const JsonHashedKey questsKey("quests");
    const QuestProcPin pin(g_questDb);   // procs stay alive across the calls, whatever they reload
    const JsonValue* first = QuestList(game, questsKey, list);
    const uint32_t count = first ? first->ElementCount() : 0;
    uint32_t called = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A script may have replaced the profile or the list: look them up afresh.
        const JsonValue* quests = QuestList(game, questsKey, list);
        int32_t id = 0;   // kept when the item is no number: no quest has it
        if (quests)
            JsonValue::GetInt(quests->GetElement(i), id);
        GameProcResource* proc = g_questDb.PinnedProc(uint32_t(id));
        if (!proc)
            continue;
        if (contextBusy) {
            called += CallInFreshContext(*proc, event, make, data);
            continue;
        }
        contextBusy = true;
        called += CallEvent(*proc, event, make, data, context);
        context.ReleaseFrame();
        contextBusy = false;
    }
    return called;
}

bool QuestEvents::CallInFreshContext(GameProcResource& proc, const Event& event, ArgumentMaker make,
                                     const void* data) {
    // Raised from inside another event's call: that call's values stay where they are.
    std::unique_ptr<DomContext> nested(new DomContext);
    return CallEvent(proc, event, make, data, *nested);
}

// Each event is made on first use and never destroyed: an event may still be raised while the
// program exits.

void QuestEvents::OnBalanceChange(double amount) {
    static const Event& event = *new Event("OnBalanceChange");
    Raise(event, OngoingQuests(), OneNumber, &amount);
}

void QuestEvents::OnFrameUpdate(double dt) {
    static const Event& event = *new Event("OnFrameUpdate");
    Raise(event, OngoingQuests(), OneNumber, &dt);
}

void QuestEvents::OnInventoryChange() {
    static const Event& event = *new Event("OnInventoryChange");
    Raise(event, OngoingQuests(), NoArguments, nullptr);
}

void QuestEvents::OnItemRemoved(const JsonValue& item, double count) {
    static const Event& event = *new Event("OnItemRemoved");
    const RemovedItem removed{&item, count};
    Raise(event, OngoingQuests(), ItemCopyAndNumber, &removed);
}

void QuestEvents::OnItemSpawned(JsonValue* item) {
    static const Event& event = *new Event("OnItemSpawned");
    // The record lives only as long as the caller's call: a reference a quest keeps beyond the
    // round finds nothing afterwards instead of the caller's freed record.
    DomDbPlace* place = DomDbPlace::NewHostRoot(item);
    Raise(event, OngoingQuests(), ItemReference, place);
    place->Orphan();
    place->Release();
}

bool QuestEvents::OnSimulationUpdate() {
    static const Event& update = *new Event("OnSimulationUpdate");
    static const Event& check = *new Event("OnAvailabilityCheck");
    const uint32_t called = Raise(update, OngoingQuests(), NoArguments, nullptr);
    return called + Raise(check, FutureQuests(), NoArguments, nullptr) != 0;
}

void QuestEvents::OnTankChange() {
    static const Event& event = *new Event("OnTankChange");
    Raise(event, OngoingQuests(), NoArguments, nullptr);
}

void QuestEvents::RunTopLevels() { g_questDb.RunProcTopLevels(); }
