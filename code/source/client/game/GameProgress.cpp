// Game progress: experience and levels, the balance, the quest moves and the listener notifications.
#include <cmath>
#include <cstdlib>

#include "core/Array.h"
#include "core/NumberFormat.h"
#include "core/Resource.h"
#include "core/TxInifileResource.h"
#include "game/Game.h"
#include "game/GameListener.h"
#include "game/GameProcResource.h"
#include "game/QuestDb.h"
#include "script/DomContext.h"

namespace {

// The threshold of level L: the experience total at which level L ends (T(0) = 0), computed wide
// enough that no configuration overflows it.
long double LevelThreshold(int64_t level, int32_t base, int32_t perLevel) {
    // With base 0 and 100 per level this gives 0, 100, 300 and 600 for levels 0 to 3. Going from
    // level L - 1 to L costs base + L * perLevel, so base 50 would make them 0, 150, 400 and 750.
    const long double l = (long double)level, b = base, p = perLevel;
    return b + l * p + std::trunc(((l - 1) * (l * p + 2 * b)) / 2);
}

// Callers add two 32-bit values in 64 bits first, so the sum itself cannot overflow. 2147483000 +
// 1000 is pinned to 2147483647 instead of wrapping to a negative total.
int32_t Saturate32(int64_t x) {
    return x > INT32_MAX ? INT32_MAX : x < INT32_MIN ? INT32_MIN : int32_t(x);
}

// The profile's balance after adding the amount, in whole cents (halves away from zero).
double NewBalance(const JsonValue& profile, double amount) {
    // A profile without a balance counts as 0. Adding 0.256 to 1.50 gives 175.6 cents, rounded to
    // 176 and stored as 1.76; adding -0.125 to 0 gives -0.13.
    const double balance = JsonValue::GetDoubleOr(profile.Find("balance"), 0.0);
    return std::round((balance + amount) * 100.0) / 100.0;
}

}  // namespace

// The first item of profileDb is the profile in play. Null means there is none or it is not an
// object, so callers test the result, and they fetch it again after listeners have run rather than
// keep the pointer.
JsonValue* Game::CurrentProfile() {
    if (profileDb.Count() == 0)
        return nullptr;
    JsonValue* first = profileDb.ItemAt(0);
    return first->IsObject() ? first : nullptr;
}

