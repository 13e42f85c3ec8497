// QuestEvents: raising an event over a quest list.
#include "game/QuestEvents.h"

#include "game/Game.h"
#include "game/GameProcResource.h"
#include "game/QuestDb.h"
#include "script/DomContext.h"
#include "script/DomValues.h"

namespace {

uint32_t NoArguments(DomContext&, DomValue**, const void*) { return 0; }

uint32_t OneNumber(DomContext& context, DomValue** arguments, const void* data) {
    arguments[0] = context.NewHostValue<DomNumber>(*static_cast<const double*>(data));
    return 1;
}

struct RemovedItem {
    const JsonValue* item;
    double count;
};

uint32_t ItemCopyAndNumber(DomContext& context, DomValue** arguments, const void* data) {
    const RemovedItem* removed = static_cast<const RemovedItem*>(data);
    arguments[0] = context.NewDbItem(*removed->item);
    arguments[1] = context.NewHostValue<DomNumber>(removed->count);
    return 2;
}

uint32_t ItemReference(DomContext& context, DomValue** arguments, const void* data) {
    arguments[0] = context.NewDbItemRef(const_cast<JsonValue*>(static_cast<const JsonValue*>(data)));
    return 1;
}

}  // namespace

void QuestEvents::Raise(const char* event, const char* list, ArgumentMaker make, const void* data) {
    const JsonValue* profile = game.CurrentProfile();
    const JsonValue* quests = profile ? profile->Find(list) : nullptr;
    const uint32_t count = quests ? quests->ElementCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A script may have replaced the profile or the list: look them up afresh.
        profile = game.CurrentProfile();
        quests = profile ? profile->Find(list) : nullptr;
        int32_t id = 0;
        if (!quests || !quests->IsArray() || !JsonValue::GetInt(quests->GetElement(i), id))
            id = 0;
        SharedRef proc = g_questDb.FindProc(uint32_t(id));
        if (!proc)
            continue;
        DomContext context;
        DomValue* arguments[2] = {nullptr, nullptr};
        const uint32_t n = make(context, arguments, data);
        proc.As<GameProcResource>()->CallFunction(event, arguments, n, &context);
    }
}

void QuestEvents::OnBalanceChange(double amount) { Raise("OnBalanceChange", "quests.ongoing", OneNumber, &amount); }

void QuestEvents::OnFrameUpdate(double dt) { Raise("OnFrameUpdate", "quests.ongoing", OneNumber, &dt); }

void QuestEvents::OnInventoryChange() { Raise("OnInventoryChange", "quests.ongoing", NoArguments, nullptr); }

void QuestEvents::OnItemRemoved(const JsonValue& item, double count) {
    const RemovedItem removed{&item, count};
    Raise("OnItemRemoved", "quests.ongoing", ItemCopyAndNumber, &removed);
}

void QuestEvents::OnItemSpawned(JsonValue* item) { Raise("OnItemSpawned", "quests.ongoing", ItemReference, item); }

void QuestEvents::OnSimulationUpdate() {
    Raise("OnSimulationUpdate", "quests.ongoing", NoArguments, nullptr);
    Raise("OnAvailabilityCheck", "quests.future", NoArguments, nullptr);
}

void QuestEvents::OnTankChange() { Raise("OnTankChange", "quests.ongoing", NoArguments, nullptr); }

void QuestEvents::RunTopLevels() { g_questDb.RunProcTopLevels(); }
