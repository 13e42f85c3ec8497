// QuestEvents: raising an event over a quest list.
#include "game/QuestEvents.h"

#include "game/Game.h"
#include "game/GameProcResource.h"
#include "game/QuestDb.h"
#include "script/DomContext.h"
#include "script/DomNamespace.h"
#include "script/DomValues.h"

#include <new>

namespace {

// The profile's "quests" member of that name, or null. The keys come hashed: a round looks the
// list up again for every quest.
const JsonValue* QuestList(Game& game, const JsonHashedKey& name) {
    static const JsonHashedKey questsKey("quests");
    const GameDb& profiles = game.profileDb;   // read only: nothing detached
    const JsonValue* profile = profiles.ItemAt(0);   // the shared nil when there is none
    const JsonValue* quests = profile && profile->IsObject() ? profile->FindMember(questsKey) : nullptr;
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

uint32_t ItemReference(DomContext& context, DomValue** arguments, const void* data) {
    arguments[0] = context.NewDbItemRef(const_cast<JsonValue*>(static_cast<const JsonValue*>(data)));
    return 1;
}

}  // namespace

uint32_t QuestEvents::Raise(const String& event, const char* list, ArgumentMaker make, const void* data) {
    const JsonHashedKey listKey(list);
    const uint32_t eventHash = DomNamespace::NameHashOf(event);
    const QuestProcPin pin(g_questDb);   // procs stay alive across the calls, whatever they reload
    const JsonValue* first = QuestList(game, listKey);
    const uint32_t count = first ? first->ElementCount() : 0;
    uint32_t called = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A script may have replaced the profile or the list: look them up afresh.
        const JsonValue* quests = QuestList(game, listKey);
        int32_t id = 0;
        if (!quests || !quests->IsArray() || !JsonValue::GetInt(quests->GetElement(i), id))
            id = 0;
        GameProcResource* proc = g_questDb.PinnedProc(uint32_t(id));
        if (!proc)
            continue;
        std::unique_ptr<DomContext> nested;
        const bool reuse = !contextBusy;
        if (!reuse)
            nested.reset(new DomContext);
        DomContext& target = reuse ? context : *nested;
        contextBusy = true;
        DomValue* arguments[2] = {nullptr, nullptr};
        const uint32_t n = make(target, arguments, data);
        if (proc->CallFunction(event, eventHash, arguments, n, &target))
            ++called;
        if (reuse) {
            context.ReleaseFrame();
            contextBusy = false;
        }
    }
    return called;
}

// Each event's name is a String made on first use and never destroyed (an event may still be raised
// while the program exits): a proc compares it with the name it found last by length and bytes,
// where a NUL-terminated text would be scanned for its end on every call.

void QuestEvents::OnBalanceChange(double amount) {
    static const String& name = *new String("OnBalanceChange");
    Raise(name, "ongoing", OneNumber, &amount);
}

void QuestEvents::OnFrameUpdate(double dt) {
    static const String& name = *new String("OnFrameUpdate");
    Raise(name, "ongoing", OneNumber, &dt);
}

void QuestEvents::OnInventoryChange() {
    static const String& name = *new String("OnInventoryChange");
    Raise(name, "ongoing", NoArguments, nullptr);
}

void QuestEvents::OnItemRemoved(const JsonValue& item, double count) {
    static const String& name = *new String("OnItemRemoved");
    const RemovedItem removed{&item, count};
    Raise(name, "ongoing", ItemCopyAndNumber, &removed);
}

void QuestEvents::OnItemSpawned(JsonValue* item) {
    static const String& name = *new String("OnItemSpawned");
    Raise(name, "ongoing", ItemReference, item);
}

bool QuestEvents::OnSimulationUpdate() {
    static const String& update = *new String("OnSimulationUpdate");
    static const String& check = *new String("OnAvailabilityCheck");
    const uint32_t called = Raise(update, "ongoing", NoArguments, nullptr);
    return called + Raise(check, "future", NoArguments, nullptr) != 0;
}

void QuestEvents::OnTankChange() {
    static const String& name = *new String("OnTankChange");
    Raise(name, "ongoing", NoArguments, nullptr);
}

void QuestEvents::RunTopLevels() { g_questDb.RunProcTopLevels(); }
