// GameBuiltins: the built-in table of `game`, the function objects and their entry.
#include "game/GameBuiltins.h"
#include "game/GameBuiltinBodies.h"

#include <tuple>
#include <typeinfo>
#include <utility>

#include "game/Game.h"
#include "game/GamePlatform.h"
#include "game/GameCamera.h"
#include "game/GamePresentation.h"
#include "game/GameTankView.h"
#include "game/Worker.h"
#include "gamedb/WorkerPort.h"
#include "script/DomBuiltin.h"
#include "script/DomContext.h"

namespace {

// Posts the export only while the worker is idle and the language may name a file.
DomValue* ExportPO(GameCall& call) {
    Worker* worker = call.game.worker;
    // Checked before anything is converted or posted, so a call while the worker is busy leaves
    // the awaited request as it was.
    if (!worker || !worker->IsIdle())
        return &gDomNil;
    // Argument 0 is the game, so the script's first argument is number 1 and needs a count of at
    // least 2. Without it the language is the empty string, which goes through the same check.
    const String language = call.argc >= 2 ? call.Argument(1)->ToString() : String();
    if (!IsExportLanguage(language))
        return &gDomNil;
    const int32_t sequence = worker->PostExportPO(language);
    // Zero means no request was posted; returning here keeps the previously awaited number.
    if (!sequence)
        return &gDomNil;
    // Remembers the request under the same number the script receives.
    g_awaitedRequest = uint32_t(sequence);
    return call.context.NewNumber(float(sequence));
}

// The table row demands an argument, so call.integer is filled in by the time this runs; the quest
// notifications below rely on the same.
DomValue* NotifyAddExperience(GameCall& call) {
    call.game.NotifyAddExperience(int32_t(call.integer));
    return &gDomNil;
}

DomValue* NotifyBalanceChange(GameCall& call) {
    // Passed on as a double, so fractions of the amount survive, unlike in the integer
    // notifications.
    call.game.NotifyBalanceChange(call.number);
    return &gDomNil;
}

DomValue* NotifyIncomeAcquired(GameCall& call) {
    call.game.NotifyIncomeAcquired(call.number);
    return &gDomNil;
}

DomValue* NotifyQuestAvailable(GameCall& call) {
    call.game.NotifyQuestAvailable(int32_t(call.integer));
    return &gDomNil;
}

DomValue* NotifyQuestAccepted(GameCall& call) {
    call.game.NotifyQuestAccepted(int32_t(call.integer));
    return &gDomNil;
}

DomValue* NotifyQuestCompleted(GameCall& call) {
    // Completion and failure share one path in the game; only the flag tells them apart.
    call.game.FinishQuest(int32_t(call.integer), true);
    return &gDomNil;
}

DomValue* NotifyQuestFailed(GameCall& call) {
    call.game.FinishQuest(int32_t(call.integer), false);
    return &gDomNil;
}

DomValue* SetLanguage(GameCall& call) {
    call.game.SetLanguage(call.text);
    return &gDomNil;
}

// Needs the player's name and the kind; answers whether the new game was written, so that the page
// stays where the player can start it again once the slot can be written.
DomValue* Newgame(GameCall& call) {
    // Three counts the game itself, the name and the kind; with fewer, nil is returned instead of
    // a boolean and no game is created.
    if (call.argc < 3)
        return &gDomNil;
    return DomBoolValue(call.game.CreateNewGame(call.Argument(1)->ToString(), call.Argument(2)->ToString()));
}

DomValue* LeaveFullscreen(GameCall& call) {
    if (call.game.presentation)
        call.game.presentation->LeaveFullscreen();
    // Cleared even without a presentation, so the value scripts read doesn't stay true.
    GameSetBool(call.game.isfullscreen, false);
    return &gDomNil;
}

DomValue* MakeProfileCurrent(GameCall& call) {
    // Only records the slot; nothing is loaded or switched in this call. The low 32 bits are kept,
    // so 4294967297 becomes 1 while -1 stays -1.
    call.game.pendingProfileSlot = int32_t(uint32_t(uint64_t(call.integer)));   // stored as 32 bits
    return &gDomNil;
}

DomValue* PlaySound(GameCall& call) {
    if (call.game.platform)
        call.game.platform->PlaySound(call.text);
    return &gDomNil;
}

DomValue* Quit(GameCall& call) {
    call.game.QuitAfterSave();
    return &gDomNil;
}

DomValue* DisplayContextStatus(GameCall& call) {
    call.game.DisplayContextStatus(int32_t(call.integer));
    return &gDomNil;
}

// Focuses the camera on the open tank's actor of the id, or releases the focus (no id, no such
// actor, or that actor focused already with the full weight).
DomValue* CameraFocus(GameCall& call) {
    // A missing argument becomes id 0, which is never looked up, so calling without an id always
    // releases the focus.
    const int32_t id = call.argc >= 2 ? GameTruncateInt(call.Argument(1)->ToNumber()) : 0;
    GamePresentation* presentation = call.game.presentation;
    GameTankView* tank = presentation ? presentation->TankOnScreen() : nullptr;
    GameActorView* actor = tank && id != 0 ? tank->FindActor(id) : nullptr;
    if (actor && presentation) {
        GameViewState& hud = presentation->ViewState();
        // Makes the call a toggle: the first call for an actor focuses it with weight 1, a second
        // one falls through to the release. If the weight has meanwhile dropped to 0.5, the same
        // call restores it to 1 instead.
        if (!(g_gameCamera.focusActor == actor && hud.focusWeight == 1.0f)) {
            g_gameCamera.focusActor = actor;
            hud.focusWeight = 1.0f;
            return &gDomNil;
        }
    }
    // The pointer is cleared even when there is no presentation, so the camera keeps no actor from
    // a view that is gone.
    g_gameCamera.focusActor = nullptr;
    if (presentation)
        presentation->ViewState().focusWeight = 0.0f;
    return &gDomNil;
}

// Short names that keep the table's check column narrow. In the rows below, a conversion other
// than None occurs only together with A, so a body that reads a converted field always has a real
// argument behind it.
const GameEntryCheck F = kGameEntry_Forwards;
const GameEntryCheck A = kGameEntry_NeedsArgument;
const GameEntryCheck R = kGameEntry_NeedsReceiver;

// Alphabetical, upper case first, except Newgame before NewItemId and NotifyQuestAvailable before
// NotifyQuestAccepted: the index of a row is the member index scripts see.
const GameBuiltinEntry kEntries[] = {
    {"AddTank", F, kGameArg_None, GameBuiltinAddTank},
    {"ApplyMedication", F, kGameArg_None, GameBuiltinApplyMedication},
    {"CameraFocus", F, kGameArg_None, CameraFocus},
    {"ConfigColor", F, kGameArg_None, GameBuiltinConfigColor},
    {"ConfigNumber", F, kGameArg_None, GameBuiltinConfigNumber},
    {"ConfigString", F, kGameArg_None, GameBuiltinConfigString},
    {"DisplayContextStatus", A, kGameArg_Int, DisplayContextStatus},
    {"DoBox", F, kGameArg_None, GameBuiltinDoBox},
    {"DoLine", F, kGameArg_None, GameBuiltinDoLine},
    {"DoRect", F, kGameArg_None, GameBuiltinDoRect},
    {"DoText", F, kGameArg_None, GameBuiltinDoText},
    {"EnterOrUpdateFullscreen", F, kGameArg_None, GameBuiltinEnterOrUpdateFullscreen},
    {"ExportPO", F, kGameArg_None, ExportPO},
    {"FindInventoryItem", F, kGameArg_None, GameBuiltinFindInventoryItem},
    {"FindPrototypeIndex", F, kGameArg_None, GameBuiltinFindPrototypeIndex},
    {"FindPrototypeItem", F, kGameArg_None, GameBuiltinFindPrototypeItem},
    {"FindQuestProc", F, kGameArg_None, GameBuiltinFindQuestProc},
    {"FindTank", F, kGameArg_None, GameBuiltinFindTank},
    {"FixateActor", F, kGameArg_None, GameBuiltinFixateActor},
    {"IsActorFixatable", F, kGameArg_None, GameBuiltinIsActorFixatable},
    {"LeaveFullscreen", R, kGameArg_None, LeaveFullscreen},
    {"MakeProfileCurrent", A, kGameArg_Int64, MakeProfileCurrent},
    {"MoveToContainer", A, kGameArg_Int, GameBuiltinMoveToContainer},
    {"MoveToTank", F, kGameArg_None, GameBuiltinMoveToTank},
    {"Newgame", F, kGameArg_None, Newgame},
    {"NewItemId", R, kGameArg_None, GameBuiltinNewItemId},
    {"NotifyAddExperience", A, kGameArg_Int, NotifyAddExperience},
    {"NotifyAddToInventory", F, kGameArg_None, GameBuiltinNotifyAddToInventory},
    {"NotifyBalanceChange", A, kGameArg_Double, NotifyBalanceChange},
    {"NotifyIncomeAcquired", A, kGameArg_Double, NotifyIncomeAcquired},
    {"NotifyQuestAvailable", A, kGameArg_Int, NotifyQuestAvailable},
    {"NotifyQuestAccepted", A, kGameArg_Int, NotifyQuestAccepted},
    {"NotifyQuestCompleted", A, kGameArg_Int, NotifyQuestCompleted},
    {"NotifyQuestFailed", A, kGameArg_Int, NotifyQuestFailed},
    {"NotifyRemoveFromInventory", F, kGameArg_None, GameBuiltinNotifyRemoveFromInventory},
    {"PlaySound", A, kGameArg_Text, PlaySound},
    {"Quit", kGameEntry_NoCheck, kGameArg_None, Quit},
    {"RemoveFromInventory", A, kGameArg_Int, GameBuiltinRemoveFromInventory},
    {"SelectActor", F, kGameArg_None, GameBuiltinSelectActor},
    {"SetLanguage", A, kGameArg_Text, SetLanguage},
    {"SpeciesNameFromProto", F, kGameArg_None, GameBuiltinSpeciesNameFromProto},
    {"SwitchToTank", A, kGameArg_Int64, GameBuiltinSwitchToTank},
    {"UndoBackward", R, kGameArg_None, GameBuiltinUndoBackward},
    {"UndoCollectState", R, kGameArg_None, GameBuiltinUndoCollectState},
    {"UndoForward", R, kGameArg_None, GameBuiltinUndoForward},
    {"UndoRestoreState", F, kGameArg_None, GameBuiltinUndoRestoreState},
};
// Row numbers are used on kEntries without a bounds check, so the table and the count have to
// change together.
static_assert(sizeof kEntries / sizeof kEntries[0] == kGameBuiltinCount, "46 built-ins");

// Each built-in is a stateless function value of its own class.
template <uint32_t I>
class GameBuiltin final : public DomBuiltinOf<GameBuiltin<I>> {
public:
    constexpr GameBuiltin() {}
    // The index is part of the type, so the object needs no data to find its row; checks and
    // conversion are left to the shared entry.
    DomValue* Call(DomContext& context, uint32_t argc) override { return GameCallBuiltin(I, context, argc); }
};

// Holds one object per index and an array of base pointers to them, so a run-time index can reach
// objects of different classes. The objects are declared before the table that takes their
// addresses. A copy's table would still point into the set it was copied from.
template <uint32_t... I>
struct GameBuiltinSet {
    std::tuple<GameBuiltin<I>...> objects;
    DomValue* table[sizeof...(I)] = {&std::get<I>(objects)...};
};

// Declared without a body because it is only named inside decltype, where it turns the integer
// sequence into the pack 0 to 45.
template <uint32_t... I>
GameBuiltinSet<I...> MakeSet(std::integer_sequence<uint32_t, I...>);

// The single set with static storage, so the pointers handed out stay valid while the program
// runs.
decltype(MakeSet(std::make_integer_sequence<uint32_t, kGameBuiltinCount>())) sBuiltins;

}  // namespace

