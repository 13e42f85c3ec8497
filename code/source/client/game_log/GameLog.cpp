// GameLog: the log's messages and its time stamp. The translation export scans this file for its
// keys, so every key stands here as a literal.
#include "game_log/GameLog.h"

#include "core/JsonValue.h"
#include "core/NumberFormat.h"
#include "game/Game.h"
#include "game/GamePresentation.h"
#include "game/QuestDb.h"
#include "script/DomString.h"

namespace {

// A week is a whole number of days, so the seconds left over after the weeks split evenly into
// days.
const int32_t kSecondsPerWeek = 604800;
const int32_t kSecondsPerDay = 86400;

// The translated key, a blank and the number as an unsigned 32-bit decimal.
String KeyAndNumber(Game& game, const char* key, uint32_t number) {
    String line = game.Translate(key);
    line.AppendChar(' ');
    line.AppendCString(FormatUInt(number));
    return line;
}

// A name member's text passed through the translations (empty when missing).
String TranslatedName(Game& game, const JsonValue& record) {
    String name;
    // Clearing on failure keeps the result independent of whatever the failed read left in name.
    if (!JsonValue::ToString(record.Find("info.name"), name))
        name.Clear();
    return game.Translate(name);
}

void AppendTwoDigits(String& line, int32_t value) { line.AppendCString(FormatInt(value, 10)); }

}  // namespace

void GameLog::AddEntry(String message) {
    // The copy is taken before the message is moved from, so the log and the overlay get the same
    // words.
    String shown(message);
    AddEntry(std::move(message), std::move(shown));
}

// Weeks and days count from 1, the clock from 0. For 700000 seconds, 700000 / 604800 gives week 2,
// the remaining 95200 / 86400 gives day 2, and the 8800 seconds into that day read 02:26:40.
void GameLog::AddEntry(String message, String shown) {
    JsonValue* profile = game.CurrentProfile();
    int32_t t = 0;
    // Without a profile or a readable time the stamp falls back to week 1, day 1, 00:00:00, and
    // the message still reaches the overlay.
    if (!profile || !JsonValue::GetInt(profile->Find("time.seconds"), t))
        t = 0;
    String line = game.Translate("@log_timestamp_week");
    line.AppendChar(' ');
    line.AppendCString(FormatInt(t / kSecondsPerWeek + 1));
    line.AppendCString(", ");
    line.Append(game.Translate("@log_timestamp_day"));
    line.AppendChar(' ');
    line.AppendCString(FormatInt((t % kSecondsPerWeek) / kSecondsPerDay + 1));
    line.AppendCString(", ");
    AppendTwoDigits(line, (t % kSecondsPerDay) / 3600);
    line.AppendChar(':');
    // A day is a whole number of hours and an hour of minutes, so minutes and seconds come from
    // the total without removing the days first.
    AppendTwoDigits(line, (t % 3600) / 60);
    line.AppendChar(':');
    AppendTwoDigits(line, t % 60);
    line.AppendCString(" &mdash; ");
    line.Append(message);
    if (profile) {
        JsonValue* log = profile->GetMutable("log");
        // When "log" is missing or no array, the line is dropped while the overlay is still told.
        // The line is moved in here, so nothing may use it afterwards.
        if (log && log->IsArray())
            log->PrependString(static_cast<String&&>(line));
    }
    if (game.presentation) {
        DomString text(std::move(shown));
        // The array points at the local text, so both last only for this call.
        DomValue* arguments[1] = {&text};
        game.presentation->CallOverlayFunction("OnIncomingMessage", arguments, 1);
    }
}

void GameLog::OnExperience(int32_t, int32_t gained) {
    AddEntry(KeyAndNumber(game, "@log_message_experience_points_gained", uint32_t(gained)));
}

void GameLog::OnLevelUp(int32_t level) {
    AddEntry(KeyAndNumber(game, "@log_message_advance_to_level", uint32_t(level)));
}

void GameLog::OnIncomeAcquired(double, double amount) {
    String line = game.Translate("@log_message_income_acquired");
    line.AppendChar(' ');
    line.AppendCString(FormatDouble(amount, 1, 15, 2));
    // A blank and the euro sign as UTF-8 bytes, escaped so that they do not depend on the encoding
    // of the source.
    line.AppendCString(" \xE2\x82\xAC");
    AddEntry(static_cast<String&&>(line));
}

void GameLog::OnItemAcquired(int32_t itemId, uint32_t count) {
    const JsonValue* prototype = game.inventoryDb.PrototypeOf(uint32_t(itemId));
    // The lookup's result is used without a null test: for an unknown id it has to answer a record
    // that simply lacks "info".
    if (!prototype->Find("info"))
        return;
    String line = game.Translate("@log_message_item_acquired");
    line.AppendChar(' ');
    line.Append(TranslatedName(game, *prototype));
    // A count of 0 or 1 shows the bare name; 3 adds " (3)".
    if (count > 1) {
        line.AppendCString(" (");
        line.AppendCString(FormatUInt(count));
        line.AppendChar(')');
    }
    AddEntry(static_cast<String&&>(line));
}

void GameLog::OnTankAcquired(int32_t) { AddEntry(game.Translate("@log_message_tank_acquired")); }

void GameLog::OnWeeklyStatus() { AddEntry(game.Translate("@log_message_weekly_status")); }

// The caller's line is written only after the "info" test, so on false it is untouched and the
// callers add no entry.
bool GameLog::QuestLine(const char* key, int32_t questId, String& line) {
    const JsonValue* quest = g_questDb.Find(uint32_t(questId));
    if (!quest->Find("info"))
        return false;
    line = game.Translate(key);
    line.AppendChar(' ');
    line.Append(TranslatedName(game, *quest));
    return true;
}

void GameLog::OnQuestAvailable(int32_t questId) {
    String line;
    if (QuestLine("@log_message_quest_available", questId, line))
        AddEntry(static_cast<String&&>(line));
}

void GameLog::OnQuestAccepted(int32_t questId, bool accepted) {
    String line;
    // The choice is between two whole literals, because a key put together from pieces would
    // escape the export's scan.
    if (QuestLine(accepted ? "@log_message_quest_accepted" : "@log_quest_rejected", questId, line))
        AddEntry(static_cast<String&&>(line));
}

void GameLog::OnQuestFinished(int32_t questId, bool success) {
    String line;
    if (QuestLine(success ? "@log_message_quest_completed" : "@log_message_quest_failed", questId, line))
        AddEntry(static_cast<String&&>(line));
}