// The fallback covers a configuration that is not loaded and a key that is missing or empty, as
// well as text that does not parse.
int32_t Game::ConfigInt(const char* key, int32_t fallback) const {
    const TxInifileResource* ini = configuration.As<TxInifileResource>();
    if (!ini || ini->State() != kState_LoadSuccess)
        return fallback;
    const char* text = ini->Lookup(key);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // Trailing blanks are allowed, so "250 " gives 250, while "12abc" and "2.5" stop early and
    // give the fallback. strtoll pins huge numbers to the 64-bit limits, which the range test then
    // rejects.
    if (!end || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return fallback;   // not a decimal integer: the default
    return int32_t(value);
}

// Calls visit on each listener registered when the round starts. The map's keys are the listener
// addresses, copied out first so that a callback may add or remove listeners without disturbing
// the loop over the map. One added meanwhile waits for the next round; one removed is still
// called, so it must stay alive until the round ends.
template <typename Visit>
void Game::NotifyListeners(Visit visit) {
    Array<GameListener*> round;
    for (const HashMap<uint64_t, int32_t>::Node& node : listeners)
        round.Append(reinterpret_cast<GameListener*>(uintptr_t(node.key)));
    for (GameListener* listener : round)
        visit(*listener);
}

// Adds the experience, tells the listeners, then raises the level one step at a time until the
// total lies below the current level's threshold. One large gain can therefore cause several
// OnLevelUp rounds.
void Game::NotifyAddExperience(int32_t gained) {
    JsonValue* profile = CurrentProfile();
    if (!profile)
        return;
    int32_t xp = 0;
    // The level checks below use this unclamped 64-bit total; only the stored value is clamped. A
    // profile without a readable xp starts from the gain alone.
    const int64_t total = JsonValue::GetInt(profile->Find("xp"), xp) ? int64_t(xp) + gained : int64_t(gained);
    const int32_t stored = Saturate32(total);
    profile->SetIntAt("xp", stored);
    NotifyListeners([&](GameListener& l) { l.OnExperience(stored, gained); });
    const int32_t base = ConfigInt("game:ep_delta_base", 0);
    const int32_t perLevel = ConfigInt("game:ep_delta_per_level", 100);
    // With the default settings, a total of 350 at level 1 passes 100 and then 300, and stops at
    // level 3, whose threshold is 600. The level is read anew on each pass because LevelUp writes
    // it to the profile.
    for (;;) {
        profile = CurrentProfile();   // a listener may have replaced it
        if (!profile)
            return;
        int32_t level = 0;
        if (!JsonValue::GetInt(profile->Find("level"), level))
            level = 0;
        const long double threshold = LevelThreshold(level, base, perLevel);
        if ((long double)total < threshold || level == INT32_MAX)
            return;
        // The next threshold is compared only after this step, so with both settings at 0, where
        // every threshold is 0, a call still raises one level and then stops.
        LevelUp();
        // Thresholds that stop growing would raise the level for ever.
        if (LevelThreshold(int64_t(level) + 1, base, perLevel) <= threshold)
            return;
    }
}

// Stores the new level before the listeners hear of it, so they find it in the profile. A missing
// level counts as 0 and becomes 1; at INT32_MAX the level stays, but the listeners are still
// called.
void Game::LevelUp() {
    JsonValue* profile = CurrentProfile();
    if (!profile)
        return;
    int32_t level = 0;
    if (!JsonValue::GetInt(profile->Find("level"), level))
        level = 0;
    const int32_t next = level == INT32_MAX ? level : level + 1;
    profile->SetIntAt("level", next);
    NotifyListeners([&](GameListener& l) { l.OnLevelUp(next); });
}

// Unlike NotifyIncomeAcquired, this reports to questEvents and not to the listeners, and passes
// the amount without the new balance.
void Game::NotifyBalanceChange(double amount) {
    JsonValue* profile = CurrentProfile();
    // An infinite or NaN amount would spoil the stored balance for every later sum, so it is
    // dropped before anything is written.
    if (!profile || !std::isfinite(amount))
        return;
    profile->SetDoubleAt("balance", NewBalance(*profile, amount));
    questEvents.OnBalanceChange(amount);
}

void Game::NotifyIncomeAcquired(double amount) {
    JsonValue* profile = CurrentProfile();
    if (!profile || !std::isfinite(amount))
        return;
    const double balance = NewBalance(*profile, amount);
    profile->SetDoubleAt("balance", balance);
    NotifyListeners([&](GameListener& l) { l.OnIncomeAcquired(balance, amount); });
}

// This and the two methods below only pass the event on; they neither read nor change the profile.
void Game::NotifyItemAcquired(int32_t itemId, uint32_t count) {
    NotifyListeners([&](GameListener& l) { l.OnItemAcquired(itemId, count); });
}

void Game::NotifyTankAcquired(int32_t tankId) {
    NotifyListeners([&](GameListener& l) { l.OnTankAcquired(tankId); });
}

void Game::NotifyWeeklyStatus() {
    NotifyListeners([](GameListener& l) { l.OnWeeklyStatus(); });
}

// Moves the first matching id between two lists of the profile, named by dotted paths. True means
// the id really moved, which the callers use to announce a change only once: a repeated call no
// longer finds the id in its old list.
bool Game::MoveQuest(int32_t questId, const char* from, const char* to) {
    JsonValue* profile = CurrentProfile();
    if (!profile)
        return false;
    const JsonValue* source = profile->Find(from);
    if (!source || !source->IsArray())
        return false;
    // The element count stands for "not found", as no valid index reaches it.
    uint32_t found = source->ElementCount();
    for (uint32_t i = 0; i < source->ElementCount(); ++i) {
        int32_t id = 0;
        // An element that is not an integer reads as 0, so a questId of 0 can match it.
        if (!JsonValue::GetInt(source->GetElement(i), id))
            id = 0;
        if (id == questId) {
            found = i;
            break;
        }
    }
    if (found == source->ElementCount())
        return false;
    const JsonValue* target = profile->Find(to);
    if (target && !target->IsNil() && !target->IsArray())
        return false;   // the id would leave its list and land nowhere
    if (!target || target->IsNil()) {
        JsonValue empty;
        empty.SetArray();
        profile->Set(to, empty);
    }
    JsonValue* list = profile->GetMutable(to);
    if (!list || !list->IsArray())
        return false;
    // The id is appended before it is removed, so a failure above leaves the old list whole. The
    // source list is looked up again because writing to the profile may have moved what the
    // earlier pointer referred to; the index still holds, as the two lists differ.
    list->AppendInt(questId);
    profile->GetMutable(from)->RemoveElement(found);
    return true;
}

void Game::NotifyQuestAvailable(int32_t questId) {
    if (MoveQuest(questId, "quests.future", "quests.available"))
        NotifyListeners([&](GameListener& l) { l.OnQuestAvailable(questId); });
}

// The order is the move, the listeners, an empty data object for the quest, then the quest's
// script. OnAccept thus finds the quest in the ongoing list and its data object in place.
void Game::NotifyQuestAccepted(int32_t questId) {
    if (!MoveQuest(questId, "quests.available", "quests.ongoing"))
        return;
    NotifyListeners([&](GameListener& l) { l.OnQuestAccepted(questId, true); });
    if (JsonValue* profile = CurrentProfile()) {
        JsonValue* quests = profile->GetOrAddObject("quests");
        if (quests) {
            JsonValue data;
            data.SetObject();
            // The key is the id as text, so quest 17 keeps its data under "17" within quests.
            quests->Set(FormatInt(questId), data);
        }
    }
    SharedRef proc = g_questDb.FindProc(uint32_t(questId));
    if (proc) {
        DomContext context;
        proc.As<GameProcResource>()->CallFunction("OnAccept", nullptr, 0, &context);
    }
}

// Failed quests go to the completed list too; only the success flag given to the listeners tells
// them apart. An id of 0 may still be moved, but is not announced.
void Game::FinishQuest(int32_t questId, bool success) {
    if (MoveQuest(questId, "quests.ongoing", "quests.completed") && questId != 0)
        NotifyListeners([&](GameListener& l) { l.OnQuestFinished(questId, success); });
}