// Counts from the game at 0. Past the end it gives nil rather than null, so bodies can convert an
// optional argument without testing for it.
DomValue* GameCall::Argument(uint32_t i) const {
    return i < argc ? context.Argument(argc, i) : static_cast<DomValue*>(&gDomNil);
}

// Keeps the low 32 bits of the truncated 64-bit value, so numbers outside the int range wrap
// instead of saturating: 4294967301 gives 5.
int32_t GameTruncateInt(double x) { return int32_t(uint32_t(uint64_t(DomTruncate(x)))); }

// Doesn't check the index; callers must keep it below kGameBuiltinCount, while GameBuiltinAt
// answers null beyond it.
const GameBuiltinEntry& GameBuiltinEntryAt(uint32_t i) { return kEntries[i]; }

DomValue* GameBuiltinAt(uint32_t i) { return i < kGameBuiltinCount ? sBuiltins.table[i] : nullptr; }

DomValue* GameCallBuiltin(uint32_t i, DomContext& context, uint32_t argc) {
    const GameBuiltinEntry& entry = kEntries[i];
    switch (entry.check) {
    case kGameEntry_NeedsArgument:
        // The count includes the game, so 2 means one argument of the script's own.
        if (argc < 2)
            return &gDomNil;
        break;
    case kGameEntry_NeedsReceiver:
        if (argc < 1)
            return &gDomNil;
        break;
    // No count is demanded here, yet a Forwards row called with nothing still ends in nil below,
    // because it has no game object.
    case kGameEntry_Forwards:
    case kGameEntry_NoCheck:
        break;
    }
    // Argument 0 stands for the game; a built-in taken out of `game` and called with other values
    // first must not treat them as the game object.
    DomValue* receiver = argc ? context.Argument(argc, 0)->ValueOf() : nullptr;
    // The null test has to come first, since typeid on a dereferenced null pointer throws. The
    // comparison is for exactly Game, so an object of a derived class would be refused, and the
    // cast needs no further check.
    Game* game = receiver && typeid(*receiver) == typeid(Game) ? static_cast<Game*>(receiver) : nullptr;
    if (!game) {
        // Only Quit has the NoCheck row, so it alone works without the game as receiver and falls
        // back to the one instance.
        if (entry.check != kGameEntry_NoCheck)
            return &gDomNil;
        game = &GameInstance();
    }
    if (!entry.body)
        return &gDomNil;
    // The converted fields start as 0, 0.0 and empty, and stay so for rows that ask for no
    // conversion.
    GameCall call{*game, context, argc, 0, 0.0, String()};
    if (argc >= 2) {
        DomValue* first = context.Argument(argc, 1);
        switch (entry.conversion) {
        case kGameArg_Int: call.integer = GameTruncateInt(first->ToNumber()); break;
        // Keeps all 64 bits, leaving any narrowing to the body, as MakeProfileCurrent does.
        case kGameArg_Int64: call.integer = DomTruncate(first->ToNumber()); break;
        case kGameArg_Double: call.number = first->ToNumber(); break;
        case kGameArg_Text: call.text = first->ToString(); break;
        case kGameArg_None: break;
        }
    }
    return entry.body(call);
}
