// UiGameServices: the user interface's registration point for the game it shows.
#include "ui/UiGameServices.h"

#include "script/DomContext.h"
#include "script/DomValue.h"

namespace {

UiGameServices* sServices = nullptr;

// Member lookups of the game value; the game answers them without using the context.
DomValue* GameMember(const char* member) {
    DomValue* game = sServices ? sServices->GameValue() : nullptr;
    if (!game)
        return nullptr;
    int32_t index = game->MemberIndex(member);
    if (index < 0)
        return nullptr;
    static thread_local DomContext lookup;
    return game->MemberAt(lookup, uint32_t(index));
}

}  // namespace

UiGameServices* UiGetGameServices() { return sServices; }
void UiSetGameServices(UiGameServices* services) { sServices = services; }

double UiGameNumber(const char* member) {
    DomValue* v = GameMember(member);
    return v ? v->ToNumber() : 0.0;
}

void UiGameAssign(const char* member, DomValue* value) {
    if (DomValue* v = GameMember(member))
        v->Assign(value);
}
